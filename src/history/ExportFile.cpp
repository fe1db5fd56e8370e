#include "ExportFile.h"

#include "LogText.h"
#include "SystemError.h"
#include "UniqueFd.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

std::optional<std::pair<dev_t, ino_t>> identityOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

// The header's first line, in either encoding a log may have.
bool beginsLikeALog(const QString& path) {
    const UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid())
        return false;
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    char start[64] = {};
    const ssize_t got = ::read(fd.Get(), start, sizeof start);
    if (got <= 0)
        return false;
    QByteArrayView bytes(start, got);
    if (bytes.startsWith(QByteArrayView("\xEF\xBB\xBF")))
        bytes = bytes.sliced(3);
    const QByteArray header = LogHeader();
    const QByteArrayView firstLine = QByteArrayView(header).first(header.indexOf('\r'));
    return bytes.startsWith(firstLine) ||
           bytes.startsWith(QByteArrayView("Suivi de temp\xC3\xA9rature"));
}

QString reasonText(int error) {
    return error != 0 ? SystemErrorReason(error) : QStringLiteral("L'écriture a été refusée.");
}

} // namespace

std::optional<QString> OutputRefusal(const QString& output, const QStringList& inputs) {
    if (output == QStringLiteral("-"))
        return std::nullopt;
    if (const auto target = identityOf(output)) {
        for (const QString& input : inputs)
            if (identityOf(input) == target)
                return QStringLiteral("la sortie %1 est l'enregistrement lu %2 : il ne sera pas "
                                      "écrasé")
                    .arg(output, input);
    }
    if (beginsLikeALog(output))
        return QStringLiteral("la sortie %1 est un enregistrement de température : il ne sera pas "
                              "écrasé")
            .arg(output);
    return std::nullopt;
}

bool WriteAtomically(const QString& path, const std::function<bool(QIODevice&)>& fill,
                     QString* reason) {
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
