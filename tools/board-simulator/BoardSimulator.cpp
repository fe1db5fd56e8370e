/*
 * Plays the thermometer board on the master side of a pseudo-terminal, so that a program can open
 * the device end as if it were a serial port. One thread, running serve, reads three-byte frames,
 * answers them through a queue of timed outputs, and produces the drift, stray bytes and floods
 * when they fall due. The public methods run on other threads: they share the state with it under
 * one mutex, and write to a pipe when its poll must be cut short. Waiting callers are told of new
 * frames and of the hang-up through a condition variable.
 */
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
#include <utility>

namespace {

constexpr std::uint8_t kReadTemperature = 0xAA;
constexpr std::uint8_t kReadTH = 0xA1;
constexpr std::uint8_t kReadTL = 0xA2;
constexpr std::uint8_t kWriteTH = 0x01;
constexpr std::uint8_t kWriteTL = 0x02;

// The DS1620's working range, which the drift never leaves.
constexpr double kSensorMin = -55.0;
constexpr double kSensorMax = 125.0;

// Reads errno, so it must be called straight after the call that failed.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Rounds to the nearest half degree, ties away from zero: 22.3 gives 44.6, then 45, then 22.5.
double halfDegree(double t) {
    return static_cast<double>(std::lround(t * 2.0)) / 2.0;
}

// Sign byte and low byte of the 9-bit code, in units of 0.5 °C; out-of-range values saturate.
std::array<std::uint8_t, 2> encode(double t) {
    // For example -55 gives -110, sent as 01 92, and 200 saturates at 255, sent as 00 FF, which is
    // 127.5.
    const long code = std::clamp(std::lround(t * 2.0), -256L, 255L);
    return {static_cast<std::uint8_t>(code < 0 ? 1 : 0), static_cast<std::uint8_t>(code & 0xFF)};
}

// Any non-zero sign byte means negative.
double decode(std::uint8_t sign, std::uint8_t low) {
    // The reverse of encode: 01 92 is 146 - 256 = -110, so -55.
    const int code = sign == 0 ? low : low - 256;
    return code * 0.5;
}

// The buffer just fits a space, two digits and the terminating zero.
std::string hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char buffer[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, "%s%02X", i ? " " : "", bytes[i]);
        text += buffer;
    }
    return text;
}

// A zero interval would leave the next drift step due at once, and the serving thread would spin
// with a poll timeout of 0.
std::chrono::milliseconds atLeastOneMs(std::chrono::milliseconds ms) {
    return std::max(ms, std::chrono::milliseconds(1));
}

} // namespace

// Members are initialised in the order of their declaration, whatever the order written here:
// logSink has to come before settings, which takes over the rest of the options, and settings
// before the members that read it.
BoardSimulator::BoardSimulator(SimulatorOptions given)
    : logSink(std::move(given.Log)), started(Clock::now()), settings(std::move(given)),
      temperature(settings.Temperature), driftCentre(halfDegree(settings.Temperature)),
      random(settings.Seed ? *settings.Seed : std::random_device{}()),
      nextDrift(started + atLeastOneMs(settings.DriftInterval)),
      nextStray(started + settings.StrayEvery), nextFlood(started + settings.FloodEvery) {
    master.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master)
        fail("posix_openpt");
    // The device end cannot be opened until the master has been granted and unlocked.
    if (grantpt(master.Get()) != 0)
        fail("grantpt");
    if (unlockpt(master.Get()) != 0)
        fail("unlockpt");
    char name[128];
    if (ptsname_r(master.Get(), name, sizeof name) != 0)
        fail("ptsname_r");
    devicePath = name;

    // Opened only to set the line up, then let go: a device end held here would show as a
    // program holding the port. The settings stay with the pty while the master is open.
    {
        const UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!slave)
            fail("open pseudo-terminal slave");
        termios tio{};
        if (tcgetattr(slave.Get(), &tio) != 0)
            fail("tcgetattr");
        // Raw, or the line discipline would echo our replies back to us as requests.
        cfmakeraw(&tio);
        cfsetspeed(&tio, B9600);
        if (tcsetattr(slave.Get(), TCSANOW, &tio) != 0)
            fail("tcsetattr");
    }

    // The thread writes while it holds the mutex: a blocking write to a full line would stall it
    // and each caller waiting for the lock.
    const int flags = fcntl(master.Get(), F_GETFL);
    if (flags < 0 || fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0)
        fail("fcntl");

    // Both ends are non-blocking: the reader empties the pipe until read fails, and wake must not
    // stall its caller.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        fail("pipe2");
    wakeRead.Reset(pipeFds[0]);
    wakeWrite.Reset(pipeFds[1]);

    // Started last, since serve uses the descriptors at once and a constructor that throws earlier
    // then has no thread to join.
    thread = std::thread(&BoardSimulator::serve, this);
}

// The lock is released before the join, because the thread needs it to see the stop flag.
BoardSimulator::~BoardSimulator() {
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake();
    thread.join();
}

// Drift is switched off too, or the next step would move the temperature away from the value just
// set. No wake-up is needed: the value is read when a request arrives.
void BoardSimulator::SetTemperature(double t) {
    std::lock_guard lock(mutex);
    temperature = t;
    settings.Drift = false;
}

double BoardSimulator::Temperature() const {
    std::lock_guard lock(mutex);
    return temperature;
}

void BoardSimulator::SetDrift(bool on) {
    {
        std::lock_guard lock(mutex);
        // The centre moves only when drift goes from off to on, so repeating the call does not let
        // the temperature wander beyond its span.
        if (on && !settings.Drift) {
            driftCentre = halfDegree(temperature);
            nextDrift = Clock::now() + atLeastOneMs(settings.DriftInterval);
        }
        settings.Drift = on;
    }
    wake();
}

double BoardSimulator::TH() const {
    std::lock_guard lock(mutex);
    return th;
}

double BoardSimulator::TL() const {
    std::lock_guard lock(mutex);
    return tl;
}

// Stored as given, without rounding or comparison with TL; encode rounds it when it is read over
// the line.
void BoardSimulator::SetTH(double t) {
    std::lock_guard lock(mutex);
    th = t;
}

void BoardSimulator::SetTL(double t) {
    std::lock_guard lock(mutex);
    tl = t;
}

void BoardSimulator::SetSilent(bool on) {
    std::lock_guard lock(mutex);
    settings.Silent = on;
}

// Applies to replies scheduled from now on: those already queued keep their due time.
void BoardSimulator::SetReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex);
    settings.ReplyDelay = delay;
}

void BoardSimulator::SetOneByteAtATime(bool on) {
    std::lock_guard lock(mutex);
    settings.OneByteAtATime = on;
}

void BoardSimulator::SetByteGap(std::chrono::milliseconds gap) {
    std::lock_guard lock(mutex);
    settings.ByteGap = gap;
}

void BoardSimulator::SetBadAck(bool on) {
    std::lock_guard lock(mutex);
    settings.BadAck = on;
}

void BoardSimulator::SetStrayAfterReply(bool on) {
    std::lock_guard lock(mutex);
    settings.StrayAfterReply = on;
}

// The interval counts from this call, and zero turns the stray bytes off. The wake-up makes a
// sleeping poll take the new deadline into account.
void BoardSimulator::SetStrayEvery(std::chrono::milliseconds interval) {
    {
        std::lock_guard lock(mutex);
        settings.StrayEvery = interval;
        nextStray = Clock::now() + interval;
    }
    wake();
}

void BoardSimulator::SetStrayInsideReply(bool on) {
    std::lock_guard lock(mutex);
    settings.StrayInsideReply = on;
}

void BoardSimulator::SetFloodEvery(std::chrono::milliseconds interval, int shortest) {
    {
        std::lock_guard lock(mutex);
        settings.FloodEvery = interval;
        settings.FloodShortest = shortest;
        nextFlood = Clock::now() + interval;
    }
    wake();
}

// Placed ahead of the replies still waiting, but sent through the same queue, so silence or a
// closed device end drops these bytes as well.
void BoardSimulator::SendUnasked(std::vector<std::uint8_t> bytes) {
    {
        std::lock_guard lock(mutex);
        outputs.push_front({Clock::now(), std::move(bytes)});
    }
    wake();
}

std::vector<BoardSimulator::Frame> BoardSimulator::Frames() const {
    std::lock_guard lock(mutex);
    return frames;
}

// n counts the frames since construction, not since this call, and enough frames already received
// return true at once. False means the timeout passed.
bool BoardSimulator::WaitForFrames(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return frames.size() >= n; });
}

std::vector<std::uint8_t> BoardSimulator::Received() const {
    std::lock_guard lock(mutex);
    return received;
}

// Holds the bytes the line accepted, without those dropped.
std::vector<std::uint8_t> BoardSimulator::Sent() const {
    std::lock_guard lock(mutex);
    return sent;
}

// Returns once the serving thread has closed the master. While the line is open it must not be
// called from the log sink, which runs on that thread and would wait for itself.
void BoardSimulator::HangUp() {
    {
        std::lock_guard lock(mutex);
        if (hungUp)
            return;
        hangUpRequested = true;
    }
    wake();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return hungUp; });
}

bool BoardSimulator::IsHungUp() const {
    std::lock_guard lock(mutex);
    return hungUp;
}

void BoardSimulator::wake() const {
    const char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite.Get(), &byte, 1);
}

// Each round does what is due and works out the timeout under the lock, then logs and polls
// without it. A setter that changes a deadline in between leaves a byte in the pipe, so the poll
// returns at once and the next round sees the change.
void BoardSimulator::serve() {
    std::vector<std::string> log;
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard lock(mutex);
            const auto now = Clock::now();
            if (stop)
                break;
            const bool timeToHangUp =
                settings.HangUpAfter.count() > 0 && now >= started + settings.HangUpAfter;
            if (hangUpRequested || timeToHangUp) {
                closeLine(log);
                break;
            }
            // Before the timeout is computed, since it moves the deadlines forward.
            runDue(now, log);
            timeout = pollTimeout(now);
        }
        // Outside the lock, so that the sink may call the methods that read the state.
        emitLog(log);
        log.clear();

        // With nobody on the device end the master polls as hung up at once, again and again:
        // wait without it a moment, then look again.
        const bool lookAway = !deviceEndOpen && !std::exchange(lookAgain, false);
        if (lookAway)
            timeout = timeout < 0 ? kLookAgainMs : std::min(timeout, kLookAgainMs);
        // poll ignores a negative descriptor, so a round that looks away waits for the pipe or the
        // timeout alone.
        pollfd fds[2] = {{lookAway ? -1 : master.Get(), POLLIN, 0}, {wakeRead.Get(), POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0) {
            if (errno == EINTR)
                continue;
            std::lock_guard lock(mutex);
            closeLine(log);
            break;
        }
        // Emptied completely, or poll would keep returning at once; several wake-ups merge into
        // one.
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead.Get(), drain, sizeof drain) > 0) {
            }
        }
        if (lookAway) {
            lookAgain = true;
            continue;
        }
        // No hang-up: somebody has the device end open.
        if (!(fds[0].revents & POLLHUP))
            deviceEndOpen = true;
        // A hang-up is read as well: bytes written just before the program closed may still be
        // there, and it is EIO that tells of the closed end.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            std::uint8_t buffer[256];
            const ssize_t n = ::read(master.Get(), buffer, sizeof buffer);
            if (n > 0) {
                {
                    std::lock_guard lock(mutex);
                    deviceEndOpen = true;
                    nobodyLogged = false;
                    takeInput(buffer, static_cast<std::size_t>(n), Clock::now(), log);
                }
                changed.notify_all();
            } else if (n < 0 && errno == EIO) {
                // The last program let go of the device end; the next one to open it finds the
                // board as it was.
                std::lock_guard lock(mutex);
                // Logged once until bytes arrive again, though the closed end is seen at each
                // look.
                if (!std::exchange(nobodyLogged, true))
                    log.emplace_back("device end closed");
                deviceEndOpen = false;
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                std::lock_guard lock(mutex);
                closeLine(log);
                break;
            }
        }
    }
    emitLog(log);
}

// Called with the mutex held. A read may end in the middle of a frame: of 7 bytes, two frames are
// handled and one byte stays in partial for the next read. Frames are cut purely by count, so an
// unknown command uses up three bytes too.
void BoardSimulator::takeInput(const std::uint8_t* bytes, std::size_t count, Clock::time_point now,
                               std::vector<std::string>& log) {
    received.insert(received.end(), bytes, bytes + count);
    partial.insert(partial.end(), bytes, bytes + count);
    std::size_t used = 0;
    for (; partial.size() - used >= 3; used += 3) {
        const Frame frame{partial[used], partial[used + 1], partial[used + 2]};
        frames.push_back(frame);
        std::string line = "rx " + hex(frame.data(), frame.size());
        // Comes before the test for silence, so a silent board still carries out a write.
        const auto reply = answer(frame);
        if (!reply) {
            line += " (unknown command, not answered)";
        } else if (settings.Silent) {
            line += " (silent, not answered)";
        } else {
            // A reply 00 2D goes out as 00, stray, 2D with the first option, and gains a stray
            // byte at its end with the second.
            std::vector<std::uint8_t> bytesOut(reply->begin(), reply->end());
            if (settings.StrayInsideReply)
                bytesOut.insert(bytesOut.begin() + 1, kStrayByte);
            if (settings.StrayAfterReply)
                bytesOut.push_back(kStrayByte);
            schedule(std::move(bytesOut), now);
        }
        log.push_back(std::move(line));
    }
    partial.erase(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(used));
}

// Carries out the request as well as composing its reply. With BadAck set a write is refused
// before anything is stored; no reply at all means an unknown command.
std::optional<std::array<std::uint8_t, 2>> BoardSimulator::answer(const Frame& frame) {
    static constexpr std::array<std::uint8_t, 2> kAck{0x00, 0x00};
    static constexpr std::array<std::uint8_t, 2> kNak{0x00, 0x01};
    switch (frame[0]) {
    case kReadTemperature:
        return encode(temperature);
    case kReadTH:
        return encode(th);
    case kReadTL:
        return encode(tl);
    case kWriteTH:
    case kWriteTL:
        if (settings.BadAck)
            return kNak;
        (frame[0] == kWriteTH ? th : tl) = decode(frame[1], frame[2]);
        return kAck;
    default:
        return std::nullopt;
    }
}

// Only the first byte travels apart: with a delay of 20 ms and a gap of 5 ms it leaves at 20 ms
// and the rest together at 25 ms.
void BoardSimulator::schedule(std::vector<std::uint8_t> reply, Clock::time_point now) {
    const auto insert = [this](Output output) {
        // Keeps the queue sorted by due time, with equal times in order of arrival, since
        // upper_bound lands after them.
        const auto at = std::upper_bound(
            outputs.begin(), outputs.end(), output.Due,
            [](Clock::time_point due, const Output& other) { return due < other.Due; });
        outputs.insert(at, std::move(output));
    };
    const auto due = now + settings.ReplyDelay;
    if (settings.OneByteAtATime && reply.size() > 1) {
        insert({due, {reply.front()}});
        insert({due + settings.ByteGap, {reply.begin() + 1, reply.end()}});
    } else {
        insert({due, std::move(reply)});
    }
}

void BoardSimulator::runDue(Clock::time_point now, std::vector<std::string>& log) {
    const auto send = [&](const std::vector<std::uint8_t>& bytes, const char* note) {
        // Nobody would read it, and the next program to open the line would find it waiting.
        // Looked at now: the serving loop may not have seen a program that just opened it.
        pollfd deviceEnd{master.Get(), POLLIN, 0};
        deviceEndOpen = ::poll(&deviceEnd, 1, 0) >= 0 && !(deviceEnd.revents & POLLHUP);
        if (!deviceEndOpen) {
            log.push_back("tx " + hex(bytes.data(), bytes.size()) + note +
                          " (dropped: nobody has the line open)");
            return;
        }
        // Whatever does not fit is dropped, not retried, as on a line whose reader lags behind.
        const ssize_t n = ::write(master.Get(), bytes.data(), bytes.size());
        const std::size_t written = n > 0 ? static_cast<std::size_t>(n) : 0;
        sent.insert(sent.end(), bytes.begin(), bytes.begin() + static_cast<long>(written));
        std::string line = "tx " + hex(bytes.data(), bytes.size()) + note;
        if (written < bytes.size())
            line += " (dropped: the line's input is full)";
        log.push_back(std::move(line));
    };

    if (settings.Drift && now >= nextDrift) {
        stepDrift();
        // Counted from now rather than from the missed deadline, so a late thread makes one step
        // instead of a burst.
        nextDrift = now + atLeastOneMs(settings.DriftInterval);
    }
    if (settings.StrayEvery.count() > 0 && now >= nextStray) {
        if (!settings.Silent)
            send({kStrayByte}, " (stray)");
        // Moved on even when silent, or the past deadline would keep the poll timeout at 0.
        nextStray = now + settings.StrayEvery;
    }
    if (settings.FloodEvery.count() > 0 && now >= nextFlood) {
        // The clamp keeps the lower bound from exceeding the upper, which the distribution
        // requires. The noise is drawn even when silent, so silence does not change the random
        // sequence that follows.
        std::uniform_int_distribution<int> length(std::clamp(settings.FloodShortest, 1, 8), 8);
        std::uniform_int_distribution<int> value(0, 255);
        std::vector<std::uint8_t> noise(static_cast<std::size_t>(length(random)));
        for (auto& byte : noise)
            byte = static_cast<std::uint8_t>(value(random));
        if (!settings.Silent)
            send(noise, " (flood)");
        nextFlood = now + settings.FloodEvery;
    }
    // The queue is sorted, so the first output not yet due ends the search.
    while (!outputs.empty() && outputs.front().Due <= now) {
        // Silence switched on after a frame arrived still swallows its reply.
        if (!settings.Silent)
            send(outputs.front().Bytes, "");
        outputs.pop_front();
    }
}

// Moves by -0.5, 0 or +0.5 with equal chance. Around a centre of 22.5 with a span of 1 the
// temperature stays between 21.5 and 23.5.
void BoardSimulator::stepDrift() {
    std::uniform_int_distribution<int> step(-1, 1);
    const double low = std::max(driftCentre - settings.DriftSpan, kSensorMin);
    const double high = std::min(driftCentre + settings.DriftSpan, kSensorMax);
    temperature = std::clamp(halfDegree(temperature) + 0.5 * step(random), low, high);
}

int BoardSimulator::pollTimeout(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    const auto consider = [&](Clock::time_point t) {
        if (!next || t < *next)
            next = t;
    };
    if (!outputs.empty())
        consider(outputs.front().Due);
    if (settings.Drift)
        consider(nextDrift);
    if (settings.StrayEvery.count() > 0)
        consider(nextStray);
    if (settings.FloodEvery.count() > 0)
        consider(nextFlood);
    if (settings.HangUpAfter.count() > 0)
        consider(started + settings.HangUpAfter);
    // Without a deadline poll waits until the line or the pipe has something.
    if (!next)
        return -1;
    if (*next <= now)
        return 0;
    // Rounded up: 0.4 ms left, cut to 0, would make the loop spin until the deadline.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count());
}

// Called with the mutex held, and serve ends after it: the line is not reopened. hungUp is set
// before the notification, since HangUp waits for it.
void BoardSimulator::closeLine(std::vector<std::string>& log) {
    // Closing the master hangs up every open slave, and the device disappears.
    master.Reset();
    outputs.clear();
    hungUp = true;
    log.emplace_back("hang-up");
    changed.notify_all();
}

void BoardSimulator::emitLog(const std::vector<std::string>& lines) const {
    if (!logSink)
        return;
    for (const auto& line : lines)
        logSink(line);
}
