#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>

inline QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Names in a folder, hidden ones included, sorted.
inline QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Puts the process in another folder for the scope of a test.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& folder) : saved(QDir::currentPath()) {
        QDir::setCurrent(folder);
    }
    ~CurrentFolder() { QDir::setCurrent(saved); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    QString saved;
};

// Makes files of the process stop growing at `bytes`, as a full disk would; writes past it fail
// with EFBIG (the signal that would end the process is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        Lift();
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void Lift() { ::setrlimit(RLIMIT_FSIZE, &saved); }

private:
    rlimit saved{};
    void (*previousHandler)(int) = SIG_DFL;
};

// A mount over a test folder, made in a mount namespace of the test thread's own so that
// nothing is seen by, or left behind on, the machine. Needs the right to mount; without it
// Why() says what failed and the test skips.
class ScopedMount {
public:
    explicit ScopedMount(const QString& target) : target(QFile::encodeName(target)) {}
    ~ScopedMount() {
        if (mounted)
            ::umount2(target.constData(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool ReadOnly() {
        if (!enter() ||
            !succeeded(::mount(target.constData(), target.constData(), nullptr, MS_BIND, nullptr),
                       "bind mount"))
            return false;
        mounted = true;
        return succeeded(::mount(nullptr, target.constData(), nullptr,
                                 MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
                         "read-only remount");
    }
    bool Tmpfs(const char* options) {
        if (!enter() ||
            !succeeded(::mount("tmpfs", target.constData(), "tmpfs", 0, options), "tmpfs mount"))
            return false;
        mounted = true;
        return true;
    }
    const std::string& Why() const { return why; }

private:
    bool enter() {
        static const std::string failure = [] {
            if (::unshare(CLONE_NEWNS) != 0)
                return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("making / private: ") + std::strerror(errno);
            return std::string();
        }();
        why = failure;
        return why.empty();
    }
    bool succeeded(int result, const char* what) {
        if (result != 0)
            why = std::string(what) + ": " + std::strerror(errno);
        return result == 0;
    }

    QByteArray target;
    bool mounted = false;
    std::string why;
};
