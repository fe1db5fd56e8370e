#pragma once

#include "SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// Failures show texts, not their bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// A folder that looks like /dev, /sys, /proc, /run and /etc of a machine with serial ports.
// Nodes are plain files owned by whoever runs the test; their group is NodeGroup.
class FakeSystem {
public:
    FakeSystem() {
        if (!folder.isValid())
            throw std::runtime_error("no temporary folder");
        Write("/etc/passwd", QStringLiteral("root:x:0:0::/root:/bin/sh\n"
                                            "alice:x:%1:%1::/home/alice:/bin/sh\n")
                                 .arg(AliceUid));
        Folder("/dev");
        Folder("/proc");
        Folder("/sys/class/tty");
    }

    static constexpr uid_t AliceUid = 4321;
    const gid_t NodeGroup = ::getegid();

    QString Root() const { return folder.path(); }
    QString File(const QString& systemPath) const { return folder.path() + systemPath; }

    // Alice, as a running process sees her: in the groups given.
    SystemRoot AsAlice(QList<gid_t> groups) const {
        return SystemRoot(Root(), ProcessIdentity{AliceUid, AliceUid, std::move(groups)});
    }

    void Folder(const QString& systemPath) const { QDir().mkpath(File(systemPath)); }

    void Write(const QString& systemPath, const QString& text) const {
        Folder(QFileInfo(systemPath).path());
        QFile out(File(systemPath));
        if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0)
            throw std::runtime_error("cannot write " + systemPath.toStdString());
    }

    void Link(const QString& systemPath, const QString& target) const {
        Folder(QFileInfo(systemPath).path());
        QFile::remove(File(systemPath));
        if (::symlink(QFile::encodeName(target).constData(),
                      QFile::encodeName(File(systemPath)).constData()) < 0)
            throw std::runtime_error("cannot link " + systemPath.toStdString());
    }

    // /dev/NAME, readable and writable by its owner and NodeGroup only.
    void Node(const QString& name) const {
        Write(QStringLiteral("/dev/") + name, {});
        ::chmod(QFile::encodeName(File(QStringLiteral("/dev/") + name)).constData(), 0660);
    }

    void Groups(const QString& lines) const { Write("/etc/group", lines); }

    // A USB adapter on bus port usbPort, its tty, and its by-id name when byId is given.
    void UsbAdapter(const QString& usbPort, const QString& tty, const QString& driver,
                    const QString& vendorId, const QString& productId, const QString& manufacturer,
                    const QString& product, const QString& byId = {}) const {
        const QString usb = QStringLiteral("/sys/devices/pci0000:00/usb1/") + usbPort;
        Write(usb + "/idVendor", vendorId + "\n");
        Write(usb + "/idProduct", productId + "\n");
        Write(usb + "/manufacturer", manufacturer + "\n");
        Write(usb + "/product", product + "\n");
        Link("/sys/bus/usb/devices/" + usbPort, "../../../devices/pci0000:00/usb1/" + usbPort);
        if (tty.isEmpty())
            return;
        // usb-serial drivers put the port below the interface, cdc_acm is the interface.
        const bool acm = driver == QLatin1String("cdc_acm");
        const QString interface = usb + "/" + usbPort + ":1.0";
        const QString port = acm ? interface : interface + "/" + tty;
        Folder(port + "/tty/" + tty);
        Link(port + "/driver", "/sys/bus/usb-serial/drivers/" + driver);
        KernelTty(tty, "../../.." + port.mid(4), acm ? "166:0" : "188:0");
        Node(tty);
        if (!byId.isEmpty())
            Link("/dev/serial/by-id/" + byId, "../../" + tty);
    }

    // /sys/class/tty/NAME with its device link, "../../../devices/...".
    void KernelTty(const QString& name, const QString& device, const QString& majorMinor,
                   const QString& uartType = {}) const {
        const QString tty = "/sys/class/tty/" + name;
        Folder(tty);
        // The device folder exists, as in sysfs.
        Folder("/sys" + device.mid(QStringLiteral("../../..").size()));
        Link(tty + "/device", device);
        Write(tty + "/dev", majorMinor + "\n");
        if (!uartType.isEmpty())
            Write(tty + "/type", uartType + "\n");
    }

    // A process with the given descriptors open, each a device path.
    // Unreadable: the descriptors of another account's process cannot be listed.
    void Process(int pid, const QString& name, const QStringList& open,
                 bool readable = true) const {
        const QString proc = QStringLiteral("/proc/%1").arg(pid);
        Write(proc + "/comm", name + "\n");
        if (!readable) {
            Link(proc + "/fd", proc + "/unreadable");
            return;
        }
        Folder(proc + "/fd");
        Link(proc + "/fd/0", "/dev/null");
        for (int fd = 0; fd < open.size(); ++fd)
            Link(proc + QStringLiteral("/fd/%1").arg(fd + 3), open[fd]);
    }

private:
    QTemporaryDir folder;
};
