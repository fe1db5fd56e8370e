#pragma once

#include "ComPortTypes.h"

#include <QString>
#include <functional>
#include <memory>

class QObject;

// The line format a device is set to; the rate is in bits per second.
struct LineSettings {
    int BaudRate = 9600;
    TDataBits DataBits = dbEight;
    TStopBits StopBits = sbOneStopBit;
    TComParity Parity;
    TComFlowControl FlowControl;
    bool DiscardNull = false;
};

// One open serial device, held for this process alone. TComPort is written against this
// interface only, so each operating system brings its own implementation, and tests a fake.
// Every failure throws EComPort with the phrase that TComPort reports for the step.
class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    virtual void SetQueueSizes(const TComBuffer& sizes) = 0;
    virtual void SetLine(const LineSettings& settings) = 0;
    virtual void SetTimeouts(const TComTimeouts& timeouts) = 0;

    // Drops what is queued in both directions.
    virtual void Purge() = 0;
    // Drops what has been received and not read, e.g. while nobody had the device open.
    virtual void DropInput() = 0;

    // Blocks until the bytes have gone out or the write time limit has passed. A line that
    // takes none of them for long (held by XOFF or CTS) fails as a lost one would.
    virtual int Write(const void* buffer, int count) = 0;
    // Never waits; 0 when nothing has arrived.
    virtual int Read(void* buffer, int count) = 0;
    virtual int Waiting() const = 0;
    virtual int PendingOutput() const = 0;

    // The other end is gone (carrier lost, adapter unplugged, pty master closed).
    virtual bool HungUp() const = 0;

    // onActivity runs on the owner's thread whenever the line may have something to report.
    virtual void SetWatcher(std::function<void()> onActivity) = 0;
    virtual void SetWatching(bool on) = 0;
};

// Takes the device at path (throws "Unable to open com port" when it cannot); the watcher it
// creates is a child of owner.
using SerialDeviceFactory =
    std::function<std::unique_ptr<SerialDevice>(const QString& path, QObject* owner)>;

// The termios device: the one every port uses unless it is given another factory.
std::unique_ptr<SerialDevice> OpenPosixSerialDevice(const QString& path, QObject* owner);
