#pragma once

#include "ComPortTypes.h"
#include "PortCatalog.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <functional>

class QComboBox;
class QFileSystemWatcher;
class QPushButton;
class QTimer;
class TComPort;

// The "Setup" dialog of a port. It hands back the six choices; the caller applies them on "OK".
class TComSetupDialog : public QDialog {
    Q_OBJECT
public:
    enum class Flow { Hardware, Software, None, Custom };

    struct Settings {
        // Empty: the port stays as it is.
        QString Port;
        TBaudRate BaudRate = br9600;
        TDataBits DataBits = dbEight;
        TStopBits StopBits = sbOneStopBit;
        TParityBits Parity = prNone;
        Flow FlowControl = Flow::None;
    };

    // Kernel device paths, in any order.
    using PortLister = std::function<QStringList()>;

    // listPorts is asked again whenever a port may have come or gone; catalog names the ports
    // and says where /dev is watched.
    TComSetupDialog(const Settings& current, PortLister listPorts,
                    PortCatalog catalog = PortCatalog(), QWidget* parent = nullptr);

    // What the port's settings show as choices, and the choices made into settings, in the
    // order port, baud rate, data bits, stop bits, parity, flow control.
    static Settings SettingsOf(const TComPort& port);
    static void Apply(const Settings& chosen, TComPort& port);

    // The choices as they stand; a typed port path is taken as typed.
    Settings Chosen() const;

    // The ports present, as device paths. Replaceable so that tests decide what is present.
    static PortLister ListPorts;
    // Throws EComPort "Registry error" when the system's list of ttys cannot be read.
    static QStringList SystemPorts();

    QComboBox* PortBox() const { return portBox; }
    QComboBox* BaudRateBox() const { return baudRateBox; }
    QComboBox* DataBitsBox() const { return dataBitsBox; }
    QComboBox* StopBitsBox() const { return stopBitsBox; }
    QComboBox* ParityBox() const { return parityBox; }
    QComboBox* FlowControlBox() const { return flowControlBox; }
    QPushButton* OkButton() const { return okButton; }
    QPushButton* CancelButton() const { return cancelButton; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct PortEntry {
        QString Label;
        QString Path;
        bool operator==(const PortEntry&) const = default;
    };

    QList<PortEntry> portEntries(const QStringList& kernelPorts) const;
    void fillPorts(const QList<PortEntry>& entries);
    void refreshPorts();
    void watchFolders();

    Settings initial;
    PortLister listPorts;
    PortCatalog catalog;
    QList<PortEntry> shownPorts;
    QFileSystemWatcher* watcher;
    QTimer* settle;
    QTimer* lateLook;
    QComboBox* portBox;
    QComboBox* baudRateBox;
    QComboBox* dataBitsBox;
    QComboBox* stopBitsBox;
    QComboBox* parityBox;
    QComboBox* flowControlBox;
    QPushButton* okButton;
    QPushButton* cancelButton;
};
