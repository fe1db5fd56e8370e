/*
 * Turns error codes and outcome enums into the French sentences shown to the user.
 * SystemReasonText gives the cause, with wording of its own for codes that have a special meaning
 * for a log, and LogErrorText sets that cause into a message chosen by the failed step. The
 * remaining functions describe events that let the recording go on: a renewed log, a file moved
 * aside, a cut last line. They only build text from their arguments and touch no file.
 */
#include "LogError.h"

#include "LogFile.h"
#include "LogText.h"
#include "SystemError.h"

#include <cerrno>

QString SystemReasonText(int error) {
    // What these codes stand for when the log file is opened.
    if (error == EWOULDBLOCK)
        return QStringLiteral("Le fichier est déjà utilisé par un autre enregistrement.");
    // OpenLogFile reports EBUSY when the name no longer leads to the file it has just opened,
    // hence this wording instead of the system's general one.
    if (error == EBUSY)
        return QStringLiteral("Le fichier a été changé par un autre programme pendant "
                              "l'opération.");
    // This code and BackupsExhausted are negative, so they cannot collide with real errno values,
    // which are positive. They have to be caught before SystemErrorReason, which is meant for
    // system codes.
    if (error == NotARegularFile)
        return QStringLiteral("Le chemin ne désigne pas un fichier ordinaire.");
    if (error == BackupsExhausted)
        return QStringLiteral("Tous les noms de sauvegarde sont déjà pris.");
    return SystemErrorReason(error);
}

QString LogErrorText(const LogError& error) {
    const QString reason = SystemReasonText(error.Errno);
    switch (error.Step) {
    case LogStep::Backup:
        // Here error.BackupName holds only the first name tried, so both ends of the range are
        // rebuilt from the path: the plain backup name and the one numbered SpareBackups. The
        // general reason is left out because this message already states it.
        if (error.Errno == BackupsExhausted)
            return QStringLiteral("Impossible de mettre de côté le fichier existant « %1 » : les "
                                  "noms de sauvegarde « %2 » à « %3 » sont tous pris.\n"
                                  "Le fichier n'a pas été modifié et l'enregistrement n'a pas "
                                  "commencé.")
                .arg(error.Path, BackupName(error.Path), BackupName(error.Path, SpareBackups));
        // Passing the values in one arg call replaces the markers in a single pass, so a file name
        // that itself contains "%2" is not filled in by a later value.
        return QStringLiteral(
                   "Impossible de renommer le fichier existant « %1 » en « %2 » :\n%3\n"
                   "Le fichier n'a pas été modifié et l'enregistrement n'a pas commencé.")
            .arg(error.Path, error.BackupName, reason);
    case LogStep::Header:
        return QStringLiteral("Impossible d'écrire l'en-tête du fichier « %1 » :\n%2\n"
                              "Le fichier n'a pas été créé et l'enregistrement n'a pas commencé.")
            .arg(error.Path, reason);
    // Unlike the other steps, this one happens during a recording, so the message says that the
    // recording continues.
    case LogStep::Write:
        return QStringLiteral("Impossible d'écrire dans le fichier « %1 » :\n%2\n"
                              "L'enregistrement continue.")
            .arg(error.Path, reason);
    // Create leaves the switch for the shared return below. Without a default label, a compiler
    // that checks switches over enums can point out a newly added step.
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
        // An empty backup name means that the file now at the path was continued; otherwise it was
        // moved aside and a new log begun. The caller must pass the name whenever a file was
        // moved, or the text tells the wrong outcome.
        if (backupName.isEmpty())
            return QStringLiteral("le fichier « %1 » a été remplacé : l'enregistrement continue "
                                  "dans le fichier qui porte maintenant ce nom")
                .arg(path);
        return QStringLiteral("le fichier « %1 » a été remplacé par un autre fichier, mis de côté "
                              "sous « %2 » : l'enregistrement continue dans un nouveau fichier du "
                              "même nom")
            .arg(path, backupName);
    case LogRenewal::Foreign:
        // The same test on the backup name as for Replaced: empty means writing goes on at the end
        // of the rewritten file, without a new one.
        if (backupName.isEmpty())
            return QStringLiteral("le fichier « %1 » a été récrit par un autre programme : "
                                  "l'enregistrement continue à sa nouvelle fin")
                .arg(path);
        return QStringLiteral("le fichier « %1 » a été récrit par un autre programme (octets "
                              "étrangers à la place des relevés), mis de côté sous « %2 » : "
                              "l'enregistrement continue dans un nouveau fichier du même nom, "
                              "avec son en-tête")
            .arg(path, backupName);
    case LogRenewal::Appended:
        return QStringLiteral("un autre programme a ajouté des octets à la fin du fichier « %1 » "
                              ": l'enregistrement continue sur une nouvelle ligne")
            .arg(path);
    case LogRenewal::Truncated:
        break;
    }
    return QStringLiteral("le fichier « %1 » a été raccourci par un autre programme : "
                          "l'enregistrement continue à sa nouvelle fin")
        .arg(path);
}

QString BackupReasonText(BackupReason reason, const QString& path, const QString& backupName) {
    QString why;
    switch (reason) {
    // None shares the neutral wording of Asked, so the sentence still has a cause if it is
    // requested without a specific reason.
    case BackupReason::None:
    case BackupReason::Asked:
        why = QStringLiteral("un fichier existait déjà à ce nom");
        break;
    case BackupReason::NotALog:
        why = QStringLiteral("ce n'est pas un journal de Korvanel (son début n'est pas l'en-tête)");
        break;
    case BackupReason::OtherRegionalSettings:
        why = QStringLiteral("ses relevés sont écrits avec d'autres réglages régionaux que ceux "
                             "de ce démarrage");
        break;
    // OpenLogFile starts from this reason when it may continue a log, and keeps it when opening
    // the file for reading and writing fails with EACCES, EPERM or EROFS.
    case BackupReason::NotWritable:
        why = QStringLiteral("ce programme n'a pas le droit d'y écrire");
        break;
    case BackupReason::NotARegularFile:
        why = QStringLiteral("c'est un lien symbolique, pas un fichier ordinaire");
        break;
    }
    return QStringLiteral("le fichier « %1 » existant est mis de côté sous « %2 » : %3 ; "
                          "l'enregistrement commence dans un nouveau fichier du même nom")
        .arg(path, backupName, why);
}

QString CutLineText(const QString& path, const QByteArray& line, const QString& keptIn) {
    QString shown;
    for (const char c : line) {
        // Plain char may be signed, which would make 0xE9 negative; the unsigned value keeps the
        // comparisons and the hexadecimal digits right. Bytes from 0x80 up are escaped one by one,
        // since a cut line may end inside a UTF-8 sequence: C3 A9 is shown as \xc3\xa9.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t')
            shown += QStringLiteral("\\t");
        else if (c == '\r')
            shown += QStringLiteral("\\r");
        else if (byte < 0x20 || byte == 0x7f || byte >= 0x80)
            shown += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
        else
            shown += QChar(byte);
    }
    // An empty name means the bytes could not be saved beside the log, so this message may be the
    // only place that still shows them.
    const QString kept = keptIn.isEmpty()
                             ? QStringLiteral("ils n'ont pas pu être gardés à côté")
                             : QStringLiteral("ils sont gardés dans « %1 », à côté").arg(keptIn);
    // The size counts the raw bytes of the line, not the escaped text: a single tab counts as 1
    // although it is shown as two characters.
    return QStringLiteral("dernière ligne du fichier « %1 » coupée avant sa fin (coupure de "
                          "courant ?) : retirée du journal pour qu'aucun fragment ne passe pour "
                          "un relevé ; ses %2 octets : « %3 » ; %4")
        .arg(path)
        .arg(line.size())
        .arg(shown, kept);
}
