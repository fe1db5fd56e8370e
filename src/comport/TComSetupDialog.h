#pragma once

#include "ComPortTypes.h"
#include "PortSource.h"

#include <QDialog>
#include <QList>
#include <QStringList>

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

    // ports is asked again whenever one of its folders changes.
    TComSetupDialog(const Settings& current, PortSource ports, QWidget* parent = nullptr);

    // What the port's settings show as choices, and the choices made into settings, in the
    // order port, baud rate, data bits, stop bits, parity, flow control.
    static Settings SettingsOf(const TComPort& port);
    static void Apply(const Settings& chosen, TComPort& port);

    // The choices as they stand; a typed port path is taken as typed.
    Settings Chosen() const;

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
    void fillPorts(const QList<PortChoice>& entries);
    void refreshPorts();
    void watchFolders();

    Settings initial;
    PortSource ports;
    QList<PortChoice> shownPorts;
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

// The modal "Setup" dialog for `port`, listing what `ports` gives (a path may always be typed);
// "OK" applies the choices. A list that cannot be read throws its EComPort, and no dialog shows.
void ShowSetupDialog(TComPort& port, const PortSource& ports, QWidget* parent = nullptr);
