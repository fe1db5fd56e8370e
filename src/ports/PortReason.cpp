#include "PortReason.h"

#include "SystemError.h"

#include <cerrno>

QString PortReasonText(int error) {
    switch (ClassifySystemError(error)) {
    case SystemErrorKind::NotFound:
        return QStringLiteral("le périphérique n'existe pas (adaptateur débranché ?).");
    case SystemErrorKind::Permission:
        return QStringLiteral("accès refusé (l'utilisateur est-il dans le groupe dialout ?).");
    case SystemErrorKind::Busy:
        return QStringLiteral("le port est déjà utilisé par un autre programme.");
    case SystemErrorKind::Resource:
        return SystemErrorReason(error);
    case SystemErrorKind::Other:
        break;
    }
    switch (error) {
    case EIO:
        return QStringLiteral("erreur d'entrée-sortie (carte ou adaptateur débranché ?).");
    case ENOTTY:
    case EINVAL:
        return QStringLiteral("ce chemin ne désigne pas un port série.");
    case ETIMEDOUT:
        return QStringLiteral("l'envoi vers la carte n'aboutit pas.");
    case EBADF:
        return QStringLiteral("le port est fermé.");
    default:
        return SystemErrorReason(error);
    }
}
