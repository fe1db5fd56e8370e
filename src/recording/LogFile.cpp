#include "LogFile.h"

#include "FileName.h"
#include "LogText.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

LogOpenResult failure(LogStep step, const QString& path, int error, const QString& backup = {}) {
    LogOpenResult result;
    result.Error = LogError{step, path, backup, error};
    return result;
}

// Whether `name` in `dir` still is the file open as `fd` (another program may have moved it).
bool stillNamed(int dir, const char* name, int fd) {
    struct stat named {};
    struct stat open {};
    return ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// A rename that never replaces an existing file, so that no earlier backup is ever lost.
int renameNoReplace(int dir, const char* from, const char* to) {
    if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // Filesystems without the flag: a new link fails on an existing name just the same.
    if (::linkat(dir, from, dir, to, 0) != 0)
        return errno;
    if (::unlinkat(dir, from, 0) != 0) {
        const int error = errno;
        ::unlinkat(dir, to, 0);
        return error;
    }
    return 0;
}

enum class LockOutcome { Locked, Unlockable, HeldElsewhere };

// Only another recording's lock says no; a file system without locks (ENOLCK, EOPNOTSUPP on
// NFS or CIFS) records unlocked rather than not at all.
LockOutcome lockAgainstOtherRecordings(int fd, FileLockCall lock) {
    if (lock(fd, LOCK_EX | LOCK_NB) == 0)
        return LockOutcome::Locked;
    return errno == EWOULDBLOCK ? LockOutcome::HeldElsewhere : LockOutcome::Unlockable;
}

// Locks the existing file before it is moved: a file that another recording writes into must
// keep its name. A file this user cannot open (mode 000) is nobody's recording of ours and is
// moved all the same. 0 when the file may be moved, else the reason.
int lockExisting(int dir, const char* name, FileLockCall lock, UniqueFd& handle) {
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(dir, name, O_RDONLY | flags);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(dir, name, O_WRONLY | flags);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? 0 : errno;
    handle.Reset(fd);
    if (lockAgainstOtherRecordings(fd, lock) == LockOutcome::HeldElsewhere)
        return EWOULDBLOCK;
    return stillNamed(dir, name, fd) ? 0 : EBUSY;
}

// The folder's new entries (the backup's name, the log) reach the storage. A folder that this
// user may write but not read cannot be opened for that; some file systems cannot sync one.
// Neither keeps the log from being written, so neither is reported.
void syncFolder(int dir) {
    const UniqueFd readable(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.Valid())
        ::fsync(readable.Get());
}

// The bytes of `fd` from `offset`, at most `count`; fewer at the end of the file.
QByteArray readAt(int fd, off_t offset, qsizetype count) {
    QByteArray bytes(count, '\0');
    qsizetype done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, bytes.data() + done, count - done, offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

// How far back from the end records are looked for: a few lines' worth.
constexpr qsizetype tailLooked = 512;

// Whether the log's last whole lines after the header hold a record these settings write. One
// is enough: a line cut by a power cut and ended on a restart reads as nothing. A log without a
// whole line yet is ours by its header alone.
bool recentRecordMatches(int fd, off_t size, const RegionalSettings& settings) {
    const off_t headerEnd = LogHeader().size();
    const off_t from = std::max<off_t>(headerEnd, size - tailLooked);
    const QByteArray tail = readAt(fd, from, static_cast<qsizetype>(size - from));
    const std::vector<QByteArray> wanted = RecordShapesOf(settings);
    qsizetype end = tail.lastIndexOf(LineEnd);
    if (end < 0)
        return true;
    while (end >= 0) {
        const qsizetype before = end > 0 ? tail.lastIndexOf('\n', end - 1) : -1;
        // A line that starts before what was read is no record of ours, nor any line before it.
        if (before < 0 && from > headerEnd)
            return false;
        const QByteArray shape =
            RecordShape(QByteArrayView(tail).sliced(before + 1, end - before - 1));
        if (std::find(wanted.begin(), wanted.end(), shape) != wanted.end())
            return true;
        end = before > 0 && tail[before - 1] == '\r' ? before - 1 : -1;
    }
    return false;
}

enum class OwnLog { Continued, NotOurs, OtherSettings, Failed };

// Adds `line` and a line end to the cut-lines file beside the log; says whether it went in whole.
bool keepCutLine(int dir, const QByteArray& name, const QByteArray& line, bool sync) {
    const UniqueFd kept(::openat(dir, name.constData(),
                                 O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!kept.Valid() || WriteWhole(kept.Get(), line + LineEnd.toByteArray()) != 0)
        return false;
    return !sync || ::fdatasync(kept.Get()) == 0;
}

// Continues `fd` when it is a log of ours: its bytes begin with our header (or are a beginning
// of it, the rest lost to a power cut) and its last record is written as `settings` write one.
// A last line without its line end is no record: it is taken out, after being kept beside.
OwnLog continueOwnLog(int fd, const RegionalSettings& settings, bool sync, int dir,
                      const QString& path, LogOpenResult& result, int* error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *error = errno;
        return OwnLog::Failed;
    }
    const QByteArray header = LogHeader();
    const qsizetype compared = std::min<qsizetype>(header.size(), info.st_size);
    if (readAt(fd, 0, compared) != header.left(compared))
        return OwnLog::NotOurs;
    if (info.st_size > header.size() && !recentRecordMatches(fd, info.st_size, settings))
        return OwnLog::OtherSettings;
    if (info.st_size > header.size() && EndsCut(readAt(fd, info.st_size - 2, 2))) {
        const off_t from = std::max<off_t>(header.size(), info.st_size - tailLooked);
        const QByteArray tail = readAt(fd, from, static_cast<qsizetype>(info.st_size - from));
        const off_t cutAt = from + CutLineStart(tail);
        result.CutLine = tail.mid(static_cast<qsizetype>(cutAt - from));
        const QString keptIn = CutLineName(path);
        if (keepCutLine(dir, FileNameBytes(keptIn), result.CutLine, sync))
            result.CutLineKeptIn = keptIn;
        if (::ftruncate(fd, cutAt) != 0 || (sync && ::fdatasync(fd) != 0)) {
            *error = errno;
            return OwnLog::Failed;
        }
    }
    bool wrote = false;
    *error = CompleteLogEnd(fd, &wrote);
    if (*error == 0 && wrote && sync && ::fdatasync(fd) != 0)
        *error = errno;
    return *error == 0 ? OwnLog::Continued : OwnLog::Failed;
}

} // namespace

LogOpenResult OpenLogFile(const QString& path, const LogOpenOptions& options) {
    const QByteArray encoded = FileNameBytes(path);
    const qsizetype slash = encoded.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : encoded.left(slash);
    const QByteArray name = encoded.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return failure(LogStep::Create, path, encoded.isEmpty() ? ENOENT : EISDIR);

    // Every step works relative to the chosen file's folder, whatever the current folder is.
    const UniqueFd dir(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid())
        return failure(LogStep::Create, path, errno);

    UniqueFd earlier; // the existing file, locked until the new log is in place
    QString backupName;
    BackupReason moved = options.ContinueOwnLog ? BackupReason::NotWritable : BackupReason::Asked;
    QByteArray backupEncoded;
    struct stat existing {};
    if (::fstatat(dir.Get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode))
            return failure(LogStep::Create, path, EISDIR);
        if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
            return failure(LogStep::Create, path, NotARegularFile);
        if (options.ContinueOwnLog && S_ISREG(existing.st_mode)) {
            UniqueFd own(::openat(dir.Get(), name.constData(),
                                  O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            // A file this user cannot write is not a log of ours to go on with: it is moved.
            if (!own.Valid() && errno != EACCES && errno != EPERM && errno != EROFS)
                return failure(LogStep::Create, path, errno);
            if (own.Valid()) {
                const LockOutcome lock = lockAgainstOtherRecordings(own.Get(), options.Lock);
                if (lock == LockOutcome::HeldElsewhere)
                    return failure(LogStep::Create, path, EWOULDBLOCK);
                if (!stillNamed(dir.Get(), name.constData(), own.Get()))
                    return failure(LogStep::Create, path, EBUSY);
                LogOpenResult result;
                int error = 0;
                switch (continueOwnLog(own.Get(), *options.ContinueOwnLog, options.Sync, dir.Get(),
                                       path, result, &error)) {
                case OwnLog::Continued:
                    result.Handle = std::move(own);
                    result.Locked = lock == LockOutcome::Locked;
                    result.Continued = true;
                    return result;
                case OwnLog::Failed:
                    return failure(LogStep::Create, path, error);
                // Closed, and so unlocked, before it is locked again to be moved.
                case OwnLog::NotOurs:
                    moved = BackupReason::NotALog;
                    break;
                case OwnLog::OtherSettings:
                    moved = BackupReason::OtherRegionalSettings;
                    break;
                }
            }
        }
        // A symbolic link is moved as it is, and whatever it points to is left alone.
        if (options.ContinueOwnLog && !S_ISREG(existing.st_mode))
            moved = BackupReason::NotARegularFile;
        if (S_ISREG(existing.st_mode)) {
            if (const int error = lockExisting(dir.Get(), name.constData(), options.Lock, earlier))
                return failure(LogStep::Create, path, error);
        }
        for (int n = 0;; ++n) {
            const QString candidate = BackupName(path, n);
            const QByteArray candidateEncoded = FileNameBytes(candidate);
            const int error = renameNoReplace(dir.Get(), name.constData(), candidateEncoded);
            if (error == 0) {
                backupName = candidate;
                backupEncoded = candidateEncoded;
                break;
            }
            if (error == EEXIST && n == SpareBackups)
                return failure(LogStep::Backup, path, BackupsExhausted, BackupName(path));
            if (error != EEXIST)
                return failure(LogStep::Backup, path, error, candidate);
        }
    } else if (errno != ENOENT) {
        return failure(LogStep::Create, path, errno);
    }

    // Puts the earlier file back under its name when the new log cannot be made.
    const auto undoBackup = [&] {
        if (!backupEncoded.isEmpty())
            renameNoReplace(dir.Get(), backupEncoded.constData(), name.constData());
    };

    UniqueFd log(::openat(dir.Get(), name.constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!log.Valid()) {
        const int error = errno;
        undoBackup();
        return failure(LogStep::Create, path, error);
    }
    const LockOutcome lock = lockAgainstOtherRecordings(log.Get(), options.Lock);
    // Locked already: another recording took the new file in the instant after its creation,
    // so it is theirs and stays.
    if (lock == LockOutcome::HeldElsewhere)
        return failure(LogStep::Create, path, EWOULDBLOCK);
    if (!stillNamed(dir.Get(), name.constData(), log.Get()))
        return failure(LogStep::Create, path, EBUSY);
    int error = WriteWhole(log.Get(), LogHeader());
    if (error == 0 && options.Sync && ::fdatasync(log.Get()) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(dir.Get(), name.constData(), 0);
        undoBackup();
        return failure(LogStep::Header, path, error);
    }
    if (options.Sync)
        syncFolder(dir.Get());

    LogOpenResult result;
    result.Handle = std::move(log);
    result.BackupName = backupName;
    result.Moved = backupName.isEmpty() ? BackupReason::None : moved;
    result.Locked = lock == LockOutcome::Locked;
    return result;
}

int WriteWhole(int fd, const QByteArray& bytes) {
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int error = n < 0 ? errno : EIO;
        // Only a file as this call left it is cut back: another program's bytes stay.
        struct stat after {};
        if (done > 0 && sized && ::fstat(fd, &after) == 0 &&
            after.st_size == before.st_size + done && ::ftruncate(fd, before.st_size) == 0)
            ::lseek(fd, before.st_size, SEEK_SET);
        return error;
    }
    return 0;
}

int CompleteLogEnd(int fd, bool* wrote) {
    if (wrote)
        *wrote = false;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errno;
    const QByteArray header = LogHeader();
    QByteArray missing;
    // A file shorter than the header that begins it is finished; anything else keeps its bytes
    // and gets a line end where its last line was cut.
    if (info.st_size < header.size() && readAt(fd, 0, info.st_size) == header.left(info.st_size)) {
        missing = header.mid(info.st_size);
    } else {
        missing = MissingLineEnd(readAt(fd, info.st_size - 1, 1));
    }
    if (missing.isEmpty())
        return 0;
    const int error = WriteWhole(fd, missing);
    if (wrote)
        *wrote = error == 0;
    return error;
}

void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}
