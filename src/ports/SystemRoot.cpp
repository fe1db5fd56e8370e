/*
 * Answers questions about system files, links, folders and accounts by first mapping each system
 * path into the chosen root, then reading there. Account look-ups parse the root's own /etc files
 * and turn to the C library only when the root is the running system, so a test folder does not
 * pick up the host's accounts. Failures come back as empty values or nullopt, not as exceptions.
 * Nothing is cached: each call reads the disk again.
 */
#include "SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// Lines of a colon-separated account file (/etc/group, /etc/passwd), split into fields.
QList<QStringList> accountLines(const QString& text) {
    // Empty lines are skipped but empty fields are kept, so field numbers hold: "dialout:x:20:"
    // still gives four fields.
    QList<QStringList> lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1Char('#')))
            lines << line.split(QLatin1Char(':'));
    return lines;
}

// "dialout:x:20:a,b" gives the name dialout, gid 20 and members a and b. With fewer than three
// fields, or a gid that is no number, ok stays false and the line is refused.
std::optional<GroupEntry> groupFrom(const QStringList& fields) {
    bool ok = false;
    const uint gid = fields.size() >= 3 ? fields[2].toUInt(&ok) : 0;
    if (!ok)
        return std::nullopt;
    GroupEntry entry{fields[0], gid, {}};
    if (fields.size() >= 4)
        entry.Members = fields[3].trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts);
    return entry;
}

// Copies everything out, because the C library may reuse the record at its next look-up.
std::optional<GroupEntry> groupFrom(const group* found) {
    if (!found)
        return std::nullopt;
    GroupEntry entry{QString::fromLocal8Bit(found->gr_name), found->gr_gid, {}};
    for (char** member = found->gr_mem; member && *member; ++member)
        entry.Members << QString::fromLocal8Bit(*member);
    return entry;
}

} // namespace

ProcessIdentity ProcessIdentity::Current() {
    ProcessIdentity identity;
    identity.Uid = ::geteuid();
    identity.Gid = ::getegid();
    // Asked with size 0, getgroups only returns the count; -1 on failure is treated as no groups.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    // A failure here gives -1, and the loop below then adds nothing.
    const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
    for (int i = 0; i < got; ++i)
        identity.Groups << groups[static_cast<size_t>(i)];
    return identity;
}

// Cleaning drops a trailing slash, so that Live can compare the folder with "/" exactly.
SystemRoot::SystemRoot(QString folder, ProcessIdentity identity)
    : folder(QDir::cleanPath(folder)), identity(std::move(identity)) {}

bool SystemRoot::Live() const {
    return folder == QLatin1String("/");
}

QString SystemRoot::File(const QString& systemPath) const {
    // With the root /tmp/r, /dev/ttyUSB0 becomes /tmp/r/dev/ttyUSB0.
    return Live() ? systemPath : QDir::cleanPath(folder + QLatin1Char('/') + systemPath);
}

bool SystemRoot::Exists(const QString& systemPath) const {
    return QFileInfo::exists(File(systemPath));
}

// Unreadable and empty files both give an empty text; anything past 1 MiB is cut off.
QString SystemRoot::ReadAll(const QString& systemPath) const {
    QFile file(File(systemPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // sysfs and procfs files report no size; read what comes.
    return QString::fromUtf8(file.read(1 << 20));
}

QString SystemRoot::ReadLine(const QString& systemPath) const {
    return ReadAll(systemPath).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString SystemRoot::LinkTarget(const QString& systemPath) const {
    // A target written as absolute names the system's path, not one inside the root.
    const QByteArray raw = QFile::encodeName(File(systemPath));
    char buffer[4096];
    // readlink adds no terminator, so the length it returns delimits the target.
    const ssize_t n = ::readlink(raw.constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    const QString written = QFile::decodeName(QByteArray(buffer, static_cast<int>(n)));
    if (written.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(written);
    // Built from the system path, not from File(), so the root does not leak into the result:
    // "../../ttyUSB0" in /dev/serial/by-id gives /dev/ttyUSB0.
    return QDir::cleanPath(QFileInfo(systemPath).path() + QLatin1Char('/') + written);
}

// QDir::System is needed to list device nodes and broken links; names starting with a dot are left
// out.
QStringList SystemRoot::Entries(const QString& systemFolder) const {
    return QDir(File(systemFolder))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Tells an unreadable folder from an empty one, which Entries reports alike.
bool SystemRoot::CanList(const QString& systemFolder) const {
    return QFileInfo(File(systemFolder)).isReadable();
}

// The first matching line of the file wins over the C library.
std::optional<GroupEntry> SystemRoot::Group(gid_t gid) const {
    for (const QStringList& fields : accountLines(ReadAll(QStringLiteral("/etc/group"))))
        if (auto entry = groupFrom(fields); entry && entry->Gid == gid)
            return entry;
    // Groups from a directory service are not in the file.
    return Live() ? groupFrom(::getgrgid(gid)) : std::nullopt;
}

std::optional<GroupEntry> SystemRoot::Group(const QString& name) const {
    for (const QStringList& fields : accountLines(ReadAll(QStringLiteral("/etc/group"))))
        if (auto entry = groupFrom(fields); entry && entry->Name == name)
            return entry;
    return Live() ? groupFrom(::getgrnam(name.toLocal8Bit().constData())) : std::nullopt;
}

std::optional<UserEntry> SystemRoot::User(uid_t uid) const {
    for (const QStringList& fields : accountLines(ReadAll(QStringLiteral("/etc/passwd")))) {
        bool uidOk = false;
        bool gidOk = false;
        // A line too short is passed over; indexing fields 2 and 3 requires at least four.
        if (fields.size() < 4)
            continue;
        const uint found = fields[2].toUInt(&uidOk);
        const uint gid = fields[3].toUInt(&gidOk);
        if (uidOk && gidOk && found == uid)
            return UserEntry{fields[0], found, gid};
    }
    if (!Live())
        return std::nullopt;
    const passwd* found = ::getpwuid(uid);
    if (!found)
        return std::nullopt;
    return UserEntry{QString::fromLocal8Bit(found->pw_name), found->pw_uid, found->pw_gid};
}
