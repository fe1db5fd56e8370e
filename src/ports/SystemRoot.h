#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <sys/types.h>

// Who this process runs as. The groups are those the kernel gave the process at login, which
// may predate a change to /etc/group.
struct ProcessIdentity {
    uid_t Uid = 0;
    gid_t Gid = 0;
    QList<gid_t> Groups;

    static ProcessIdentity Current();
    bool HasGroup(gid_t group) const { return Gid == group || Groups.contains(group); }
};

// A group or account as /etc/group and /etc/passwd describe it.
struct GroupEntry {
    QString Name;
    gid_t Gid = 0;
    QStringList Members;
};
struct UserEntry {
    QString Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
};

// Where /dev, /sys, /proc, /run, /etc and /usr are read from: "/" on a running system, a
// folder of look-alikes in tests. The identity is the one whose rights are judged.
class SystemRoot {
public:
    explicit SystemRoot(QString folder = QStringLiteral("/"),
                        ProcessIdentity identity = ProcessIdentity::Current());

    // The file standing for a system path such as "/dev/ttyUSB0".
    QString File(const QString& systemPath) const;
    const ProcessIdentity& Identity() const { return identity; }
    // The running system rather than a folder of look-alikes.
    bool Live() const;
    bool Exists(const QString& systemPath) const;
    // First line of a small file, trimmed; empty when it cannot be read.
    QString ReadLine(const QString& systemPath) const;
    QString ReadAll(const QString& systemPath) const;
    // Where a symlink points, as a system path (a relative target is taken from the link's
    // folder); empty when systemPath is no symlink.
    QString LinkTarget(const QString& systemPath) const;
    // Names in a folder, sorted; empty when it cannot be listed.
    QStringList Entries(const QString& systemFolder) const;
    bool CanList(const QString& systemFolder) const;

    std::optional<GroupEntry> Group(gid_t gid) const;
    std::optional<GroupEntry> Group(const QString& name) const;
    std::optional<UserEntry> User(uid_t uid) const;

private:
    QString folder;
    ProcessIdentity identity;
};
