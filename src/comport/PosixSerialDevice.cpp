#include "EComPort.h"
#include "SerialDevice.h"
#include "UniqueFd.h"

#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* setupFailed = "SetupComm function failed";
constexpr const char* stateFailed = "SetCommState function failed";
constexpr const char* timeoutsFailed = "SetCommTimeouts failed";
constexpr const char* purgeFailed = "PurgeComm function failed";
constexpr const char* writeFailed = "WriteFile function failed";
constexpr const char* readFailed = "ReadFile function failed";
constexpr const char* queueFailed = "ClearCommError function failed";

constexpr unsigned char xonChar = 0x11;
constexpr unsigned char xoffChar = 0x13;

std::optional<speed_t> speedFor(int rate) {
    static constexpr std::pair<int, speed_t> speeds[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& [bits, speed] : speeds)
        if (bits == rate)
            return speed;
    return std::nullopt;
}

tcflag_t sizeFlag(TDataBits bits) {
    switch (bits) {
    case dbFive:
        return CS5;
    case dbSix:
        return CS6;
    case dbSeven:
        return CS7;
    case dbEight:
        break;
    }
    return CS8;
}

tcflag_t parityFlags(TParityBits bits) {
    switch (bits) {
    case prOdd:
        return PARENB | PARODD;
    case prEven:
        return PARENB;
    case prMark:
        return PARENB | CMSPAR | PARODD;
    case prSpace:
        return PARENB | CMSPAR;
    case prNone:
        break;
    }
    return 0;
}

// Pseudo-terminals and some adapters have no modem lines; that is no reason to refuse them.
bool noModemLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

using Clock = std::chrono::steady_clock;

// How long a write may wait beyond the bytes' own time on the wire before the line counts as
// held (XOFF, CTS off): the window's thread waits, so it must not wait long.
constexpr std::chrono::milliseconds heldLineLimit{200};

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

int bitsPerByte(const LineSettings& line) {
    const int data = 5 + static_cast<int>(line.DataBits);
    const int parity = line.Parity.Bits == prNone ? 0 : 1;
    const int stop = line.StopBits == sbOneStopBit ? 1 : 2;
    return 1 + data + parity + stop;
}

// Whether a process holds a flock(2) lock on the file at `path`, as /proc/locks lists them
// ("1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF"); nullopt when that cannot be told.
std::optional<bool> lockHeld(const QByteArray& path) {
    struct stat file {};
    if (::stat(path.constData(), &file) != 0)
        return std::nullopt;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return std::nullopt;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", ::major(file.st_dev),
                  ::minor(file.st_dev), static_cast<unsigned long long>(file.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.contains("FLOCK") && fields.contains(QByteArray(wanted)))
            return true;
    }
    return false;
}

class PosixSerialDevice final : public SerialDevice {
public:
    PosixSerialDevice(UniqueFd device, QObject* owner)
        : fd(std::move(device)),
          notifier(new QSocketNotifier(fd.Get(), QSocketNotifier::Read, owner)) {
        notifier->setEnabled(false);
    }

    ~PosixSerialDevice() override {
        notifier->setEnabled(false);
        notifier->disconnect();
        // The notifier's own signal may be what led here.
        notifier->deleteLater();
        ::ioctl(fd.Get(), TIOCNXCL);
    }

    void SetQueueSizes(const TComBuffer& sizes) override {
        // The tty layer's queues have a fixed size; only nonsense requests are refused.
        if (sizes.InputSize <= 0 || sizes.OutputSize <= 0)
            throw EComPort(setupFailed, EINVAL);
    }

    void SetLine(const LineSettings& settings) override {
        const auto speed = speedFor(settings.BaudRate);
        // A UART makes 1.5 stop bits out of "two" only with 5 data bits, and 2 stop bits
        // not at all there.
        const bool fiveBits = settings.DataBits == dbFive;
        const bool badStopBits = (settings.StopBits == sbOne5StopBits && !fiveBits) ||
                                 (settings.StopBits == sbTwoStopBits && fiveBits);
        const TComFlowControl& flow = settings.FlowControl;
        // termios has no DSR or DTR handshake and no RTS toggling.
        const bool badFlow =
            flow.OutDSRFlow || flow.ControlDTR == dtrHandshake || flow.ControlRTS == rtsToggle;
        if (!speed || badStopBits || badFlow)
            throw EComPort(stateFailed, EINVAL);

        termios want{};
        if (::tcgetattr(fd.Get(), &want) < 0)
            throw EComPort(stateFailed, errno);
        // Raw: every byte value passes as it is, in both directions.
        want.c_iflag = IGNBRK;
        // A byte with a parity error then reads as 0, the replacement character.
        if (settings.Parity.Check && settings.Parity.Replace)
            want.c_iflag |= INPCK;
        if (flow.XonXoffOut)
            want.c_iflag |= IXON;
        if (flow.XonXoffIn)
            want.c_iflag |= IXOFF;
        want.c_oflag = 0;
        want.c_lflag = 0;
        want.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
        want.c_cflag |= CLOCAL | CREAD | HUPCL | sizeFlag(settings.DataBits) |
                        parityFlags(settings.Parity.Bits);
        if (settings.StopBits != sbOneStopBit)
            want.c_cflag |= CSTOPB;
        if (flow.ControlRTS == rtsHandshake || flow.OutCTSFlow)
            want.c_cflag |= CRTSCTS;
        // With VMIN 1 a non-blocking read of an empty queue says EAGAIN, and 0 means hang-up.
        want.c_cc[VMIN] = 1;
        want.c_cc[VTIME] = 0;
        want.c_cc[VSTART] = xonChar;
        want.c_cc[VSTOP] = xoffChar;
        if (::cfsetispeed(&want, *speed) < 0 || ::cfsetospeed(&want, *speed) < 0)
            throw EComPort(stateFailed, errno);
        if (::tcsetattr(fd.Get(), TCSANOW, &want) < 0)
            throw EComPort(stateFailed, errno);

        // tcsetattr succeeds when any part of the change was taken.
        termios got{};
        if (::tcgetattr(fd.Get(), &got) < 0)
            throw EComPort(stateFailed, errno);
        constexpr tcflag_t controlled =
            CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CLOCAL | CREAD | HUPCL;
        if (got.c_iflag != want.c_iflag || got.c_oflag != want.c_oflag ||
            got.c_lflag != want.c_lflag ||
            (got.c_cflag & controlled) != (want.c_cflag & controlled) || got.c_cc[VMIN] != 1 ||
            got.c_cc[VTIME] != 0 || ::cfgetispeed(&got) != *speed || ::cfgetospeed(&got) != *speed)
            throw EComPort(stateFailed, EINVAL);

        setModemLines(flow);
        discardNull = settings.DiscardNull;
        lineRate = settings.BaudRate;
        lineBits = bitsPerByte(settings);
    }

    void SetTimeouts(const TComTimeouts& t) override {
        // Only reads that return at once are supported.
        const bool immediateReads =
            t.ReadInterval == -1 && t.ReadTotalMultiplier == 0 && t.ReadTotalConstant == 0;
        if (!immediateReads || t.WriteTotalMultiplier < 0 || t.WriteTotalConstant < 0)
            throw EComPort(timeoutsFailed, EINVAL);
        timeouts = t;
    }

    void Purge() override {
        // A hung-up line has nothing left to drop; refusing to close it would strand it.
        if (::tcflush(fd.Get(), TCIOFLUSH) < 0 && errno != EIO && !HungUp())
            throw EComPort(purgeFailed, errno);
    }

    void DropInput() override {
        if (::tcflush(fd.Get(), TCIFLUSH) < 0)
            throw EComPort(purgeFailed, errno);
    }

    int Write(const void* buffer, int count) override {
        if (count <= 0)
            return 0;
        const auto start = Clock::now();
        const auto limit = writeLimit(count, start);
        const auto held = start + wireTime(count) + heldLineLimit;
        // The time limit ends a write with what went out; a held line fails it.
        const bool limitFirst = limit && *limit <= held;
        const auto deadline = limitFirst ? *limit : held;
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        int done = 0;
        while (done < count) {
            const ssize_t n = ::write(fd.Get(), bytes + done, static_cast<size_t>(count - done));
            if (n > 0) {
                done += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                throw EComPort(writeFailed, errno);
            const int wait = millisecondsLeft(deadline);
            if (wait == 0) {
                if (limitFirst)
                    return done;
                failHeld();
            }
            pollfd room{fd.Get(), POLLOUT, 0};
            if (::poll(&room, 1, wait) < 0 && errno != EINTR)
                throw EComPort(writeFailed, errno);
            if ((room.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(room.revents & POLLOUT))
                throw EComPort(writeFailed, EIO);
        }
        // Complete means on the wire, not merely queued in the kernel.
        while (PendingOutput() > 0) {
            const int wait = millisecondsLeft(deadline);
            if (wait == 0) {
                if (limitFirst)
                    break;
                failHeld();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, 2)));
        }
        return done;
    }

    int Read(void* buffer, int count) override {
        if (count <= 0)
            return 0;
        for (;;) {
            const ssize_t n = ::read(fd.Get(), buffer, static_cast<size_t>(count));
            if (n > 0)
                return discardNull ? dropNulls(static_cast<char*>(buffer), static_cast<int>(n))
                                   : static_cast<int>(n);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return 0;
            // Nothing waiting reads as EAGAIN, so 0 can only mean the line hung up.
            throw EComPort(readFailed, n == 0 ? EIO : errno);
        }
    }

    int Waiting() const override {
        int n = 0;
        if (::ioctl(fd.Get(), FIONREAD, &n) < 0)
            throw EComPort(queueFailed, errno);
        return n;
    }

    int PendingOutput() const override {
        int n = 0;
        if (::ioctl(fd.Get(), TIOCOUTQ, &n) < 0)
            return 0;
        return n;
    }

    bool HungUp() const override {
        pollfd line{fd.Get(), POLLIN, 0};
        if (::poll(&line, 1, 0) < 0)
            return false;
        return (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

    void SetWatcher(std::function<void()> onActivity) override {
        notifier->disconnect();
        QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                         [onActivity = std::move(onActivity)] { onActivity(); });
    }

    void SetWatching(bool on) override { notifier->setEnabled(on); }

private:
    void setModemLines(const TComFlowControl& flow) {
        int raise = 0;
        int drop = 0;
        // Opening a tty raises DTR and RTS; the board wants them held off unless asked for.
        (flow.ControlDTR == dtrEnable ? raise : drop) |= TIOCM_DTR;
        if (flow.ControlRTS == rtsEnable)
            raise |= TIOCM_RTS;
        else if (flow.ControlRTS == rtsDisable)
            drop |= TIOCM_RTS;
        if (drop && ::ioctl(fd.Get(), TIOCMBIC, &drop) < 0 && !noModemLines(errno))
            throw EComPort(stateFailed, errno);
        if (raise && ::ioctl(fd.Get(), TIOCMBIS, &raise) < 0 && !noModemLines(errno))
            throw EComPort(stateFailed, errno);
    }

    // nullopt when the write has no time limit (both parts 0).
    std::optional<Clock::time_point> writeLimit(int count, Clock::time_point start) const {
        const auto limit = std::uint64_t(timeouts.WriteTotalMultiplier) * std::uint64_t(count) +
                           std::uint64_t(timeouts.WriteTotalConstant);
        if (limit == 0)
            return std::nullopt;
        return start + std::chrono::milliseconds(limit);
    }

    std::chrono::microseconds wireTime(int count) const {
        return std::chrono::microseconds(std::int64_t(count) * lineBits * 1'000'000 / lineRate);
    }

    // What was not sent is dropped, so that a stale frame does not go out when the line frees.
    [[noreturn]] void failHeld() {
        ::tcflush(fd.Get(), TCOFLUSH);
        throw EComPort(writeFailed, ETIMEDOUT);
    }

    static int dropNulls(char* bytes, int count) {
        return static_cast<int>(std::remove(bytes, bytes + count, '\0') - bytes);
    }

    UniqueFd fd;
    QSocketNotifier* notifier;
    TComTimeouts timeouts;
    bool discardNull = false;
    int lineRate = 9600;
    int lineBits = 10;
};

} // namespace

std::unique_ptr<SerialDevice> OpenPosixSerialDevice(const QString& path, QObject* owner) {
    if (path.contains(QChar(u'\0')))
        throw OpenFailure(EINVAL, OpenCause::NulInName);
    const QByteArray name = QFile::encodeName(path);
    UniqueFd fd(::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        const int error = errno;
        // TIOCEXCL refuses with EBUSY. Every Korvanel that sets it also holds the lock, so a
        // flag without a lock was left behind or set by a program of another kind.
        if (error == EBUSY && lockHeld(name) == false)
            throw OpenFailure(error, OpenCause::StaleExclusiveFlag);
        throw OpenFailure(error);
    }
    // TIOCEXCL keeps out other programs but not a privileged one, nor a second opener in this
    // process; the lock keeps out both. Locking first leaves the tty untouched when it is held.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) < 0 || ::ioctl(fd.Get(), TIOCEXCL) < 0) {
        const int error = errno;
        // Let go first, so that what holds the port is not taken for this program.
        fd.Reset();
        throw OpenFailure(error);
    }
    return std::make_unique<PosixSerialDevice>(std::move(fd), owner);
}
