#include "TComPort.h"

#include "EComPort.h"
#include "SerialDevice.h"

#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

// Unread bytes make a level-triggered watcher fire without pause; look for news this often.
constexpr int backlogPollMs = 20;
constexpr int txEmptyPollMs = 5;

} // namespace

TComPort::TComPort(QObject* parent, SerialDeviceFactory openDevice)
    : QObject(parent), openDevice(std::move(openDevice)), backlogTimer(new QTimer(this)) {
    backlogTimer->setInterval(backlogPollMs);
    connect(backlogTimer, &QTimer::timeout, this, &TComPort::serviceReceive);
}

TComPort::~TComPort() {
    try {
        SetConnected(false);
    } catch (const EComPort&) {
        device.reset();
    }
}

bool TComPort::Connected() const {
    return device != nullptr;
}

void TComPort::SetConnected(bool value) {
    if (value == Connected())
        return;
    if (!value) {
        // Throws with the port still open and watched.
        device->Purge();
        backlogTimer->stop();
        device.reset();
        setLed(lsConn, false);
        return;
    }

    // The system would take the name up to its NUL: another device than the one asked for.
    if (Port.contains(QChar(u'\0')))
        throw OpenFailure(EINVAL, OpenCause::NulInName);
    device = openDevice(DevicePath(Port), this);
    try {
        device->SetQueueSizes(Buffer);
        LineSettings line;
        // An unknown rate is 0, which no device takes.
        line.BaudRate = BaudRate == brCustom ? CustomBaudRate : BaudRateBits(BaudRate);
        line.DataBits = DataBits;
        line.StopBits = StopBits;
        line.Parity = Parity;
        line.FlowControl = FlowControl;
        line.DiscardNull = DiscardNull;
        device->SetLine(line);
        device->SetTimeouts(Timeouts);
        // Bytes that came while the port was closed, or in the old line format, would answer
        // the first request.
        device->DropInput();
    } catch (...) {
        device.reset();
        throw;
    }
    announced = 0;
    lineGone = false;
    if (Events & evRxChar) {
        device->SetWatcher([this] { serviceReceive(); });
        device->SetWatching(true);
    }
    setLed(lsConn, true);
}

void TComPort::Abandon() {
    if (!device)
        return;
    backlogTimer->stop();
    device->SetWatching(false);
    // Its watcher may be the one whose notification runs now: released once that is over.
    std::shared_ptr<SerialDevice> gone(std::move(device));
    QTimer::singleShot(0, this, [gone] {});
    lineGone = false;
    setLed(lsRx, false);
    setLed(lsConn, false);
}

bool TComPort::LineGone() const {
    return device && (lineGone || device->HungUp());
}

int TComPort::Write(const void* buffer, int count) {
    if (!device)
        throw EComPort("WriteFile function failed", EBADF);
    setLed(lsTx, true);
    // Posted rather than checked here, so that "TX" is seen lit after every write.
    if (Events & evTxEmpty)
        QMetaObject::invokeMethod(this, &TComPort::darkenTxWhenEmpty, Qt::QueuedConnection);
    return device->Write(buffer, count);
}

int TComPort::Read(void* buffer, int count) {
    if (!device)
        throw EComPort("ReadFile function failed", EBADF);
    int got = 0;
    try {
        got = device->Read(buffer, count);
    } catch (const EComPort&) {
        if (device->HungUp()) {
            // The line took its unread bytes with it, and the caller now knows that it is gone:
            // no notification of its own is due.
            setLed(lsRx, false);
            unwatchGoneLine();
        }
        throw;
    }
    const int left = device->Waiting();
    announced = std::min(std::max(announced - got, 0), left);
    if (left == 0)
        setLed(lsRx, false);
    return got;
}

QString TComPort::DevicePath(const QString& portName) {
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]{0,8})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (const auto match = comName.match(portName); match.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
    if (portName.contains(QLatin1Char('/')))
        return portName;
    return QStringLiteral("/dev/") + portName;
}

bool TComPort::LedLit(TLedSignal signal) const {
    return leds[signal];
}

void TComPort::setLed(TLedSignal signal, bool lit) {
    if (leds[signal] == lit)
        return;
    leds[signal] = lit;
    emit LedChanged(signal, lit);
}

void TComPort::serviceReceive() {
    if (!device || lineGone)
        return;
    if (delivering) {
        // The handler runs an event loop of its own, or closed and opened the port again.
        device->SetWatching(false);
        return;
    }
    int waiting = 0;
    bool gone = false;
    try {
        waiting = device->Waiting();
    } catch (const EComPort&) {
        gone = true;
    }
    // News is delivered whether or not the line is still there; only without news does a
    // hang-up need looking for (a system call saved on every notification).
    if (!gone && waiting <= announced)
        gone = device->HungUp();
    if (gone && waiting <= announced) {
        // Nothing more will arrive. One last notification lets the handler's Read meet the
        // failure; after that the line stays unwatched until it is closed. It brings no byte,
        // so "RX" stays as it is.
        unwatchGoneLine();
        deliver(std::max(waiting, 1));
        return;
    }
    if (waiting > announced) {
        setLed(lsRx, true);
        deliver(waiting);
        return;
    }
    announced = waiting;
    if (waiting > 0) {
        park();
    } else {
        backlogTimer->stop();
        device->SetWatching(true);
    }
}

void TComPort::deliver(int count) {
    backlogTimer->stop();
    announced = count;

    // Whatever the handler does (a modal box, closing the port, throwing), no second
    // notification may start before it has returned: should the watcher fire meanwhile,
    // serviceReceive switches it off until then. It stays on otherwise, since switching it
    // costs the event loop a wake-up each way.
    struct Delivery {
        TComPort* Port;
        ~Delivery() {
            Port->delivering = false;
            Port->resumeWatching();
        }
    } delivery{this};
    delivering = true;
    if (OnRxChar)
        OnRxChar(this, count);
}

void TComPort::unwatchGoneLine() {
    lineGone = true;
    device->SetWatching(false);
    backlogTimer->stop();
}

void TComPort::resumeWatching() {
    if (!device || lineGone || !(Events & evRxChar))
        return;
    // Level-triggered: fires again at once if bytes came in meanwhile.
    device->SetWatching(true);
}

void TComPort::park() {
    device->SetWatching(false);
    if (!backlogTimer->isActive())
        backlogTimer->start();
}

void TComPort::darkenTxWhenEmpty() {
    if (device && device->PendingOutput() > 0) {
        QTimer::singleShot(txEmptyPollMs, this, &TComPort::darkenTxWhenEmpty);
        return;
    }
    setLed(lsTx, false);
}
