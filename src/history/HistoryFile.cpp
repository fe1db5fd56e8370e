#include "HistoryFile.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {
constexpr qint64 chunkSize = 4 << 20;
}

HistoryFile::HistoryFile(QString path, const RegionalSettings& regional)
    : path(std::move(path)), regional(regional), reader(std::make_unique<LogReader>(regional)) {}

bool HistoryFile::identify(qint64& size, quint64& fileIdentity) const {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = info.st_size;
    fileIdentity = (static_cast<quint64>(info.st_dev) << 40) ^ static_cast<quint64>(info.st_ino);
    return true;
}

bool HistoryFile::LooksLikeLog() const {
    return reader->HeaderSeen() || !reader->Records().empty();
}

HistoryFile::Change HistoryFile::Update() {
    qint64 size = 0;
    quint64 nowIdentity = 0;
    if (!identify(size, nowIdentity)) {
        const QFileInfo info(path);
        if (!info.exists())
            error = QStringLiteral("fichier introuvable");
        else if (info.isDir())
            error = QStringLiteral("c'est un dossier");
        else
            error = QStringLiteral("fichier illisible");
        return Change::Failed;
    }
    Change change = Change::Grew;
    // A new recording renames the old file and starts a new one under the same name.
    if (offset > 0 && (nowIdentity != identity || size < offset)) {
        reader = std::make_unique<LogReader>(regional);
        offset = 0;
        change = Change::Reread;
    }
    identity = nowIdentity;
    if (size == offset)
        return Change::None;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        error = QStringLiteral("lecture refusée");
        return Change::Failed;
    }
    // A record takes at least 20 bytes ("1/2/26<TAB>1:00:00<TAB>0.0<CR><LF>").
    if (offset == 0)
        reader->Reserve(static_cast<std::size_t>(size / 20));
    QByteArray chunk;
    for (;;) {
        chunk.resize(chunkSize);
        const qint64 got = file.read(chunk.data(), chunkSize);
        if (got < 0) {
            error = QStringLiteral("erreur de lecture");
            return Change::Failed;
        }
        if (got == 0)
            break;
        reader->Feed(QByteArrayView(chunk.constData(), got));
        offset += got;
    }
    error.clear();
    return change;
}
