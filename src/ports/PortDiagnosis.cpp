#include "PortDiagnosis.h"

#include "PortCatalog.h"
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

struct Process {
    QString Pid;
    QString Name;
};

// USB serial chips that brltty's udev rules claim for braille displays.
constexpr const char* brlttyClaims[] = {"1a86:7523", "10c4:ea60"};

constexpr const char* brlttyFiles[] = {"/usr/bin/brltty", "/bin/brltty",
                                       "/usr/lib/udev/rules.d/85-brltty.rules",
                                       "/lib/udev/rules.d/85-brltty.rules"};

QString listed(const QStringList& items) {
    return items.join(QStringLiteral(", "));
}

// What the system shows about one port, gathered once for all the checks.
class Inspection {
public:
    Inspection(const QString& portName, const SystemRoot& root)
        : root(root), catalog(root), named(!portName.trimmed().isEmpty()) {
        ports = catalog.Ports();
        scanProcesses();
        scanUsb();
        if (!named)
            return;
        path = TComPort::DevicePath(portName.trimmed());
        info = catalog.Describe(path);
        const QString target = root.LinkTarget(path);
        kernelPath = target.isEmpty() ? path : target;
        exists = root.Exists(path);
        const QString sysTty = QStringLiteral("/sys/class/tty/") + info.KernelName;
        chipless = root.ReadLine(sysTty + QStringLiteral("/type")) == QLatin1String("0");
        mmIgnored = udevProperties(root.ReadLine(sysTty + QStringLiteral("/dev")))
                        .contains(QStringLiteral("ID_MM_DEVICE_IGNORE=1"));
        findHolders();
    }

    PortCheck Present() const {
        QStringList labels;
        for (const PortInfo& port : ports)
            labels << port.Label();
        if (labels.isEmpty())
            return {QStringLiteral("Ports présents"), Verdict::Warning,
                    QStringLiteral("Aucun port série n'est présent : branchez l'adaptateur.")};
        return {QStringLiteral("Ports présents"), Verdict::Ok, listed(labels) + QLatin1Char('.')};
    }

    PortCheck Existence() const {
        const QString name = QStringLiteral("Port");
        if (exists && !chipless) {
            QString text = QStringLiteral("%1 existe").arg(path);
            if (const QString what = info.Description(); !what.isEmpty())
                text += QStringLiteral(" (%1)").arg(what);
            if (!info.Driver.isEmpty())
                text += QStringLiteral(", pilote %1").arg(info.Driver);
            const QString stable = catalog.StableNameOf(info.KernelName);
            if (!info.Stable && !stable.isEmpty())
                text += QStringLiteral(" ; son nom stable, qui survit à un rebranchement : %1")
                            .arg(stable);
            return {name, Verdict::Ok, text + QLatin1Char('.')};
        }
        QString text = chipless
                           ? QStringLiteral("Le port %1 existe, mais aucun circuit série n'est "
                                            "derrière ; ")
                                 .arg(path)
                           : QStringLiteral("Le port %1 n'existe pas ; ").arg(path);
        // Each port once: an adapter by its stable name, with what it is.
        static const QRegularExpression usbName(QStringLiteral("^tty(USB|ACM)[0-9]+$"));
        const bool usbNumber = usbName.match(info.KernelName).hasMatch();
        QStringList stable;
        QStringList others;
        QStringList aliased;
        for (const PortInfo& port : ports)
            if (port.Stable) {
                stable << port.Label();
                aliased << port.KernelName;
            }
        for (const PortInfo& port : ports)
            if (!port.Stable && !aliased.contains(port.KernelName))
                others << port.Path;
        if (!usbNumber || stable.isEmpty())
            others = stable + others;
        if (usbNumber && stable.size() == 1)
            text += QStringLiteral("l'adaptateur USB présent a un nom stable, qui ne change pas "
                                   "d'un branchement à l'autre : %1.")
                        .arg(stable.front());
        else if (usbNumber && !stable.isEmpty())
            text += QStringLiteral("les adaptateurs USB présents ont des noms stables, qui ne "
                                   "changent pas d'un branchement à l'autre : %1.")
                        .arg(listed(stable));
        if (others.isEmpty() && (!usbNumber || stable.isEmpty()))
            text += QStringLiteral("aucun port série n'est présent : branchez l'adaptateur.");
        else if (!others.isEmpty())
            text += (usbNumber && !stable.isEmpty() ? QStringLiteral(" Autres ports : %1.")
                                                    : QStringLiteral("ports présents : %1."))
                        .arg(listed(others));
        return {name, Verdict::Problem, text};
    }

    PortCheck Access() const {
        const QString name = QStringLiteral("Droits");
        struct stat node {};
        if (!exists || ::stat(QFile::encodeName(root.File(path)).constData(), &node) < 0)
            return {name, Verdict::Ok, QStringLiteral("Sans objet : le port n'existe pas.")};
        const ProcessIdentity& who = root.Identity();
        const auto owner = root.User(node.st_uid);
        const auto group = root.Group(node.st_gid);
        const QString groupName = group ? group->Name : QString::number(node.st_gid);
        const auto user = root.User(who.Uid);
        const QString userName = user ? user->Name : QStringLiteral("$USER");
        const mode_t mode = node.st_mode;
        const bool allowed = who.Uid == 0                ? true
                             : who.Uid == node.st_uid    ? (mode & 0600) == 0600
                             : who.HasGroup(node.st_gid) ? (mode & 0060) == 0060
                                                         : (mode & 0006) == 0006;
        if (allowed)
            return {name, Verdict::Ok,
                    QStringLiteral("Lecture et écriture permises à %1 (groupe %2).")
                        .arg(userName, groupName)};
        if ((mode & 0060) != 0060)
            return {name, Verdict::Problem,
                    QStringLiteral("Accès refusé : les droits de %1 (%2) ne laissent ouvrir le "
                                   "port qu'à son propriétaire %3.")
                        .arg(path, QString::number(mode & 0777, 8),
                             owner ? owner->Name : QString::number(node.st_uid))};
        const bool member =
            (group && group->Members.contains(userName)) || (user && user->Gid == node.st_gid);
        if (member)
            return {name, Verdict::Problem,
                    QStringLiteral("Accès refusé : le compte %1 est bien dans le groupe %2, "
                                   "mais cette session a été ouverte avant ; fermez la session "
                                   "et rouvrez-la.")
                        .arg(userName, groupName)};
        return {name, Verdict::Problem,
                QStringLiteral("Accès refusé : %1 appartient au groupe %2 ; ajoutez-y votre "
                               "compte (sudo usermod -aG %2 %3), puis fermez la session et "
                               "rouvrez-la.")
                    .arg(path, groupName, userName)};
    }

    PortCheck Brltty() const {
        const QString name = QStringLiteral("brltty");
        bool installed = false;
        for (const char* file : brlttyFiles)
            installed = installed || root.Exists(QString::fromLatin1(file));
        if (!installed)
            return {name, Verdict::Ok, QStringLiteral("brltty n'est pas installé.")};
        if (claimed.isEmpty())
            return {name, Verdict::Ok,
                    QStringLiteral("brltty est installé mais ne retient aucun adaptateur série.")};
        return {name, Verdict::Problem,
                QStringLiteral("brltty (service des afficheurs braille) s'empare de "
                               "l'adaptateur %1 dès qu'il apparaît, et son port disparaît ; "
                               "arrêtez-le (sudo systemctl stop brltty-udev.service "
                               "brltty.service && sudo systemctl mask brltty-udev.service "
                               "brltty.service, ou sudo apt remove brltty), puis débranchez et "
                               "rebranchez l'adaptateur.")
                    .arg(listed(claimed))};
    }

    PortCheck ModemManager() const {
        const QString name = QStringLiteral("ModemManager");
        if (!mmRunning())
            return {name, Verdict::Ok, QStringLiteral("ModemManager ne tourne pas.")};
        bool holding = false;
        for (const Process& holder : holders)
            holding = holding || holder.Name == QLatin1String("ModemManager");
        if (holding)
            return {name, Verdict::Problem,
                    QStringLiteral("ModemManager occupe le port : il sonde les nouveaux ports "
                                   "avec des commandes de modem ; ") +
                        mmLeave()};
        if (named && exists && mmIgnored)
            return {name, Verdict::Ok, QStringLiteral("ModemManager tourne mais ignore ce port.")};
        return {name, Verdict::Warning,
                QStringLiteral("ModemManager tourne et peut sonder un port qui apparaît avec des "
                               "commandes de modem ; pour qu'il laisse ce port, ") +
                    mmLeave()};
    }

    // A busy port whose holder this account cannot see: ModemManager runs as root.
    QString UnseenHolder() const {
        // Held by this program itself: nobody else to look for.
        const bool hidden = unreadable > 0 && !selfHolds;
        if (mmRunning() && hidden)
            return QStringLiteral("Le port est déjà utilisé, sans doute par ModemManager, qui "
                                  "sonde les nouveaux ports avec des commandes de modem ; ") +
                   mmLeave();
        QString text = QStringLiteral("Le port est déjà utilisé par un autre programme : fermez "
                                      "ce programme, puis réessayez.");
        if (hidden)
            text += QStringLiteral(" sudo fuser -v %1 le nomme.").arg(kernelPath);
        return text;
    }

    PortCheck Occupation() const {
        const QString name = QStringLiteral("Occupation");
        const QString unseen =
            unreadable > 0 ? QStringLiteral(" parmi ceux qu'on peut voir (les descripteurs de %1 "
                                            "processus d'autres comptes sont illisibles : sudo "
                                            "fuser -v %2 nomme qui tient le port)")
                                 .arg(unreadable)
                                 .arg(kernelPath)
                           : QString();
        if (!exists)
            return {name, Verdict::Ok, QStringLiteral("Sans objet : le port n'existe pas.")};
        if (holders.isEmpty())
            return {name, Verdict::Ok,
                    QStringLiteral("Aucun programme n'a ouvert le port") + unseen +
                        QLatin1Char('.')};
        QStringList who;
        for (const Process& holder : holders)
            who << QStringLiteral("%1 (processus %2)").arg(holder.Name, holder.Pid);
        return {name, Verdict::Problem,
                QStringLiteral("Le port est déjà utilisé par %1 : fermez ce programme, puis "
                               "réessayez.")
                    .arg(listed(who))};
    }

    bool Named() const { return named; }
    int Unreadable() const { return unreadable; }

private:
    bool mmRunning() const {
        return std::any_of(processes.begin(), processes.end(), [](const Process& process) {
            return process.Name == QLatin1String("ModemManager");
        });
    }

    QString mmLeave() const {
        const QString rule =
            info.VendorId.isEmpty()
                ? QString()
                : QStringLiteral("faites-lui ignorer l'adaptateur par la règle udev "
                                 "ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\", "
                                 "ENV{ID_MM_DEVICE_IGNORE}=\"1\" dans "
                                 "/etc/udev/rules.d/99-korvanel.rules, ou ")
                      .arg(info.VendorId, info.ProductId);
        return rule + QStringLiteral("arrêtez-le (sudo systemctl disable --now ModemManager), "
                                     "puis rebranchez l'adaptateur.");
    }

    QStringList udevProperties(const QString& majorMinor) const {
        if (majorMinor.isEmpty())
            return {};
        return root.ReadAll(QStringLiteral("/run/udev/data/c") + majorMinor)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .replaceInStrings(QRegularExpression(QStringLiteral("^E:")), QString());
    }

    void scanProcesses() {
        static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
        for (const QString& pid : root.Entries(QStringLiteral("/proc")))
            if (number.match(pid).hasMatch())
                processes.push_back({pid, root.ReadLine(QStringLiteral("/proc/%1/comm").arg(pid))});
    }

    void findHolders() {
        // Another port of this program holds it: nobody else to name.
        const QString self = root.Live() ? QString::number(::getpid()) : QString();
        for (const Process& process : processes) {
            const QString fds = QStringLiteral("/proc/%1/fd").arg(process.Pid);
            if (!root.CanList(fds)) {
                ++unreadable;
                continue;
            }
            for (const QString& fd : root.Entries(fds)) {
                const QString target = root.LinkTarget(fds + QLatin1Char('/') + fd);
                if (target == kernelPath || target == path) {
                    if (process.Pid == self)
                        selfHolds = true;
                    else
                        holders.push_back(process);
                    break;
                }
            }
        }
    }

    // Adapters of the chips brltty takes that have no tty under any of their interfaces.
    void scanUsb() {
        const QString devices = QStringLiteral("/sys/bus/usb/devices");
        for (const QString& device : root.Entries(devices)) {
            if (device.contains(QLatin1Char(':')))
                continue;
            const QString folder = devices + QLatin1Char('/') + device;
            const QString id = root.ReadLine(folder + QStringLiteral("/idVendor")) +
                               QLatin1Char(':') +
                               root.ReadLine(folder + QStringLiteral("/idProduct"));
            if (std::none_of(std::begin(brlttyClaims), std::end(brlttyClaims),
                             [&](const char* claim) { return id == QLatin1String(claim); }))
                continue;
            bool hasTty = false;
            for (const QString& part : root.Entries(folder)) {
                if (!part.startsWith(device + QLatin1Char(':')))
                    continue;
                for (const QString& child : root.Entries(folder + QLatin1Char('/') + part))
                    hasTty = hasTty || child.startsWith(QStringLiteral("tty"));
            }
            if (hasTty)
                continue;
            const QString product = root.ReadLine(folder + QStringLiteral("/product"));
            claimed << (product.isEmpty() ? id : QStringLiteral("%1 (%2)").arg(id, product));
        }
    }

    const SystemRoot& root;
    PortCatalog catalog;
    bool named;
    QList<PortInfo> ports;
    QList<Process> processes;
    QList<Process> holders;
    QStringList claimed;
    int unreadable = 0;
    QString path;
    QString kernelPath;
    PortInfo info;
    bool exists = false;
    bool chipless = false;
    bool mmIgnored = false;
    bool selfHolds = false;
};

QString verdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok:
        return QStringLiteral("OK");
    case Verdict::Warning:
        return QStringLiteral("ATTENTION");
    case Verdict::Problem:
        break;
    }
    return QStringLiteral("PROBLÈME");
}

} // namespace

QString PortCheck::Line() const {
    return QStringLiteral("%1 : %2 — %3").arg(Name, verdictWord(Outcome), Text);
}

QList<PortCheck> DiagnosePort(const QString& portName, const SystemRoot& root) {
    const Inspection seen(portName, root);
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

QString OpeningFailureHint(const QString& portName, int errorCode, const SystemRoot& root) {
    const Inspection seen(portName, root);
    const auto problem = [](const PortCheck& check) {
        return check.Outcome == Verdict::Problem ? check.Text : QString();
    };
    switch (ClassifySystemError(errorCode)) {
    case SystemErrorKind::Permission:
        if (const QString text = problem(seen.Access()); !text.isEmpty())
            return text;
        return QStringLiteral("Accès refusé : le système refuse ce port à ce compte.");
    case SystemErrorKind::NotFound:
        // The port of an adapter brltty took is gone: that is the cause, not a wrong name.
        if (const QString text = problem(seen.Brltty()); !text.isEmpty())
            return text;
        return problem(seen.Existence());
    case SystemErrorKind::Busy:
        if (const QString text = problem(seen.ModemManager()); !text.isEmpty())
            return text;
        if (const QString text = problem(seen.Occupation()); !text.isEmpty())
            return text;
        return seen.UnseenHolder();
    case SystemErrorKind::Resource:
        return {};
    case SystemErrorKind::Other:
        break;
    }
    // A UART slot without a chip opens with an I/O error.
    return errorCode == EIO ? problem(seen.Existence()) : QString();
}
