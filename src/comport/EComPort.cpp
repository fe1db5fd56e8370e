/*
 * Composes each failure's what() text once, at construction, so a new hint means a new object.
 */
#include "EComPort.h"

namespace {

std::string fullText(const std::string& phrase, int errorCode, const std::string& hint) {
    std::string text = phrase + " (win error code: " + std::to_string(errorCode) + ")";
    if (!hint.empty())
        text += "\n" + hint;
    return text;
}

} // namespace

EComPort::EComPort(const std::string& phrase, int errorCode, const std::string& hint)
    : std::runtime_error(fullText(phrase, errorCode, hint)), phrase(phrase), code(errorCode),
      hint(hint) {}

EComPort EComPort::WithHint(const std::string& newHint) const {
    EComPort hinted(phrase, code, newHint);
    // The constructor leaves the cause empty, so without this the copy would lose it.
    hinted.opening = opening;
    return hinted;
}

EComPort OpenFailure(int errorCode, OpenCause cause) {
    EComPort failure("Unable to open com port", errorCode);
    // Set even when Unknown, which still marks the failure as an opening's.
    failure.opening = cause;
    return failure;
}
