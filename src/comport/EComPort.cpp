#include "EComPort.h"

#include "SystemError.h"

#include <cerrno>

namespace {

std::string fullText(const std::string& phrase, int errorCode, const std::string& hint) {
    std::string text = phrase + " (win error code: " + std::to_string(errorCode) + ")";
    if (!hint.empty())
        text += "\n" + hint;
    return text;
}

constexpr const char* openFailed = "Unable to open com port";

} // namespace

EComPort::EComPort(const std::string& phrase, int errorCode, const std::string& hint)
    : std::runtime_error(fullText(phrase, errorCode, hint)), code(errorCode) {}

EComPort OpenFailure(int errorCode, BusyCause cause) {
    std::string hint;
    switch (ClassifySystemError(errorCode)) {
    case SystemErrorKind::Permission:
        // Serial devices belong to the group dialout on Debian and Ubuntu; a new group
        // membership counts from the next login.
        hint = "Accès refusé : ajoutez votre compte au groupe dialout "
               "(sudo usermod -aG dialout $USER), puis fermez la session et rouvrez-la.";
        break;
    case SystemErrorKind::Busy: // held with TIOCEXCL, or our lock is taken
        hint = cause == BusyCause::StaleExclusiveFlag
                   ? "Le port est marqué exclusif mais aucun programme ne le tient : un programme "
                     "arrêté sans le libérer l'a laissé ainsi pendant qu'un autre (socat, "
                     "ser2net...) garde le port ouvert. Fermez ce dernier ou rebranchez "
                     "l'adaptateur, puis réessayez."
                   : "Le port est déjà utilisé par un autre programme : fermez ce programme, puis "
                     "réessayez.";
        break;
    case SystemErrorKind::NotFound:
    case SystemErrorKind::Resource:
    case SystemErrorKind::Other:
        break;
    }
    return EComPort(openFailed, errorCode, hint);
}

EComPort NulInPortName() {
    return EComPort(openFailed, EINVAL,
                    "Le nom du port contient un caractère nul : retapez-le ou choisissez-le "
                    "dans la liste de « Configurer ».");
}
