#pragma once

#include <optional>
#include <stdexcept>
#include <string>

// What the port itself saw of a failed opening, beyond the system's error number.
enum class OpenCause {
    Unknown,
    // The exclusive flag is set but no program holds the port's lock: a program ended without
    // clearing it while something else (a bridge such as socat or ser2net) keeps the tty open.
    StaleExclusiveFlag,
    // The name carries a NUL character, where the system would cut it.
    NulInName,
};

// A serial-port failure: the phrase followed by " (win error code: N)", N the system's
// error number for the failed call, and, where one helps, a second line that says what to do.
// The port adds no second line of its own: whoever shows the failure asks for one.
class EComPort : public std::runtime_error {
public:
    EComPort(const std::string& phrase, int errorCode, const std::string& hint = {});
    int ErrorCode() const { return code; }
    const std::string& Phrase() const { return phrase; }
    const std::string& Hint() const { return hint; }
    // Set when the failure is an opening's.
    const std::optional<OpenCause>& Opening() const { return opening; }

    // The same failure with hint as its second line.
    EComPort WithHint(const std::string& hint) const;

private:
    friend EComPort OpenFailure(int errorCode, OpenCause cause);

    std::string phrase;
    int code;
    std::string hint;
    std::optional<OpenCause> opening;
};

// "Unable to open com port": the system's error number and what the port saw.
EComPort OpenFailure(int errorCode, OpenCause cause = OpenCause::Unknown);
