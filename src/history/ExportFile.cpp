#include "ExportFile.h"

#include "LogReader.h"
#include "SystemError.h"
#include "UniqueFd.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString standardStream = QStringLiteral("-");

std::optional<struct stat> statusOf(const QString& path, int standardFd) {
    struct stat info {};
    const int result = path == standardStream ? ::fstat(standardFd, &info)
                                              : ::stat(QFile::encodeName(path).constData(), &info);
    if (result != 0)
        return std::nullopt;
    return info;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the viewer would take the start of this regular file for a log: its header, even
// after blank lines, or a record without any header.
bool readsAsALog(int fd) {
    QByteArray start(64 * 1024, Qt::Uninitialized);
    const ssize_t got = ::pread(fd, start.data(), static_cast<size_t>(start.size()), 0);
    if (got <= 0)
        return false;
    LogReader reader;
    reader.Feed(QByteArrayView(start.constData(), got));
    // A last line cut by the probe's end still counts.
    reader.Feed(QByteArrayView("\n"));
    return reader.HeaderSeen() || !reader.Records().empty();
}

bool pathReadsAsALog(const QString& path) {
    const UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    return fd.Valid() && ::fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
           readsAsALog(fd.Get());
}

QString reasonText(int error) {
    return error != 0 ? SystemErrorReason(error) : QStringLiteral("L'écriture a été refusée.");
}

bool writeStraight(QFile& file, const std::function<bool(QIODevice&)>& fill, QString* reason) {
    errno = 0;
    if (!fill(file)) {
        *reason = reasonText(errno);
        return false;
    }
    return true;
}

} // namespace

std::optional<QString> OutputRefusal(const QString& output, const QStringList& inputs) {
    const bool toStandardOutput = output == standardStream;
    const QString shown = toStandardOutput ? QStringLiteral("la sortie standard")
                                           : QStringLiteral("la sortie %1").arg(output);
    const auto target = statusOf(output, STDOUT_FILENO);
    if (target) {
        for (const QString& input : inputs) {
            const auto read = statusOf(input, STDIN_FILENO);
            if (!read || !sameFile(*read, *target))
                continue;
            QString text =
                QStringLiteral("%1 est l'enregistrement lu %2 : rien n'y sera écrit")
                    .arg(shown,
                         input == standardStream ? QStringLiteral("sur l'entrée standard") : input);
            if (toStandardOutput && S_ISREG(target->st_mode) && target->st_size == 0)
                text += QStringLiteral(" (il est déjà vide : « > » l'a vidé avant le lancement "
                                       "du programme)");
            return text;
        }
    }
    // Standard output is open for writing only: its file is looked at through another open.
    const bool isLog = toStandardOutput ? target && S_ISREG(target->st_mode) &&
                                              pathReadsAsALog(QStringLiteral("/proc/self/fd/1"))
                                        : pathReadsAsALog(output);
    if (isLog)
        return QStringLiteral("%1 est un enregistrement de température : rien n'y sera écrit")
            .arg(shown);
    return std::nullopt;
}

bool WriteOutput(const QString& path, const std::function<bool(QIODevice&)>& fill,
                 QString* reason) {
    const auto standard = statusOf(standardStream, STDOUT_FILENO);
    const auto existing = statusOf(path, STDOUT_FILENO);
    if (path == standardStream || (standard && existing && sameFile(*standard, *existing))) {
        QFile out;
        if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            *reason = reasonText(errno);
            return false;
        }
        return writeStraight(out, fill, reason);
    }
    if (existing && !S_ISREG(existing->st_mode)) {
        // A device or a FIFO: replacing it would break whatever uses it.
        const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC));
        QFile out;
        if (!fd.Valid() || !out.open(fd.Get(), QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            *reason = reasonText(errno);
            return false;
        }
        return writeStraight(out, fill, reason);
    }
    QSaveFile file(path);
    // Unbuffered: a failed write fails at once, with its errno still set.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *reason = reasonText(errno);
        return false;
    }
    errno = 0;
    if (!fill(file)) {
        *reason = reasonText(errno);
        file.cancelWriting();
        return false;
    }
    errno = 0;
    if (!file.commit()) {
        *reason = reasonText(errno);
        return false;
    }
    return true;
}
