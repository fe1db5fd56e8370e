/*
 * Gathers what /proc, /sys, udev's data and /dev show about a serial port and turns it into
 * verdicts with a text for the user. Building an Inspection does the scanning and fills its
 * fields; its const check methods then judge those fields and can run in any order. DiagnosePort
 * returns the checks as a list and DiagnosisReport as lines. OpeningFailureHint starts from an
 * error code instead, asks only the checks that fit it and returns the first one that found a
 * problem; WithHint attaches that text to a failed opening.
 */
#include "PortDiagnosis.h"

#include "PortCatalog.h"
#include "PortTexts.h"
#include "SystemError.h"
#include "TComPort.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Verdict = PortCheck::Verdict;

// One numbered entry of /proc. scanProcesses fills Pid and Name only; the other fields get their
// values in the copies that findHolders puts into holders, since reading them for every process
// would cost far more.
struct Process {
    // Kept as text because it goes back into /proc paths and is compared with this program's own
    // number.
    QString Pid;
    // The kernel's name, cut at 15 characters: enough to know ModemManager.
    QString Name;
    // The whole name of the program, read only for a process that holds the port.
    QString Program;
    // It holds the port's lock, as a program that takes the port for itself alone does.
    bool Exclusive = false;
    // The systemd unit of the recorder's service that runs it, if it is one.
    QString Unit;
};

// USB serial chips that brltty's udev rules claim for braille displays.
constexpr const char* brlttyClaims[] = {"1a86:7523", "10c4:ea60"};

// One of these is enough to count as installed. Both the /usr and the older paths are listed
// because /bin and /lib are not links into /usr on every system.
constexpr const char* brlttyFiles[] = {"/usr/bin/brltty", "/bin/brltty",
                                       "/usr/lib/udev/rules.d/85-brltty.rules",
                                       "/lib/udev/rules.d/85-brltty.rules"};

QString listed(const QStringList& items) {
    return items.join(QStringLiteral(", "));
}

QString text(PortText which) {
    return PortTextOf(which);
}

// Changes the first character only, so names later in the sentence keep their case. The test for
// empty is needed because sentence[0] must not be written in an empty string.
QString capitalised(QString sentence) {
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    return sentence;
}

QString busyText(const QString& who = text(PortText::OtherProgram)) {
    return text(PortText::BusyBy).arg(who);
}

// What the system shows about one port, gathered once for all the checks.
class Inspection {
public:
    // The order matters: findHolders comes last because it walks the list made by scanProcesses
    // and compares with path and kernelPath. A blank name stops after the scans that concern every
    // port, leaving path empty and exists false. The SystemRoot is kept by reference and must
    // outlive this object.
    Inspection(const QString& portName, const SystemRoot& root)
        : root(root), catalog(root), named(!portName.trimmed().isEmpty()) {
        ports = catalog.Ports();
        scanProcesses();
        scanUsb();
        if (!named)
            return;
        path = TComPort::DevicePath(portName.trimmed());
        info = catalog.Describe(path);
        // The links in /proc/<pid>/fd name the node that was opened, not the symlink used to reach
        // it. A by-id name therefore has to be resolved here, or its holders would go unnoticed.
        const QString target = root.LinkTarget(path);
        kernelPath = target.isEmpty() ? path : target;
        exists = root.Exists(path);
        const QString sysTty = QStringLiteral("/sys/class/tty/") + info.KernelName;
        chipless = root.ReadLine(sysTty + QStringLiteral("/type")) == QLatin1String("0");
        // udev files its data under the device number, which sysfs gives in the tty's "dev" file.
        // A missing file gives no properties, so the port counts as not ignored.
        mmIgnored = udevProperties(root.ReadLine(sysTty + QStringLiteral("/dev")))
                        .contains(QStringLiteral("ID_MM_DEVICE_IGNORE=1"));
        findHolders();
    }

    // An adapter with a by-id link appears twice in this list, once by each name, because Ports()
    // joins the stable and the kernel entries without merging them.
    PortCheck Present() const {
        QStringList labels;
        for (const PortInfo& port : ports)
            labels << port.Label();
        const QString name = text(PortText::CheckPresent);
        if (labels.isEmpty())
            return {name, Verdict::Warning, capitalised(text(PortText::NoPortPresent))};
        return {name, Verdict::Ok, listed(labels) + QLatin1Char('.')};
    }

    // A node in /dev is not proof enough: the kernel makes one for a UART slot with no chip, hence
    // the second condition. When the port is unusable, the text goes on to offer the ports that
    // are there.
    PortCheck Existence() const {
        const QString name = text(PortText::CheckPort);
        if (exists && !chipless) {
            QString seen = text(PortText::PortExists).arg(path);
            if (const QString what = info.Description(); !what.isEmpty())
                seen += text(PortText::PortDescription).arg(what);
            if (!info.Driver.isEmpty())
                seen += text(PortText::PortDriver).arg(info.Driver);
            // The stable name is suggested only to someone who gave the kernel's name, which can
            // change when the adapter is plugged in again.
            const QString stable = catalog.StableNameOf(info.KernelName);
            if (!info.Stable && !stable.isEmpty())
                seen += text(PortText::PortStableName).arg(stable);
            return {name, Verdict::Ok, seen + QLatin1Char('.')};
        }
        QString seen = text(chipless ? PortText::PortWithoutChip : PortText::PortMissing).arg(path);
        // Each port once: an adapter by its stable name, with what it is.
        static const QRegularExpression usbName(QStringLiteral("^tty(USB|ACM)[0-9]+$"));
        // For a missing path, KernelName is simply its file name, so "ttyUSB3" still matches with
        // no such adapter present. A USB name that is gone often means the adapter came back under
        // another number, so the by-id names are then offered first.
        const bool usbNumber = usbName.match(info.KernelName).hasMatch();
        QStringList stable;
        QStringList others;
        QStringList aliased;
        for (const PortInfo& port : ports)
            if (port.Stable) {
                stable << port.Label();
                aliased << port.KernelName;
            }
        // Leaves out kernel names already covered by a stable one: with a by-id link to ttyUSB0
        // and a built-in ttyS0, only ttyS0 goes into others.
        for (const PortInfo& port : ports)
            if (!port.Stable && !aliased.contains(port.KernelName))
                others << port.Path;
        // With no separate sentence for the stable adapters, they lead the common list. Asking for
        // ttyS9 with one adapter and ttyS0 present lists the adapter, then ttyS0, as PresentPorts.
        if (!usbNumber || stable.isEmpty())
            others = stable + others;
        if (usbNumber && stable.size() == 1)
            seen += text(PortText::OneStableAdapter).arg(stable.front());
        else if (usbNumber && !stable.isEmpty())
            seen += text(PortText::StableAdapters).arg(listed(stable));
        // Says that no port is present only when neither list has anything to offer. A USB name
        // with stable adapters and no others needs no further sentence.
        if (others.isEmpty() && (!usbNumber || stable.isEmpty()))
            seen += text(PortText::NoPortPresent);
        else if (!others.isEmpty())
            seen +=
                text(usbNumber && !stable.isEmpty() ? PortText::OtherPorts : PortText::PresentPorts)
                    .arg(listed(others));
        return {name, Verdict::Problem, seen};
    }

    // Works out from the node's owner, group and mode whether this account may read and write it,
    // then tells apart three refusals, each with its own remedy. A node that is missing or cannot
    // be examined is left to the Existence check and reported as not applicable.
    PortCheck Access() const {
        const QString name = text(PortText::CheckAccess);
        struct stat node {};
        if (!exists || ::stat(QFile::encodeName(root.File(path)).constData(), &node) < 0)
            return {name, Verdict::Ok, text(PortText::NotApplicable)};
        const ProcessIdentity& who = root.Identity();
        const auto owner = root.User(node.st_uid);
        const auto group = root.Group(node.st_gid);
        const QString groupName = group ? group->Name : QString::number(node.st_gid);
        const auto user = root.User(who.Uid);
        const QString userName = user ? user->Name : QStringLiteral("$USER");
        const mode_t mode = node.st_mode;
        // As in the kernel, the first class that matches decides alone, and both read and write
        // are required. With mode 0660, an account that is neither owner nor in the group gets
        // mode & 0006 = 0 and is refused; an owner with mode 0460 is refused whatever the group
        // bits say. Root is not bound by the bits.
        const bool allowed = who.Uid == 0                ? true
                             : who.Uid == node.st_uid    ? (mode & 0600) == 0600
                             : who.HasGroup(node.st_gid) ? (mode & 0060) == 0060
                                                         : (mode & 0006) == 0006;
        if (allowed)
            return {name, Verdict::Ok, text(PortText::AccessAllowed).arg(userName, groupName)};
        // Must come before the advice about groups: when the group itself lacks read and write,
        // joining it would change nothing. The mode is shown in octal, such as 600.
        if ((mode & 0060) != 0060)
            return {name, Verdict::Problem,
                    text(PortText::AccessOwnerOnly)
                        .arg(path, QString::number(mode & 0777, 8),
                             owner ? owner->Name : QString::number(node.st_uid))};
        // The account database already grants the group, yet this process does not have it: groups
        // are taken at login, so the session predates the change. The primary group is tested
        // apart because a group's member list usually leaves it out.
        const bool member =
            (group && group->Members.contains(userName)) || (user && user->Gid == node.st_gid);
        if (member)
            return {name, Verdict::Problem,
                    text(PortText::AccessSessionTooOld).arg(userName, groupName)};
        return {name, Verdict::Problem,
                text(PortText::AccessJoinGroup).arg(path, groupName, userName)};
    }

    // A problem takes both signs, brltty installed and a known adapter without a tty. Either one
    // alone is reported as Ok.
    PortCheck Brltty() const {
        const QString name = text(PortText::CheckBrltty);
        bool installed = false;
        for (const char* file : brlttyFiles)
            installed = installed || root.Exists(QString::fromLatin1(file));
        if (!installed)
            return {name, Verdict::Ok, text(PortText::BrlttyAbsent)};
        if (claimed.isEmpty())
            return {name, Verdict::Ok, text(PortText::BrlttyIdle)};
        return {name, Verdict::Problem, text(PortText::BrlttyClaims).arg(listed(claimed))};
    }

    // The strongest evidence goes first: holding the port is a problem even if a udev rule tells
    // ModemManager to ignore it. Running without holding is only a warning, and that is also the
    // answer when no port was named.
    PortCheck ModemManager() const {
        const QString name = text(PortText::CheckModemManager);
        if (!mmRunning())
            return {name, Verdict::Ok, text(PortText::ModemManagerStopped)};
        const bool holding = std::any_of(holders.begin(), holders.end(), [](const Process& holder) {
            return holder.Name == QLatin1String("ModemManager");
        });
        if (holding)
            return {name, Verdict::Problem, text(PortText::ModemManagerHolds).arg(mmLeave())};
        if (named && exists && mmIgnored)
            return {name, Verdict::Ok, text(PortText::ModemManagerIgnores)};
        return {name, Verdict::Warning, text(PortText::ModemManagerMayProbe).arg(mmLeave())};
    }

    // A busy port whose holder this account cannot see: ModemManager runs as root.
    QString UnseenHolder() const {
        // Held by this program itself: nobody else to look for.
        const bool hidden = unreadable > 0 && !selfHolds;
        // Any process whose descriptors could not be listed may be the holder. If ModemManager is
        // running too, it is named as the probable one, with the way to keep it off the port.
        if (mmRunning() && hidden)
            return text(PortText::BusyProbablyModemManager).arg(mmLeave());
        QString said = busyText();
        if (hidden)
            said += text(PortText::FuserNames).arg(kernelPath);
        return said;
    }

    // Names the processes found with the port open. Finding none gives Ok, but the text then
    // mentions how many processes could not be looked into, since one of them may hold it.
    PortCheck Occupation() const {
        const QString name = text(PortText::CheckOccupation);
        const QString unseen = unreadable > 0
                                   ? text(PortText::UnseenHolders).arg(unreadable).arg(kernelPath)
                                   : QString();
        if (!exists)
            return {name, Verdict::Ok, text(PortText::NotApplicable)};
        if (holders.isEmpty())
            return {name, Verdict::Ok, text(PortText::NoHolder).arg(unseen)};
        // Those that hold the port's lock keep it from opening; the others only have it open,
        // which matters only when nobody holds the lock (a bridge that set the exclusive flag).
        QStringList locking;
        QStringList open;
        for (const Process& holder : holders)
            (holder.Exclusive ? locking : open)
                << text(PortText::HolderProcess).arg(holder.Program, holder.Pid);
        // If A holds the lock and B merely has the port open, A is blamed and B goes into the
        // AlsoOpenBy sentence. If neither holds a lock, both are blamed and that sentence is
        // skipped.
        const QStringList& blocking = locking.isEmpty() ? open : locking;
        QString said = text(blocking.size() > 1 ? PortText::BusyByMany : PortText::BusyBy)
                           .arg(listed(blocking));
        if (!locking.isEmpty() && !open.isEmpty())
            said += text(PortText::AlsoOpenBy).arg(listed(open));
        // A holder run by the recorder's service gets a sentence with its unit, because the unit
        // is what must be stopped: systemd may restart a process that is merely killed.
        for (const Process& holder : holders)
            if (!holder.Unit.isEmpty())
                said += text(PortText::HeldByService)
                            .arg(text(PortText::HolderProcess).arg(holder.Program, holder.Pid),
                                 holder.Unit);
        return {name, Verdict::Problem, said};
    }

    bool Named() const { return named; }
    int Unreadable() const { return unreadable; }

private:
    bool mmRunning() const {
        return std::any_of(processes.begin(), processes.end(), [](const Process& process) {
            return process.Name == QLatin1String("ModemManager");
        });
    }

    // The udev rule matches on USB vendor and product ids, so a port without them, such as a
    // built-in UART, gets only the advice to stop the service.
    QString mmLeave() const {
        const QString rule =
            info.VendorId.isEmpty()
                ? QString()
                : text(PortText::ModemManagerRule).arg(info.VendorId, info.ProductId);
        return rule + text(PortText::ModemManagerStop);
    }

    // For "188:0" this reads /run/udev/data/c188:0, where "c" stands for a character device.
    // Property lines lose their "E:" prefix, so a caller can look for a whole "KEY=value" entry.
    QStringList udevProperties(const QString& majorMinor) const {
        if (majorMinor.isEmpty())
            return {};
        return root.ReadAll(QStringLiteral("/run/udev/data/c") + majorMinor)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .replaceInStrings(QRegularExpression(QStringLiteral("^E:")), QString());
    }

    // Only the all-digit entries of /proc are processes. One that ends during the scan may be left
    // with an empty name, which matches nothing later.
    void scanProcesses() {
        static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
        for (const QString& pid : root.Entries(QStringLiteral("/proc")))
            if (number.match(pid).hasMatch())
                processes.push_back(
                    {pid, root.ReadLine(QStringLiteral("/proc/%1/comm").arg(pid)), {}, false, {}});
    }

    // The program's file name, which the kernel's name cuts at 15 characters: from the
    // executable where this account may read it, else from the command line as started.
    QString programName(const Process& process) const {
        // The exe link can be read only with enough rights over the process, while the command
        // line is normally open to all, hence the order.
        const QString proc = QStringLiteral("/proc/") + process.Pid;
        QString program = root.LinkTarget(proc + QStringLiteral("/exe"));
        // A program replaced on disk since it started.
        program.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
        // Arguments in cmdline are separated by NUL characters, so the first section is the
        // program as it was started.
        if (program.isEmpty())
            program = root.ReadAll(proc + QStringLiteral("/cmdline")).section(QChar(u'\0'), 0, 0);
        // Keeps what follows the last slash: "/usr/bin/tool" becomes "tool", and a name without a
        // slash stays whole. The kernel's short name is the last resort.
        program = program.section(QLatin1Char('/'), -1);
        return program.isEmpty() ? process.Name : program;
    }

    // The recorder's unit a process runs in, from its control group: "korvanel-enregistreur"
    // or a room's "korvanel-enregistreur@salon".
    QString serviceUnit(const Process& process) const {
        // The ending lets the unit be the last part of the control group's path or have subgroups
        // below it. The first capture leaves out ".service".
        static const QRegularExpression unit(
            QStringLiteral("/(korvanel-enregistreur(@[^/]+)?)\\.service(/|$)"));
        const QRegularExpressionMatch match =
            unit.match(root.ReadAll(QStringLiteral("/proc/%1/cgroup").arg(process.Pid)));
        return match.hasMatch() ? match.captured(1) : QString();
    }

    // Looks through each process's open descriptors for the port. Needs processes, path and
    // kernelPath to be set, and fills holders, unreadable and selfHolds.
    void findHolders() {
        // Another port of this program holds it: nobody else to name.
        const QString self = root.Live() ? QString::number(::getpid()) : QString();
        // When the root is not the live system, self is empty and equals no pid, so a process
        // there that happens to have this program's number is still listed.
        for (const Process& process : processes) {
            const QString fds = QStringLiteral("/proc/%1/fd").arg(process.Pid);
            if (!root.CanList(fds)) {
                // A process that ended since /proc was listed hides nothing.
                if (root.Exists(QStringLiteral("/proc/") + process.Pid))
                    ++unreadable;
                continue;
            }
            for (const QString& fd : root.Entries(fds)) {
                const QString target = root.LinkTarget(fds + QLatin1Char('/') + fd);
                if (target == kernelPath || target == path) {
                    if (process.Pid == self) {
                        selfHolds = true;
                    } else {
                        holders.push_back(process);
                        // The reference stays valid because nothing is added to holders before its
                        // last use. The details are read only now, for a process known to hold the
                        // port.
                        Process& holder = holders.back();
                        holder.Program = programName(process);
                        // The kernel lists the locks held through a descriptor in its fdinfo;
                        // FLOCK marks one taken with flock().
                        holder.Exclusive =
                            root.ReadAll(QStringLiteral("/proc/%1/fdinfo/%2").arg(process.Pid, fd))
                                .contains(QStringLiteral("FLOCK"));
                        holder.Unit = serviceUnit(process);
                    }
                    // One match is enough, so a process with several descriptors on the port is
                    // listed once.
                    break;
                }
            }
        }
    }

    // Adapters of the chips brltty takes that have no tty under any of their interfaces.
    void scanUsb() {
        const QString devices = QStringLiteral("/sys/bus/usb/devices");
        for (const QString& device : root.Entries(devices)) {
            // Names with a colon are interfaces, such as "1-2:1.0" of device "1-2"; they are
            // visited below through their device.
            if (device.contains(QLatin1Char(':')))
                continue;
            const QString folder = devices + QLatin1Char('/') + device;
            const QString id = root.ReadLine(folder + QStringLiteral("/idVendor")) +
                               QLatin1Char(':') +
                               root.ReadLine(folder + QStringLiteral("/idProduct"));
            // The comparison is case-sensitive, which suits sysfs: it writes the ids in lower-case
            // hex, as brlttyClaims does.
            if (std::none_of(std::begin(brlttyClaims), std::end(brlttyClaims),
                             [&](const char* claim) { return id == QLatin1String(claim); }))
                continue;
            bool hasTty = false;
            for (const QString& part : root.Entries(folder)) {
                // The colon in the prefix matters: for "1-2" it accepts "1-2:1.0" but not "1-2.1",
                // a device plugged into that hub.
                if (!part.startsWith(device + QLatin1Char(':')))
                    continue;
                // Matches both layouts: a USB serial driver puts "ttyUSB0" straight under the
                // interface, while an ACM device has a folder named "tty".
                for (const QString& child : root.Entries(folder + QLatin1Char('/') + part))
                    hasTty = hasTty || child.startsWith(QStringLiteral("tty"));
            }
            if (hasTty)
                continue;
            const QString product = root.ReadLine(folder + QStringLiteral("/product"));
            claimed << (product.isEmpty() ? id : QStringLiteral("%1 (%2)").arg(id, product));
        }
    }

    // Not a copy: the caller's SystemRoot has to live as long as the inspection.
    const SystemRoot& root;
    PortCatalog catalog;
    bool named;
    QList<PortInfo> ports;
    QList<Process> processes;
    QList<Process> holders;
    // Ready for display, such as "1a86:7523 (USB Serial)", or the ids alone when the device gives
    // no product name.
    QStringList claimed;
    // Processes still alive whose descriptors this account may not list. Above zero, an empty
    // holders list does not prove the port free.
    int unreadable = 0;
    QString path;
    QString kernelPath;
    PortInfo info;
    bool exists = false;
    bool chipless = false;
    bool mmIgnored = false;
    // Set when this very program has the port open. It is kept out of holders, and UnseenHolder
    // then stops suspecting others.
    bool selfHolds = false;
};

QString verdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok:
        return text(PortText::VerdictOk);
    case Verdict::Warning:
        return text(PortText::VerdictWarning);
    case Verdict::Problem:
        break;
    }
    // Problem is returned after the switch, which has no default, so that a compiler can warn when
    // a new verdict is left out.
    return text(PortText::VerdictProblem);
}

} // namespace

QString PortCheck::Line() const {
    // The three texts are filled in by one call, so a "%1" inside a name or a text is not taken
    // for a place to fill.
    return text(PortText::CheckLine).arg(Name, verdictWord(Outcome), Text);
}

QList<PortCheck> DiagnosePort(const QString& portName, const SystemRoot& root) {
    const Inspection seen(portName, root);
    // Without a name, the checks on existence, access and occupation would have only an empty path
    // to judge, so they are left out.
    if (!seen.Named())
        return {seen.Present(), seen.Brltty(), seen.ModemManager()};
    return {seen.Present(), seen.Existence(),    seen.Access(),
            seen.Brltty(),  seen.ModemManager(), seen.Occupation()};
}

QStringList DiagnosisReport(const QString& portName, const SystemRoot& root) {
    QStringList lines;
    for (const PortCheck& check : DiagnosePort(portName, root))
        lines << check.Line();
    return lines;
}

// A known cause is answered before the costly scan. Otherwise one Inspection serves all the
// checks, and the error's kind decides which are asked and in what order.
QString OpeningFailureHint(const QString& portName, int errorCode, OpenCause cause,
                           const SystemRoot& root) {
    // What the port saw settles it; nothing in the system would say more.
    switch (cause) {
    case OpenCause::StaleExclusiveFlag:
        return text(PortText::StaleExclusiveFlag);
    case OpenCause::NulInName:
        return text(PortText::NulInName);
    case OpenCause::Unknown:
        break;
    }
    const Inspection seen(portName, root);
    // Only a Problem counts as an explanation. A Warning gives an empty text, so for a busy port a
    // ModemManager that runs without being seen to hold it lets the search go on to Occupation.
    const auto problem = [](const PortCheck& check) {
        return check.Outcome == Verdict::Problem ? check.Text : QString();
    };
    switch (ClassifySystemError(errorCode)) {
    case SystemErrorKind::Permission:
        if (const QString said = problem(seen.Access()); !said.isEmpty())
            return said;
        // Reached when the node's mode would allow this account, so the refusal has another origin
        // and only the general text fits.
        return text(PortText::AccessRefused);
    case SystemErrorKind::NotFound:
        // The port of an adapter brltty took is gone: that is the cause, not a wrong name.
        if (const QString said = problem(seen.Brltty()); !said.isEmpty())
            return said;
        return problem(seen.Existence());
    case SystemErrorKind::Busy:
        // Asked before Occupation, which would also name ModemManager as a holder but without
        // saying how to keep it away.
        if (const QString said = problem(seen.ModemManager()); !said.isEmpty())
            return said;
        if (const QString said = problem(seen.Occupation()); !said.isEmpty())
            return said;
        // The port is busy but no other process was seen holding it.
        return seen.UnseenHolder();
    case SystemErrorKind::Resource:
        return {};
    case SystemErrorKind::Other:
        break;
    }
    // A UART slot without a chip opens with an I/O error.
    return errorCode == EIO ? problem(seen.Existence()) : QString();
}

EComPort WithHint(const EComPort& failure, const QString& portName, const SystemRoot& root) {
    // Opening() has a cause only for a failure to open. Testing it first makes the dereference
    // below valid and spares other failures the scan.
    if (!failure.Opening())
        return failure;
    return failure.WithHint(
        OpeningFailureHint(portName, failure.ErrorCode(), *failure.Opening(), root).toStdString());
}
