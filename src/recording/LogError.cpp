#include "LogError.h"

#include "ErrorCaptions.h"
#include "LogText.h"
#include "SystemError.h"

#include <cerrno>

QString SystemReasonText(int error) {
    // What these codes stand for when the log file is opened.
    if (error == EWOULDBLOCK)
        return QStringLiteral("Le fichier est déjà utilisé par un autre enregistrement.");
    if (error == EBUSY)
        return QStringLiteral("Le fichier a été changé par un autre programme pendant "
                              "l'opération.");
    if (error == NotARegularFile)
        return QStringLiteral("Le chemin ne désigne pas un fichier ordinaire.");
    if (error == BackupsExhausted)
        return QStringLiteral("Tous les noms de sauvegarde sont déjà pris.");
    return SystemErrorReason(error);
}

QString LogErrorCaption(const LogError& error) {
    return ErrorCaption(error.Step == LogStep::Write ? ErrorBox::LogWrite : ErrorBox::LogOpen);
}

QString LogErrorText(const LogError& error) {
    const QString reason = SystemReasonText(error.Errno);
    switch (error.Step) {
    case LogStep::Backup:
        if (error.Errno == BackupsExhausted)
            return QStringLiteral("Impossible de mettre de côté le fichier existant « %1 » : les "
                                  "noms de sauvegarde « %2 » à « %3 » sont tous pris.\n"
                                  "Le fichier n'a pas été modifié et l'enregistrement n'a pas "
                                  "commencé.")
                .arg(error.Path, BackupName(error.Path), BackupName(error.Path, SpareBackups));
        return QStringLiteral(
                   "Impossible de renommer le fichier existant « %1 » en « %2 » :\n%3\n"
                   "Le fichier n'a pas été modifié et l'enregistrement n'a pas commencé.")
            .arg(error.Path, error.BackupName, reason);
    case LogStep::Header:
        return QStringLiteral("Impossible d'écrire l'en-tête du fichier « %1 » :\n%2\n"
                              "Le fichier n'a pas été créé et l'enregistrement n'a pas commencé.")
            .arg(error.Path, reason);
    case LogStep::Write:
        return QStringLiteral("Impossible d'écrire dans le fichier « %1 » :\n%2\n"
                              "L'enregistrement continue.")
            .arg(error.Path, reason);
    case LogStep::Create:
        break;
    }
    return QStringLiteral("Impossible de créer le fichier « %1 » :\n%2").arg(error.Path, reason);
}

QString LogRenewalText(LogRenewal renewal, const QString& path, const QString& backupName) {
    switch (renewal) {
    case LogRenewal::Removed:
        return QStringLiteral("le fichier « %1 » a disparu : l'enregistrement continue dans un "
                              "nouveau fichier du même nom")
            .arg(path);
    case LogRenewal::Replaced:
        if (backupName.isEmpty())
            return QStringLiteral("le fichier « %1 » a été remplacé : l'enregistrement continue "
                                  "dans le fichier qui porte maintenant ce nom")
                .arg(path);
        return QStringLiteral("le fichier « %1 » a été remplacé par un autre fichier, mis de côté "
                              "sous « %2 » : l'enregistrement continue dans un nouveau fichier du "
                              "même nom")
            .arg(path, backupName);
    case LogRenewal::Truncated:
        break;
    }
    return QStringLiteral("le fichier « %1 » a été raccourci par un autre programme : "
                          "l'enregistrement continue à sa nouvelle fin")
        .arg(path);
}
