#include "LogFile.h"

#include "LogText.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Spare backup names tried once the documented one is taken: salon.1.BAK to salon.999.BAK.
constexpr int spareBackups = 999;

LogOpenResult Failure(LogStep step, const QString& path, int error, const QString& backup = {}) {
    LogOpenResult result;
    result.Error = LogError{step, path, backup, error};
    return result;
}

// Whether `name` in `dir` still is the file open as `fd` (another program may have moved it).
bool StillNamed(int dir, const char* name, int fd) {
    struct stat named {};
    struct stat open {};
    return ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// A rename that never replaces an existing file, so that no earlier backup is ever lost.
int RenameNoReplace(int dir, const char* from, const char* to) {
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

// Locks the existing file before it is moved: a file that another recording writes into must
// keep its name.
int LockExisting(int dir, const char* name, FileHandle& handle) {
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(dir, name, O_RDONLY | flags);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(dir, name, O_WRONLY | flags);
    if (fd < 0)
        return errno;
    handle = FileHandle(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno;
    return StillNamed(dir, name, fd) ? 0 : EBUSY;
}

} // namespace

LogOpenResult OpenLogFile(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    const qsizetype slash = encoded.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : encoded.left(slash);
    const QByteArray name = encoded.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return Failure(LogStep::Create, path, encoded.isEmpty() ? ENOENT : EISDIR);

    // Every step works relative to the chosen file's folder, whatever the current folder is.
    const FileHandle dir(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid())
        return Failure(LogStep::Create, path, errno);

    FileHandle earlier; // the existing file, locked until the new log is in place
    QString backupName;
    QByteArray backupEncoded;
    struct stat existing {};
    if (::fstatat(dir.Fd(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode))
            return Failure(LogStep::Create, path, EISDIR);
        if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
            return Failure(LogStep::Create, path, NotARegularFile);
        // A symbolic link is moved as it is, and whatever it points to is left alone.
        if (S_ISREG(existing.st_mode)) {
            if (const int error = LockExisting(dir.Fd(), name.constData(), earlier))
                return Failure(LogStep::Create, path, error);
        }
        for (int n = 0;; ++n) {
            const QString candidate = BackupName(path, n);
            const QByteArray candidateEncoded = QFile::encodeName(candidate);
            const int error = RenameNoReplace(dir.Fd(), name.constData(), candidateEncoded);
            if (error == 0) {
                backupName = candidate;
                backupEncoded = candidateEncoded;
                break;
            }
            if (error != EEXIST || n == spareBackups)
                return Failure(LogStep::Backup, path, error,
                               error == EEXIST ? BackupName(path) : candidate);
        }
    } else if (errno != ENOENT) {
        return Failure(LogStep::Create, path, errno);
    }

    // Puts the earlier file back under its name when the new log cannot be made.
    const auto undoBackup = [&] {
        if (!backupEncoded.isEmpty())
            RenameNoReplace(dir.Fd(), backupEncoded.constData(), name.constData());
    };

    FileHandle log(::openat(dir.Fd(), name.constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!log.Valid()) {
        const int error = errno;
        undoBackup();
        return Failure(LogStep::Create, path, error);
    }
    if (::flock(log.Fd(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        // Locked already: another recording took the new file in the instant after its creation,
        // so it is theirs. Otherwise the folder's filesystem cannot lock: take everything back.
        if (error != EWOULDBLOCK) {
            ::unlinkat(dir.Fd(), name.constData(), 0);
            undoBackup();
        }
        return Failure(LogStep::Create, path, error);
    }
    if (!StillNamed(dir.Fd(), name.constData(), log.Fd()))
        return Failure(LogStep::Create, path, EBUSY);
    if (const int error = WriteWhole(log.Fd(), LogHeader())) {
        ::unlinkat(dir.Fd(), name.constData(), 0);
        undoBackup();
        return Failure(LogStep::Create, path, error);
    }

    LogOpenResult result;
    result.Handle = std::move(log);
    result.BackupName = backupName;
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
