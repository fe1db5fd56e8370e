#include "EComPort.h"

#include <cerrno>

namespace {

std::string Text(const std::string& phrase, int errorCode, const std::string& hint) {
    std::string text = phrase + " (win error code: " + std::to_string(errorCode) + ")";
    if (!hint.empty())
        text += "\n" + hint;
    return text;
}

} // namespace

EComPort::EComPort(const std::string& phrase, int errorCode, const std::string& hint)
    : std::runtime_error(Text(phrase, errorCode, hint)), code(errorCode) {}

EComPort OpenFailure(int errorCode) {
    std::string hint;
    switch (errorCode) {
    case EACCES:
    case EPERM:
        // Serial devices belong to the group dialout on Debian and Ubuntu; a new group
        // membership counts from the next login.
        hint = "Accès refusé : ajoutez votre compte au groupe dialout "
               "(sudo usermod -aG dialout $USER), puis fermez la session et rouvrez-la.";
        break;
    case EBUSY:       // held with TIOCEXCL
    case EWOULDBLOCK: // our lock is taken
        hint = "Le port est déjà utilisé par un autre programme : fermez ce programme, puis "
               "réessayez.";
        break;
    default:
        break;
    }
    return EComPort("Unable to open com port", errorCode, hint);
}
