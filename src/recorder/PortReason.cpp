/*
 * Groups errno values that call for the same advice under one sentence, and falls back to the bare
 * number for the others, so the result is never empty.
 */
#include "PortReason.h"

#include <cerrno>

QString PortReasonText(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("le périphérique n'existe pas (adaptateur débranché ?).");
    case EIO:
        return QStringLiteral("erreur d'entrée-sortie (carte ou adaptateur débranché ?).");
    case EACCES:
    case EPERM:
        return QStringLiteral("accès refusé (l'utilisateur est-il dans le groupe dialout ?).");
    case EBUSY:
    // flock reports a lock held elsewhere with this code, hence its place beside EBUSY.
    case EWOULDBLOCK:
        return QStringLiteral("le port est déjà utilisé par un autre programme.");
    case ENOTTY:
    case EINVAL:
        return QStringLiteral("ce chemin ne désigne pas un port série.");
    case ETIMEDOUT:
        return QStringLiteral("l'envoi vers la carte n'aboutit pas.");
    case EBADF:
        return QStringLiteral("le port est fermé.");
    default:
        // Error 5 is EIO and handled above; an unlisted 12 reads "erreur système n° 12."
        return QStringLiteral("erreur système n° %1.").arg(error);
    }
}
