#include "LogError.h"

#include <cerrno>

QString SystemReasonText(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK)
        return QStringLiteral("Le fichier est déjà utilisé par un autre enregistrement.");
    switch (error) {
    case NotARegularFile:
        return QStringLiteral("Le chemin ne désigne pas un fichier ordinaire.");
    case ENOENT:
        return QStringLiteral("Le dossier ou le fichier n'existe pas.");
    case EACCES:
        return QStringLiteral("Accès refusé.");
    case EPERM:
        return QStringLiteral("Opération non permise.");
    case EROFS:
        return QStringLiteral("Le disque est en lecture seule.");
    case ENOSPC:
        return QStringLiteral("Il n'y a plus de place sur le disque.");
    case EDQUOT:
        return QStringLiteral("Le quota de disque est dépassé.");
    case EISDIR:
        return QStringLiteral("Le chemin désigne un dossier, pas un fichier.");
    case ENOTDIR:
        return QStringLiteral("Un élément du chemin n'est pas un dossier.");
    case EEXIST:
        return QStringLiteral("Un fichier de ce nom existe déjà.");
    case ENAMETOOLONG:
        return QStringLiteral("Le nom du fichier est trop long.");
    case EFBIG:
        return QStringLiteral("Le fichier a atteint la taille maximale permise.");
    case EIO:
        return QStringLiteral("Erreur d'entrée-sortie sur le disque.");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Trop de fichiers sont ouverts.");
    case ELOOP:
        return QStringLiteral("Trop de liens symboliques dans le chemin.");
    case EBUSY:
        return QStringLiteral("Le fichier a été changé par un autre programme pendant "
                              "l'opération.");
    case EOPNOTSUPP:
        return QStringLiteral("Opération non prise en charge par ce disque.");
    default:
        return QStringLiteral("Erreur système n° %1.").arg(error);
    }
}

QString LogErrorCaption(const LogError& error) {
    return error.Step == LogStep::Write ? QStringLiteral("Erreur 16") : QStringLiteral("Erreur 15");
}

QString LogErrorText(const LogError& error) {
    const QString reason = SystemReasonText(error.Errno);
    switch (error.Step) {
    case LogStep::Backup:
        return QStringLiteral(
                   "Impossible de renommer le fichier existant « %1 » en « %2 » :\n%3\n"
                   "Le fichier n'a pas été modifié et l'enregistrement n'a pas commencé.")
            .arg(error.Path, error.BackupName, reason);
    case LogStep::Write:
        return QStringLiteral("Impossible d'écrire dans le fichier « %1 » :\n%2\n"
                              "L'enregistrement continue.")
            .arg(error.Path, reason);
    case LogStep::Create:
        break;
    }
    return QStringLiteral("Impossible de créer le fichier « %1 » :\n%2").arg(error.Path, reason);
}
