#pragma once

#include <QString>

// What went wrong with the log file, for the message box the window shows.
enum class LogStep {
    Create, // the log could not be opened: "Erreur 15", nothing was changed
    Backup, // the existing file could not be renamed to a backup name: "Erreur 15", nothing changed
    Header, // the new log's header could not be written or synced: "Erreur 15", all taken back
    Write,  // a record could not be written during a recording: "Erreur 16"
};

// errno value standing for "the path names something other than a regular file".
inline constexpr int NotARegularFile = -1;
// errno value standing for "every backup name, NAME.BAK to NAME.999.BAK, is taken": trying
// again changes nothing until someone clears them.
inline constexpr int BackupsExhausted = -2;

struct LogError {
    LogStep Step = LogStep::Create;
    QString Path;       // the chosen file
    QString BackupName; // Backup: the name the file could not take
    int Errno = 0;
};

// The system's reason in French; unknown codes give a generic text with the number. Codes
// that mean something of their own for a log file have their own phrase.
QString SystemReasonText(int error);
QString LogErrorText(const LogError& error);

// Why a recording went on in another file at its path, or at another end of the same file.
enum class LogRenewal {
    Removed,   // nothing was left at the path: a new log with its header
    Replaced,  // another file took the path: it was continued, or moved aside for a new log
    Truncated, // another program shortened the log: it goes on at the new end
    Foreign,   // another program wrote over our records: moved aside, or continued when ours
    Appended,  // another program added bytes after our last record: it goes on on a new line
};

// The line that says so, naming the file and, for a file moved aside, where it went.
QString LogRenewalText(LogRenewal renewal, const QString& path, const QString& backupName = {});

enum class BackupReason;
// The line that says why a recorder found an earlier file at its path and moved it aside.
QString BackupReasonText(BackupReason reason, const QString& path, const QString& backupName);
// The line that says a last line without its line end was taken out of the log at its start,
// with its bytes (control characters escaped), and where they were kept, if they were.
QString CutLineText(const QString& path, const QByteArray& line, const QString& keptIn);
