/*
 * Reads a log file in chunks into a LogReader and then follows it, using the count of bytes
 * already read as the place to resume. Update takes a fresh stat of the path, has rewritten()
 * compare it with the remembered identity, times and edge bytes, and either resumes at the offset
 * or starts again with a new reader. readFrom then moves the offset and records the marks that the
 * next comparison needs. Standard input takes a path of its own, since it cannot be read twice.
 */
#include "HistoryFile.h"

#include "SystemError.h"
#include "UniqueFd.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 chunkSize = 1 << 20;
constexpr qint64 markBytes = 256;

// A reason ends with a full stop; the viewer puts it after a file name.
QString reasonOf(int error) {
    QString text = SystemErrorReason(error);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text.isEmpty() ? text : text.front().toLower() + text.mid(1);
}

bool readExactly(int fd, qint64 at, char* into, qint64 count) {
    // pread may return fewer bytes than asked, so the rest is asked for again; the end of the file
    // before count bytes is a failure, while a count of 0 succeeds.
    while (count > 0) {
        const ssize_t got = ::pread(fd, into, static_cast<size_t>(count), at);
        if (got <= 0)
            return false;
        into += got;
        at += got;
        count -= got;
    }
    return true;
}

// Text saved as UTF-16 shows a byte-order mark, or a zero byte after each ASCII letter.
bool looksLikeUtf16(QByteArrayView start) {
    if (start.startsWith(QByteArrayView("\xFF\xFE")) ||
        start.startsWith(QByteArrayView("\xFE\xFF")))
        return true;
    // Under 8 bytes, the zero pattern would rest on fewer than four characters.
    if (start.size() < 8)
        return false;
    int zeroOdd = 0;
    int zeroEven = 0;
    // Rounded down to an even length so that start[i + 1] stays inside: 13 bytes are looked at as
    // 12.
    const qsizetype n = std::min<qsizetype>(start.size(), 64) & ~qsizetype(1);
    for (qsizetype i = 0; i < n; i += 2) {
        zeroEven += start[i] == 0;
        zeroOdd += start[i + 1] == 0;
    }
    // All the zeros must fall on one side: the 8 bytes of "Date" in little-endian UTF-16 give
    // zeroOdd 4 and zeroEven 0, with n / 2 = 4.
    return (zeroOdd == n / 2 && zeroEven == 0) || (zeroEven == n / 2 && zeroOdd == 0);
}

} // namespace

HistoryFile::HistoryFile(QString path, const RegionalSettings& regional, QTimeZone zone)
    : path(std::move(path)), regional(regional), zone(zone),
      reader(std::make_unique<LogReader>(regional, zone)) {}

std::optional<HistoryFile::Seen> HistoryFile::look() const {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Both times are joined into nanoseconds, so that two writes within the same second can still
    // be told apart.
    return Seen{info.st_size, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec,
                static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}

bool HistoryFile::LooksLikeLog() const {
    return reader->HeaderSeen() || !reader->Records().empty();
}

// Replaced under the same name (a new recording), shorter, changed without growing, or
// different at its start or where reading stopped (a copy over it, `cp` of another log).
bool HistoryFile::rewritten(const Seen& now) const {
    // A size below the offset means that bytes already read are gone; an equal size is judged by
    // the times below.
    if (now.Device != device || now.Inode != inode || now.Size < offset)
        return true;
    // A copy that keeps the size and the modification time (cp -p) still changes the inode's
    // change time.
    if (now.Size == offset)
        return now.ModifiedNs != modifiedNs || now.ChangedNs != changedNs;
    // More bytes than were read but the times already noted: the rest is simply read on.
    if (now.ModifiedNs == modifiedNs && now.ChangedNs == changedNs)
        return false;
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return false; // the read that follows says why
    // A log that only grew keeps the same bytes at both marks. With offset 1000 and a tail of 256
    // bytes, the second comparison starts at 744.
    QByteArray bytes(head.size(), Qt::Uninitialized);
    if (!readExactly(fd.Get(), 0, bytes.data(), bytes.size()) || bytes != head)
        return true;
    bytes.resize(tail.size());
    return !readExactly(fd.Get(), offset - tail.size(), bytes.data(), bytes.size()) ||
           bytes != tail;
}

qint64 HistoryFile::BytesToReread() const {
    if (path == QStringLiteral("-"))
        return 0;
    // Plain growth counts as 0 here; a missing file that is back counts whole, even if its bytes
    // are the same.
    const std::optional<Seen> now = look();
    if (!now || (!missing && (offset == 0 || !rewritten(*now))))
        return 0;
    return now->Size;
}

void HistoryFile::newReader() {
    // The new reader knows nothing of the old one's settings, so the order and bounds are handed
    // over again.
    reader = std::make_unique<LogReader>(regional, zone);
    reader->SetOrder(order);
    reader->SetBounds(lowest, highest);
}

void HistoryFile::SetOrder(std::optional<DateOrder> newOrder) {
    order = newOrder;
    reader->SetOrder(order);
}

void HistoryFile::SetBounds(qint64 from, qint64 to) {
    lowest = from;
    highest = to;
    reader->SetBounds(from, to);
}

HistoryFile::Change HistoryFile::readStandardInput() {
    // Once bytes have come in or a read has failed, the stream is not touched again.
    if (offset > 0 || !error.isEmpty())
        return Change::None;
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) == 0) {
        device = static_cast<quint64>(info.st_dev);
        inode = static_cast<quint64>(info.st_ino);
    }
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunkSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = reasonOf(errno);
            return Change::Failed;
        }
        if (got == 0)
            break;
        reader->Feed(QByteArrayView(chunk.constData(), got));
        offset += got;
    }
    return Change::Grew;
}

HistoryFile::Change HistoryFile::Update(const std::function<bool(qint64, qint64)>& progress) {
    if (path == QStringLiteral("-"))
        return readStandardInput();
    const std::optional<Seen> now = look();
    if (!now) {
        // Kept before the stat calls below can overwrite errno.
        const int lost = errno;
        struct stat info {};
        const bool isDirectory =
            ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
        const bool exists = ::stat(QFile::encodeName(path).constData(), &info) == 0;
        if (isDirectory)
            error = QStringLiteral("c'est un dossier");
        else if (exists)
            error = QStringLiteral("ce n'est pas un fichier ordinaire");
        else if (lost == ENOENT)
            error = QStringLiteral("fichier introuvable");
        else
            error = reasonOf(lost);
        // Records already read stay usable. The loss is reported once as Vanished, then as None
        // until the file is back.
        if (offset > 0 || LooksLikeLog()) {
            const bool first = !missing;
            missing = true;
            return first ? Change::Vanished : Change::None;
        }
        return Change::Failed;
    }
    Change change = Change::Grew;
    if (missing) {
        missing = false;
        change = Change::Returned;
    }
    if (change == Change::Returned || (offset > 0 && rewritten(*now))) {
        // Reader, offset and marks are reset together: a kept offset would skip the start of the
        // new content, and old marks would make the next comparison fail.
        newReader();
        offset = 0;
        head.clear();
        tail.clear();
        if (change != Change::Returned)
            change = Change::Reread;
    }
    device = now->Device;
    inode = now->Inode;
    // An empty file not read before also ends here, as its size and the offset are both 0; its
    // times are noted all the same.
    if (now->Size == offset && change == Change::Grew) {
        modifiedNs = now->ModifiedNs;
        changedNs = now->ChangedNs;
        return Change::None;
    }
    return readFrom(*now, change, progress);
}

HistoryFile::Change HistoryFile::readFrom(const Seen& now, Change change,
                                          const std::function<bool(qint64, qint64)>& progress) {
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        error = reasonOf(errno);
        return Change::Failed;
    }
    // Taken before the loop moves the offset, because the probe and the reservation below apply
    // only to a read from the beginning.
    const bool fromStart = offset == 0;
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::pread(fd.Get(), chunk.data(), chunkSize, offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = reasonOf(errno);
            return Change::Failed;
        }
        // The loop ends at the file's real end, which may lie past now.Size if the log grew
        // meanwhile.
        if (got == 0)
            break;
        const QByteArrayView bytes(chunk.constData(), got);
        if (offset == 0 && looksLikeUtf16(bytes)) {
            error = QStringLiteral("texte en UTF-16, que l'historique ne lit pas : enregistrez-le "
                                   "en UTF-8 ou en Windows-1252");
            return Change::Failed;
        }
        // The head may fill over several reads: 100 bytes today and 156 added later complete the
        // 256.
        if (head.size() < markBytes)
            head += bytes.first(std::min<qsizetype>(got, markBytes - head.size()));
        reader->Feed(bytes);
        // Moved together with Feed, so that a later Update resumes right after the last byte the
        // reader was given.
        offset += got;
        // Neither the header nor a record near the start: no need to read gigabytes to know.
        if (fromStart && offset >= ProbeBytes && offset - got < ProbeBytes && !LooksLikeLog()) {
            error = QStringLiteral("ce n'est pas un enregistrement de température (ni en-tête ni "
                                   "relevé dans son premier Mio)");
            return Change::Failed;
        }
        // Room for the records once the start shows a log, so that a large file is not copied
        // as it grows: as many as the first chunk holds, for each chunk of the file. A log with
        // a huge hole after its first lines (a sparse file) asks for little.
        if (fromStart && offset == got && LooksLikeLog())
            reader->Reserve(reader->Records().size() *
                            static_cast<std::size_t>((now.Size + got - 1) / got));
        if (progress && !progress(offset, now.Size)) {
            error = QStringLiteral("lecture annulée");
            return Change::Failed;
        }
    }
    // Read back from the file because the last chunk may hold fewer bytes than the mark needs. If
    // that fails the tail is left empty, and rewritten() then relies on the head alone.
    const qint64 keep = std::min(offset, markBytes);
    tail.resize(keep);
    if (keep > 0 && !readExactly(fd.Get(), offset - keep, tail.data(), keep))
        tail.clear();
    // These are the times seen before the read: a write during it leaves the file's times
    // different at the next look, so the change is not missed.
    modifiedNs = now.ModifiedNs;
    changedNs = now.ChangedNs;
    error.clear();
    return change;
}
