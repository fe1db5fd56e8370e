#pragma once

#include "UniqueFd.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

// How the simulated board behaves; every misbehaviour can also be switched at run time.
struct SimulatorOptions {
    // A board that reads `temperature` and keeps it.
    static SimulatorOptions Steady(double temperature) {
        SimulatorOptions options;
        options.Temperature = temperature;
        options.Drift = false;
        return options;
    }

    // Starting reading in °C.
    double Temperature = 21.5;
    // A bounded random walk of half-degree steps around the starting reading.
    bool Drift = true;
    std::chrono::milliseconds DriftInterval{3000};
    // Band of the walk, either side of the starting reading.
    double DriftSpan = 3.0;
    // Without a seed the walk differs from run to run.
    std::optional<std::uint32_t> Seed;

    // Frames are still read, recorded and applied; nothing is ever sent.
    bool Silent = false;
    // Each reply goes out this long after its frame arrived.
    std::chrono::milliseconds ReplyDelay{0};
    // The two bytes of a reply go out in separate writes, byteGap apart.
    bool OneByteAtATime = false;
    std::chrono::milliseconds ByteGap{50};
    // Writes are answered 0x00 0x01 and the threshold is left unchanged.
    bool BadAck = false;
    // One stray byte follows each reply in the same write (arrives together with the reply).
    bool StrayAfterReply = false;
    // An unsolicited stray byte every so often, on its own; zero: never.
    std::chrono::milliseconds StrayEvery{0};
    // The line hangs up this long after construction; zero: never.
    std::chrono::milliseconds HangUpAfter{0};
    // One stray byte (80) between the two bytes of each reply, in the same write.
    bool StrayInsideReply = false;
    // A burst of FloodShortest to eight random bytes this often, unasked; zero: never.
    std::chrono::milliseconds FloodEvery{0};
    // Bursts of three bytes or more can never pass for a two-byte reply on their own.
    int FloodShortest = 1;

    // Called on the serving thread with one line per event ("rx AA 00 00", "tx 00 32", ...).
    std::function<void(const std::string&)> Log;
};

// The acquisition board's firmware behind a pseudo-terminal. The program opens DevicePath() as
// its serial port; the simulator holds only the master, so the device end is free whenever
// no program has it open, and the board serves whoever opens it next. Frames are taken as
// consecutive groups of three bytes.
// A frame with an unknown command byte is recorded and not answered.
class BoardSimulator {
public:
    using Frame = std::array<std::uint8_t, 3>;
    using Clock = std::chrono::steady_clock;

    // Two of them alone on the line read as -64 °C, which no DS1620 gives: a pair of strays
    // that no reply comes near can still not pass for a reading.
    static constexpr std::uint8_t kStrayByte = 0x80;
    static constexpr std::uint8_t kXoff = 0x13;
    // How often the line is looked at again while nobody has its device end open.
    static constexpr int kLookAgainMs = 20;

    // Throws std::system_error when the pseudo-terminal cannot be set up.
    explicit BoardSimulator(SimulatorOptions options = {});
    ~BoardSimulator();
    BoardSimulator(const BoardSimulator&) = delete;
    BoardSimulator& operator=(const BoardSimulator&) = delete;

    // The slave side, e.g. /dev/pts/7.
    const std::string& DevicePath() const { return devicePath; }

    // Fixes the reading and stops the drift. Replies carry the nearest half degree.
    void SetTemperature(double t);
    double Temperature() const;
    void SetDrift(bool on);
    double TH() const;
    double TL() const;
    void SetTH(double t);
    void SetTL(double t);

    void SetSilent(bool on);
    void SetReplyDelay(std::chrono::milliseconds delay);
    void SetOneByteAtATime(bool on);
    void SetByteGap(std::chrono::milliseconds gap);
    void SetBadAck(bool on);
    void SetStrayAfterReply(bool on);
    void SetStrayEvery(std::chrono::milliseconds interval);
    void SetStrayInsideReply(bool on);
    void SetFloodEvery(std::chrono::milliseconds interval, int shortest = 1);
    // Sends these bytes now, unasked (an XOFF, 0x13, say), unless the board is silent.
    void SendUnasked(std::vector<std::uint8_t> bytes);

    // Every complete frame received so far, in order.
    std::vector<Frame> Frames() const;
    // True once at least n frames were received; false if the timeout passed first.
    bool WaitForFrames(std::size_t n, std::chrono::milliseconds timeout) const;
    // Every byte received, a partial frame included.
    std::vector<std::uint8_t> Received() const;
    // Every byte sent: replies and stray bytes.
    std::vector<std::uint8_t> Sent() const;

    // Closes the line now, as when the board is unplugged; returns once it is closed.
    void HangUp();
    bool IsHungUp() const;

private:
    struct Output {
        Clock::time_point Due;
        std::vector<std::uint8_t> Bytes;
    };

    void serve();
    void wake() const;
    void takeInput(const std::uint8_t* bytes, std::size_t count, Clock::time_point now,
                   std::vector<std::string>& log);
    std::optional<std::array<std::uint8_t, 2>> answer(const Frame& frame);
    void schedule(std::vector<std::uint8_t> reply, Clock::time_point now);
    void runDue(Clock::time_point now, std::vector<std::string>& log);
    void stepDrift();
    int pollTimeout(Clock::time_point now) const;
    void closeLine(std::vector<std::string>& log);
    void emitLog(const std::vector<std::string>& lines) const;

    std::string devicePath;
    UniqueFd master;
    UniqueFd wakeRead;
    UniqueFd wakeWrite;
    std::function<void(const std::string&)> logSink;
    Clock::time_point started;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    SimulatorOptions settings;
    double temperature;
    double driftCentre;
    double th = 15.0;
    double tl = 10.0;
    std::mt19937 random;
    Clock::time_point nextDrift;
    Clock::time_point nextStray;
    Clock::time_point nextFlood;
    std::deque<Output> outputs;
    std::vector<std::uint8_t> partial;
    std::vector<Frame> frames;
    std::vector<std::uint8_t> received;
    std::vector<std::uint8_t> sent;
    // Serving thread only: whether a program has the device end open, as the last read showed.
    bool deviceEndOpen = true;
    bool lookAgain = false;
    // Whether "device end closed" was logged since the last byte came in; not at the start.
    bool nobodyLogged = true;
    bool stop = false;
    bool hangUpRequested = false;
    bool hungUp = false;

    std::thread thread;
};
