#include "PortCatalog.h"

#include "EComPort.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>

namespace {

bool lessCaseless(const PortInfo& a, const PortInfo& b) {
    return QString::compare(a.Path, b.Path, Qt::CaseInsensitive) < 0;
}

// The sysfs folder of the USB device above a tty, which carries the maker and product.
QString usbDeviceFolder(const QString& deviceFile) {
    QDir folder(deviceFile);
    for (int up = 0; up < 4; ++up) {
        if (QFileInfo::exists(folder.filePath(QStringLiteral("idVendor"))))
            return folder.path();
        if (!folder.cdUp())
            break;
    }
    return {};
}

// The last part of where a symlink points: a driver's or a bus's name.
QString linkName(const QString& link) {
    return QFileInfo(QFile::symLinkTarget(link)).fileName();
}

QString readTrimmed(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.read(4096)).trimmed();
}

} // namespace

QString PortInfo::Description() const {
    QStringList parts;
    if (!Product.isEmpty())
        parts << Product;
    if (!Manufacturer.isEmpty() && Manufacturer != Product)
        parts << Manufacturer;
    return parts.join(QStringLiteral(", "));
}

QString PortInfo::Label() const {
    const QString description = Description();
    return description.isEmpty() ? Path
                                 : Path + QStringLiteral(" (") + description + QLatin1Char(')');
}

PortCatalog::PortCatalog(SystemRoot root) : root(std::move(root)) {}

QList<PortInfo> PortCatalog::Ports() const {
    return StablePorts() + KernelPorts();
}

PortSource PortCatalog::Source() const {
    PortSource source;
    source.List = [catalog = *this] {
        // An unreadable tty class would quietly list nothing; that is the failure to report.
        const QByteArray ttys =
            QFile::encodeName(catalog.root.File(QStringLiteral("/sys/class/tty")));
        const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(ttys.constData()), &::closedir);
        if (!folder)
            throw EComPort("Registry error", errno);
        QList<PortChoice> choices;
        for (const PortInfo& port : catalog.Ports())
            choices.push_back({port.Label(), port.Path});
        return choices;
    };
    // udev makes /dev/serial/by-id with the first adapter, after the node.
    for (const QString& folder :
         {QStringLiteral("/dev"), QStringLiteral("/dev/serial"), QString::fromLatin1(StableFolder)})
        source.Folders << root.File(folder);
    return source;
}

QList<PortInfo> PortCatalog::StablePorts() const {
    const QString folder = QString::fromLatin1(StableFolder);
    QList<PortInfo> ports;
    for (const QString& name : root.Entries(folder)) {
        PortInfo info = Describe(folder + QLatin1Char('/') + name);
        // udev leaves a link behind for a moment after the device has gone.
        if (!info.KernelName.isEmpty() && root.Exists(info.Path))
            ports << info;
    }
    std::sort(ports.begin(), ports.end(), lessCaseless);
    return ports;
}

QList<PortInfo> PortCatalog::KernelPorts() const {
    QList<PortInfo> ports;
    for (const QString& name : root.Entries(QStringLiteral("/sys/class/tty"))) {
        const QString tty = QStringLiteral("/sys/class/tty/") + name;
        // Virtual consoles and pseudo-terminals have no device behind them.
        if (!root.Exists(tty + QStringLiteral("/device")))
            continue;
        // The 8250 driver makes ttyS0 to ttyS31 whether a UART is there or not; type 0 is none.
        if (root.ReadLine(tty + QStringLiteral("/type")) == QLatin1String("0"))
            continue;
        if (!root.Exists(QStringLiteral("/dev/") + name))
            continue;
        ports << Describe(QStringLiteral("/dev/") + name);
    }
    std::sort(ports.begin(), ports.end(), lessCaseless);
    return ports;
}

PortInfo PortCatalog::Describe(const QString& devicePath) const {
    PortInfo info;
    info.Path = devicePath;
    const QString target = root.LinkTarget(devicePath);
    info.Stable = devicePath.startsWith(QString::fromLatin1(StableFolder) + QLatin1Char('/'));
    info.KernelName = QFileInfo(target.isEmpty() ? devicePath : target).fileName();
    describeKernel(info);
    return info;
}

QString PortCatalog::StableNameOf(const QString& kernelName) const {
    for (const PortInfo& info : StablePorts())
        if (info.KernelName == kernelName)
            return info.Path;
    return {};
}

void PortCatalog::describeKernel(PortInfo& info) const {
    const QString device =
        root.File(QStringLiteral("/sys/class/tty/") + info.KernelName + QStringLiteral("/device"));
    const QString deviceFolder = QFileInfo(device).canonicalFilePath();
    if (deviceFolder.isEmpty())
        return;
    // The serial core puts port devices of its own between a UART's tty and its controller.
    QString driverFolder = deviceFolder;
    for (int up = 0; up < 3 && linkName(driverFolder + QStringLiteral("/subsystem")) ==
                                   QLatin1String("serial-base");
         ++up)
        driverFolder = QFileInfo(driverFolder).path();
    info.Driver = linkName(driverFolder + QStringLiteral("/driver"));
    const QString usb = usbDeviceFolder(deviceFolder);
    if (usb.isEmpty())
        return;
    info.Manufacturer = readTrimmed(usb + QStringLiteral("/manufacturer"));
    info.Product = readTrimmed(usb + QStringLiteral("/product"));
    info.VendorId = readTrimmed(usb + QStringLiteral("/idVendor"));
    info.ProductId = readTrimmed(usb + QStringLiteral("/idProduct"));
}
