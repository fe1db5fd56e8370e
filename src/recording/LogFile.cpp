#include "LogFile.h"

#include "LogText.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Spare backup names tried once the documented one is taken: salon.1.BAK to salon.999.BAK.
constexpr int spareBackups = 999;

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

} // namespace

LogOpenResult OpenLogFile(const QString& path, const LogOpenOptions& options) {
    const QByteArray encoded = QFile::encodeName(path);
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
    QByteArray backupEncoded;
    struct stat existing {};
    if (::fstatat(dir.Get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode))
            return failure(LogStep::Create, path, EISDIR);
        if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
            return failure(LogStep::Create, path, NotARegularFile);
        // A symbolic link is moved as it is, and whatever it points to is left alone.
        if (S_ISREG(existing.st_mode)) {
            if (const int error = lockExisting(dir.Get(), name.constData(), options.Lock, earlier))
                return failure(LogStep::Create, path, error);
        }
        for (int n = 0;; ++n) {
            const QString candidate = BackupName(path, n);
            const QByteArray candidateEncoded = QFile::encodeName(candidate);
            const int error = renameNoReplace(dir.Get(), name.constData(), candidateEncoded);
            if (error == 0) {
                backupName = candidate;
                backupEncoded = candidateEncoded;
                break;
            }
            if (error != EEXIST || n == spareBackups)
                return failure(LogStep::Backup, path, error,
                               error == EEXIST ? BackupName(path) : candidate);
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
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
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
    result.Locked = lock == LockOutcome::Locked;
    return result;
}

int WriteWhole(int fd, const QByteArray& bytes) {
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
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
        if (done > 0 && start >= 0 && ::ftruncate(fd, start) == 0)
            ::lseek(fd, start, SEEK_SET);
        return error;
    }
    return 0;
}

void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}
