#pragma once

#include "LogError.h"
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
};

struct LogOpenResult {
    UniqueFd Handle;     // valid on success: header written, locked where the file system can
    QString BackupName;  // where an earlier file went (beside it), empty when there was none
    bool Locked = false; // false when the file system could not lock the new log
    std::optional<LogError> Error; // set on failure; then nothing was changed on disk
};

// Opens a new log at `path`. An existing file there is first renamed, never replaced, to its
// backup name in the same folder (or to the first free spare name when that is taken); a file
// that another recording holds is left alone. The log is created, locked against other
// recordings (flock) and given its header in one write. Only a lock held by another recording
// refuses: a file system that cannot lock (NFS, CIFS) records without one, and an earlier file
// that this user cannot open is moved all the same. On any failure the earlier file keeps its
// name and content and no log is left behind.
LogOpenResult OpenLogFile(const QString& path, const LogOpenOptions& options = {});

// Writes all the bytes at the file's current position, going on after short writes. On failure
// returns errno and takes back what this call wrote, so no partial line stays in the file.
// 0 on success.
int WriteWhole(int fd, const QByteArray& bytes);

// A process that writes logs calls this once at its start: a file-size limit (ulimit -f) then
// makes a write fail with EFBIG, which is reported, instead of ending the process with SIGXFSZ
// in the middle of a record.
void IgnoreFileSizeSignal();
