#pragma once

#include "PortSource.h"
#include "SystemRoot.h"

#include <QList>
#include <QString>

// What the system knows of one serial port.
struct PortInfo {
    // What to open: a stable /dev/serial/by-id name when there is one, else the kernel's.
    QString Path;
    // The kernel's name of the tty behind it, e.g. "ttyUSB0".
    QString KernelName;
    bool Stable = false;
    QString Driver;
    QString Manufacturer;
    QString Product;
    // Of the USB device, in hex as sysfs writes them; empty for other buses.
    QString VendorId;
    QString ProductId;

    // "FT232R USB UART, FTDI": the product, then its maker; empty when the system has neither.
    QString Description() const;
    // The path, followed by the description in parentheses when there is one.
    QString Label() const;
};

// The serial ports present, read from /dev/serial/by-id and /sys/class/tty.
class PortCatalog {
public:
    explicit PortCatalog(SystemRoot root = SystemRoot());

    // Stable names first, then kernel names; each group sorted without regard to case.
    QList<PortInfo> Ports() const;
    QList<PortInfo> StablePorts() const;
    // The kernel's ttys that stand for a serial line (not consoles, not a UART slot with no
    // chip behind it).
    QList<PortInfo> KernelPorts() const;
    // What is known of any device path, present or not; a symlink is followed once.
    PortInfo Describe(const QString& devicePath) const;
    // The by-id name of a kernel tty, empty when it has none.
    QString StableNameOf(const QString& kernelName) const;

    const SystemRoot& Root() const { return root; }

    // The "Setup" dialog's list: every port with what is known of it, and the folders where
    // ports come and go. The list throws EComPort "Registry error" when the system's ttys
    // cannot be listed.
    PortSource Source() const;

    static constexpr const char* StableFolder = "/dev/serial/by-id";

private:
    void describeKernel(PortInfo& info) const;

    SystemRoot root;
};
