#include "BoardSimulator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t kReadTemperature = 0xAA;
constexpr std::uint8_t kReadTH = 0xA1;
constexpr std::uint8_t kReadTL = 0xA2;
constexpr std::uint8_t kWriteTH = 0x01;
constexpr std::uint8_t kWriteTL = 0x02;

// The DS1620's working range, which the drift never leaves.
constexpr double kSensorMin = -55.0;
constexpr double kSensorMax = 125.0;

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

double halfDegree(double t) {
    return static_cast<double>(std::lround(t * 2.0)) / 2.0;
}

// Sign byte and low byte of the 9-bit code, in units of 0.5 °C; out-of-range values saturate.
std::array<std::uint8_t, 2> encode(double t) {
    const long code = std::clamp(std::lround(t * 2.0), -256L, 255L);
    return {static_cast<std::uint8_t>(code < 0 ? 1 : 0), static_cast<std::uint8_t>(code & 0xFF)};
}

// Any non-zero sign byte means negative.
double decode(std::uint8_t sign, std::uint8_t low) {
    const int code = sign == 0 ? low : low - 256;
    return code * 0.5;
}

std::string hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char buffer[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, "%s%02X", i ? " " : "", bytes[i]);
        text += buffer;
    }
    return text;
}

std::chrono::milliseconds atLeastOneMs(std::chrono::milliseconds ms) {
    return std::max(ms, std::chrono::milliseconds(1));
}

} // namespace

BoardSimulator::BoardSimulator(SimulatorOptions options)
    : log_(std::move(options.log)), started_(Clock::now()), options_(std::move(options)),
      temperature_(options_.temperature), driftCentre_(halfDegree(options_.temperature)),
      random_(options_.seed ? *options_.seed : std::random_device{}()),
      nextDrift_(started_ + atLeastOneMs(options_.driftInterval)),
      nextStray_(started_ + options_.strayEvery), nextFlood_(started_ + options_.floodEvery) {
    master_.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_)
        fail("posix_openpt");
    if (grantpt(master_.Get()) != 0)
        fail("grantpt");
    if (unlockpt(master_.Get()) != 0)
        fail("unlockpt");
    char name[128];
    if (ptsname_r(master_.Get(), name, sizeof name) != 0)
        fail("ptsname_r");
    devicePath_ = name;

    // Held for the simulator's whole life, so the line stays up while the program reopens it.
    slave_.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave_)
        fail("open pseudo-terminal slave");
    termios tio{};
    if (tcgetattr(slave_.Get(), &tio) != 0)
        fail("tcgetattr");
    // Raw, or the line discipline would echo our replies back to us as requests.
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    if (tcsetattr(slave_.Get(), TCSANOW, &tio) != 0)
        fail("tcsetattr");

    const int flags = fcntl(master_.Get(), F_GETFL);
    if (flags < 0 || fcntl(master_.Get(), F_SETFL, flags | O_NONBLOCK) != 0)
        fail("fcntl");

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        fail("pipe2");
    wakeRead_.Reset(pipeFds[0]);
    wakeWrite_.Reset(pipeFds[1]);

    thread_ = std::thread(&BoardSimulator::serve, this);
}

BoardSimulator::~BoardSimulator() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake();
    thread_.join();
}

void BoardSimulator::SetTemperature(double t) {
    std::lock_guard lock(mutex_);
    temperature_ = t;
    options_.drift = false;
}

double BoardSimulator::Temperature() const {
    std::lock_guard lock(mutex_);
    return temperature_;
}

void BoardSimulator::SetDrift(bool on) {
    {
        std::lock_guard lock(mutex_);
        if (on && !options_.drift) {
            driftCentre_ = halfDegree(temperature_);
            nextDrift_ = Clock::now() + atLeastOneMs(options_.driftInterval);
        }
        options_.drift = on;
    }
    wake();
}

double BoardSimulator::TH() const {
    std::lock_guard lock(mutex_);
    return th_;
}

double BoardSimulator::TL() const {
    std::lock_guard lock(mutex_);
    return tl_;
}

void BoardSimulator::SetTH(double t) {
    std::lock_guard lock(mutex_);
    th_ = t;
}

void BoardSimulator::SetTL(double t) {
    std::lock_guard lock(mutex_);
    tl_ = t;
}

void BoardSimulator::SetSilent(bool on) {
    std::lock_guard lock(mutex_);
    options_.silent = on;
}

void BoardSimulator::SetReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    options_.replyDelay = delay;
}

void BoardSimulator::SetOneByteAtATime(bool on) {
    std::lock_guard lock(mutex_);
    options_.oneByteAtATime = on;
}

void BoardSimulator::SetByteGap(std::chrono::milliseconds gap) {
    std::lock_guard lock(mutex_);
    options_.byteGap = gap;
}

void BoardSimulator::SetBadAck(bool on) {
    std::lock_guard lock(mutex_);
    options_.badAck = on;
}

void BoardSimulator::SetStrayAfterReply(bool on) {
    std::lock_guard lock(mutex_);
    options_.strayAfterReply = on;
}

void BoardSimulator::SetStrayEvery(std::chrono::milliseconds interval) {
    {
        std::lock_guard lock(mutex_);
        options_.strayEvery = interval;
        nextStray_ = Clock::now() + interval;
    }
    wake();
}

void BoardSimulator::SetStrayInsideReply(bool on) {
    std::lock_guard lock(mutex_);
    options_.strayInsideReply = on;
}

void BoardSimulator::SetFloodEvery(std::chrono::milliseconds interval) {
    {
        std::lock_guard lock(mutex_);
        options_.floodEvery = interval;
        nextFlood_ = Clock::now() + interval;
    }
    wake();
}

void BoardSimulator::SendUnasked(std::vector<std::uint8_t> bytes) {
    {
        std::lock_guard lock(mutex_);
        outputs_.push_front({Clock::now(), std::move(bytes)});
    }
    wake();
}

std::vector<BoardSimulator::Frame> BoardSimulator::Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

bool BoardSimulator::WaitForFrames(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= n; });
}

std::vector<std::uint8_t> BoardSimulator::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::uint8_t> BoardSimulator::Sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

void BoardSimulator::HangUp() {
    {
        std::lock_guard lock(mutex_);
        if (hungUp_)
            return;
        hangUpRequested_ = true;
    }
    wake();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return hungUp_; });
}

bool BoardSimulator::IsHungUp() const {
    std::lock_guard lock(mutex_);
    return hungUp_;
}

void BoardSimulator::wake() const {
    const char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite_.Get(), &byte, 1);
}

void BoardSimulator::serve() {
    std::vector<std::string> log;
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            if (stop_)
                break;
            const bool timeToHangUp =
                options_.hangUpAfter.count() > 0 && now >= started_ + options_.hangUpAfter;
            if (hangUpRequested_ || timeToHangUp) {
                closeLine(log);
                break;
            }
            runDue(now, log);
            timeout = pollTimeout(now);
        }
        emitLog(log);
        log.clear();

        pollfd fds[2] = {{master_.Get(), POLLIN, 0}, {wakeRead_.Get(), POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0) {
            if (errno == EINTR)
                continue;
            std::lock_guard lock(mutex_);
            closeLine(log);
            break;
        }
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead_.Get(), drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            std::uint8_t buffer[256];
            const ssize_t n = ::read(master_.Get(), buffer, sizeof buffer);
            if (n > 0) {
                {
                    std::lock_guard lock(mutex_);
                    takeInput(buffer, static_cast<std::size_t>(n), Clock::now(), log);
                }
                changed_.notify_all();
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                std::lock_guard lock(mutex_);
                closeLine(log);
                break;
            }
        }
    }
    emitLog(log);
}

void BoardSimulator::takeInput(const std::uint8_t* bytes, std::size_t count, Clock::time_point now,
                               std::vector<std::string>& log) {
    received_.insert(received_.end(), bytes, bytes + count);
    partial_.insert(partial_.end(), bytes, bytes + count);
    std::size_t used = 0;
    for (; partial_.size() - used >= 3; used += 3) {
        const Frame frame{partial_[used], partial_[used + 1], partial_[used + 2]};
        frames_.push_back(frame);
        std::string line = "rx " + hex(frame.data(), frame.size());
        const auto reply = answer(frame);
        if (!reply) {
            line += " (unknown command, not answered)";
        } else if (options_.silent) {
            line += " (silent, not answered)";
        } else {
            std::vector<std::uint8_t> bytesOut(reply->begin(), reply->end());
            if (options_.strayInsideReply)
                bytesOut.insert(bytesOut.begin() + 1, kStrayByte);
            if (options_.strayAfterReply)
                bytesOut.push_back(kStrayByte);
            schedule(std::move(bytesOut), now);
        }
        log.push_back(std::move(line));
    }
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(used));
}

std::optional<std::array<std::uint8_t, 2>> BoardSimulator::answer(const Frame& frame) {
    static constexpr std::array<std::uint8_t, 2> kAck{0x00, 0x00};
    static constexpr std::array<std::uint8_t, 2> kNak{0x00, 0x01};
    switch (frame[0]) {
    case kReadTemperature:
        return encode(temperature_);
    case kReadTH:
        return encode(th_);
    case kReadTL:
        return encode(tl_);
    case kWriteTH:
    case kWriteTL:
        if (options_.badAck)
            return kNak;
        (frame[0] == kWriteTH ? th_ : tl_) = decode(frame[1], frame[2]);
        return kAck;
    default:
        return std::nullopt;
    }
}

void BoardSimulator::schedule(std::vector<std::uint8_t> reply, Clock::time_point now) {
    const auto insert = [this](Output output) {
        const auto at = std::upper_bound(
            outputs_.begin(), outputs_.end(), output.due,
            [](Clock::time_point due, const Output& other) { return due < other.due; });
        outputs_.insert(at, std::move(output));
    };
    const auto due = now + options_.replyDelay;
    if (options_.oneByteAtATime && reply.size() > 1) {
        insert({due, {reply.front()}});
        insert({due + options_.byteGap, {reply.begin() + 1, reply.end()}});
    } else {
        insert({due, std::move(reply)});
    }
}

void BoardSimulator::runDue(Clock::time_point now, std::vector<std::string>& log) {
    const auto send = [&](const std::vector<std::uint8_t>& bytes, const char* note) {
        const ssize_t n = ::write(master_.Get(), bytes.data(), bytes.size());
        const std::size_t written = n > 0 ? static_cast<std::size_t>(n) : 0;
        sent_.insert(sent_.end(), bytes.begin(), bytes.begin() + static_cast<long>(written));
        std::string line = "tx " + hex(bytes.data(), bytes.size()) + note;
        if (written < bytes.size())
            line += " (dropped: the line's input is full)";
        log.push_back(std::move(line));
    };

    if (options_.drift && now >= nextDrift_) {
        stepDrift();
        nextDrift_ = now + atLeastOneMs(options_.driftInterval);
    }
    if (options_.strayEvery.count() > 0 && now >= nextStray_) {
        if (!options_.silent)
            send({kStrayByte}, " (stray)");
        nextStray_ = now + options_.strayEvery;
    }
    if (options_.floodEvery.count() > 0 && now >= nextFlood_) {
        std::uniform_int_distribution<int> length(1, 8);
        std::uniform_int_distribution<int> value(0, 255);
        std::vector<std::uint8_t> noise(static_cast<std::size_t>(length(random_)));
        for (auto& byte : noise)
            byte = static_cast<std::uint8_t>(value(random_));
        if (!options_.silent)
            send(noise, " (flood)");
        nextFlood_ = now + options_.floodEvery;
    }
    while (!outputs_.empty() && outputs_.front().due <= now) {
        // Silence switched on after a frame arrived still swallows its reply.
        if (!options_.silent)
            send(outputs_.front().bytes, "");
        outputs_.pop_front();
    }
}

void BoardSimulator::stepDrift() {
    std::uniform_int_distribution<int> step(-1, 1);
    const double low = std::max(driftCentre_ - options_.driftSpan, kSensorMin);
    const double high = std::min(driftCentre_ + options_.driftSpan, kSensorMax);
    temperature_ = std::clamp(halfDegree(temperature_) + 0.5 * step(random_), low, high);
}

int BoardSimulator::pollTimeout(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    const auto consider = [&](Clock::time_point t) {
        if (!next || t < *next)
            next = t;
    };
    if (!outputs_.empty())
        consider(outputs_.front().due);
    if (options_.drift)
        consider(nextDrift_);
    if (options_.strayEvery.count() > 0)
        consider(nextStray_);
    if (options_.floodEvery.count() > 0)
        consider(nextFlood_);
    if (options_.hangUpAfter.count() > 0)
        consider(started_ + options_.hangUpAfter);
    if (!next)
        return -1;
    if (*next <= now)
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count());
}

void BoardSimulator::closeLine(std::vector<std::string>& log) {
    // Closing the master hangs up every open slave; ours goes too so the device disappears.
    master_.Reset();
    slave_.Reset();
    outputs_.clear();
    hungUp_ = true;
    log.emplace_back("hang-up");
    changed_.notify_all();
}

void BoardSimulator::emitLog(const std::vector<std::string>& lines) const {
    if (!log_)
        return;
    for (const auto& line : lines)
        log_(line);
}
