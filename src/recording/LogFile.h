#pragma once

#include "LogError.h"
#include "RegionalSettings.h"
#include "UniqueFd.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/file.h>

// flock(2), or a stand-in for a file system that cannot lock.
using FileLockCall = int (*)(int fd, int operation);

struct LogOpenOptions {
    // The header and the folder's new entries reach the storage before the recording starts.
    bool Sync = true;
    FileLockCall Lock = ::flock;
    // Set by a recording that goes on across restarts: an existing file at the path that is a
    // log of ours (it begins with our header, and its records are written with these regional
    // settings) is continued rather than moved aside. An empty file is taken as well. Unset, the
    // existing file always becomes the backup, as the window documents.
    std::optional<RegionalSettings> ContinueOwnLog;
};

// Why an existing file at the path was moved aside rather than continued.
enum class BackupReason {
    None,                  // nothing was moved
    Asked,                 // no log is continued here (the window): the file becomes the backup
    NotALog,               // it does not begin with our header
    OtherRegionalSettings, // our header, records written with other regional settings
    NotWritable,           // this user may not write it
    NotARegularFile,       // a symbolic link
};

struct LogOpenResult {
    UniqueFd Handle;        // valid on success: header written, locked where the file system can
    QString BackupName;     // where an earlier file went (beside it), empty when there was none
    bool Locked = false;    // false when the file system could not lock the new log
    bool Continued = false; // an existing log of ours goes on
    BackupReason Moved = BackupReason::None; // with BackupName
    // That log's last line had lost its line end (a power cut): its bytes, taken out of the log
    // so that no fragment reads as a record. Empty when there was none.
    QByteArray CutLine;
    // The bare name beside the log where CutLine was added, empty when it could not be.
    QString CutLineKeptIn;
    std::optional<LogError> Error; // set on failure; then nothing was changed on disk
};

// Opens a log at `path`, written only at its end (O_APPEND), so that a file shortened by
// another program never gets a hole. With ContinueOwnLog, a log of ours found there is
// continued: its missing header part is completed, and a last line without its line end is
// taken out, its bytes added first to CutLineName(path) beside it. Any other existing file
// is first renamed, never replaced, to its backup name in the same folder (or to the first free
// spare name when that is taken; BackupsExhausted when all are); a file that another recording
// holds is left alone. A new log is created, locked against other recordings (flock) and given
// its header in one write. Only a lock held by another recording refuses: a file system that
// cannot lock (NFS, CIFS) records without one, and an earlier file that this user cannot open
// is moved all the same. On any failure the earlier file keeps its name and content (save a cut
// last line, which once kept beside may already be out) and no log is left behind. The path's
// bytes are FileNameBytes(path).
LogOpenResult OpenLogFile(const QString& path, const LogOpenOptions& options = {});

// Appends all the bytes, going on after short writes. On failure returns errno and takes back
// what this call wrote, so no partial line stays in the file; bytes another program added
// meanwhile are left alone. 0 on success.
int WriteWhole(int fd, const QByteArray& bytes);

// Makes the end of an open log fit for the next record: the rest of the header when the file is
// shorter than it (all of it when the file is empty), else a line end when the last line was
// cut short. 0 on success (`wrote` says whether anything was added), else errno and nothing
// was added.
int CompleteLogEnd(int fd, bool* wrote = nullptr);

// A process that writes logs calls this once at its start: a file-size limit (ulimit -f) then
// makes a write fail with EFBIG, which is reported, instead of ending the process with SIGXFSZ
// in the middle of a record.
void IgnoreFileSizeSignal();
