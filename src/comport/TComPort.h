#pragma once

#include "ComPortTypes.h"
#include "SerialDevice.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTimer;

// A serial port: settings, open/close through Connected, blocking Write, non-blocking Read,
// and receive notifications on the UI thread. Every failure throws EComPort.
class TComPort : public QObject {
    Q_OBJECT
public:
    // `openDevice` takes the device at opening; tests give a fake one.
    explicit TComPort(QObject* parent = nullptr,
                      SerialDeviceFactory openDevice = OpenPosixSerialDevice);
    ~TComPort() override;

    QString Port = QStringLiteral("COM1");
    TBaudRate BaudRate = br9600;
    TDataBits DataBits = dbEight;
    TStopBits StopBits = sbOneStopBit;
    TComParity Parity;
    TComFlowControl FlowControl;
    TComEvents Events = AllComEvents;
    TComBuffer Buffer;
    TComTimeouts Timeouts;
    TComSyncMethod SyncMethod = smThreadSync;
    bool DiscardNull = false;
    int CustomBaudRate = 9600;

    // Called on the UI thread, one at a time, with the number of bytes waiting (at least 1).
    std::function<void(QObject* sender, int count)> OnRxChar;

    bool Connected() const;
    void SetConnected(bool value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    // Closes a port whose line is gone, without the purge that would fail on it; never
    // throws. Safe from inside the port's own receive notification.
    void Abandon();
    // The other end hung up, or the device went away.
    bool LineGone() const;

    int Write(const void* buffer, int count);
    int Read(void* buffer, int count);

    // The device a port name stands for: "COMn" is /dev/ttyS{n-1}, a name with "/" is a path,
    // any other name lives in /dev.
    static QString DevicePath(const QString& portName);

    bool LedLit(TLedSignal signal) const;

signals:
    void LedChanged(TLedSignal signal, bool lit);

private:
    void setLed(TLedSignal signal, bool lit);
    void serviceReceive();
    void deliver(int count);
    void unwatchGoneLine();
    void resumeWatching();
    void park();
    void darkenTxWhenEmpty();

    SerialDeviceFactory openDevice;
    std::unique_ptr<SerialDevice> device;
    // Checks now and then for new bytes while unread ones keep the line readable.
    QTimer* backlogTimer;
    bool leds[3] = {false, false, false};
    bool delivering = false;
    bool lineGone = false;
    // Bytes OnRxChar has been told of and nobody has read since: only more than these is news.
    int announced = 0;
};
