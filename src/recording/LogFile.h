#pragma once

#include "FileHandle.h"
#include "LogError.h"

#include <QByteArray>
#include <QString>
#include <optional>

struct LogOpenResult {
    FileHandle Handle;  // valid on success: locked, header written
    QString BackupName; // where an earlier file went (beside it), empty when there was none
    std::optional<LogError> Error; // set on failure; then nothing was changed on disk
};

// Opens a new log at `path`. An existing file there is first renamed, never replaced, to its
// backup name in the same folder (or to the first free spare name when that is taken); a file
// that another recording holds is left alone. The log is created, locked against other
// recordings (flock) and given its header in one write. On any failure the earlier file keeps
// its name and content and no log is left behind.
LogOpenResult OpenLogFile(const QString& path);

// Writes all the bytes at the file's current position, going on after short writes. On failure
// returns errno and takes back what this call wrote, so no partial line stays in the file.
// 0 on success.
int WriteWhole(int fd, const QByteArray& bytes);
