/*
 * Runs a BoardSimulator from the command line until SIGINT or SIGTERM arrives. The arguments
 * become a CommandLine whose Options go to the board, which serves on its own thread. Meanwhile
 * the main thread waits for the stop signals, and the timeout of that wait doubles as the timer
 * for sending XOFF or replugging. A DeviceLink gives a stable name to a pty path that can change.
 * The signals must be blocked before the first board is built, and a link is taken down before its
 * board.
 */
#include "BoardSimulator.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kUsageExit = 2;

// The defaults quoted here (21.5, 3000, 50, 500) are plain text; the effective ones are the
// initializers in SimulatorOptions and CommandLine, so change both together.
constexpr const char* kUsage =
    R"(Usage: korvanel-board-simulator [options]

Simulates the temperature board (PIC16F628A + DS1620) on a pseudo-terminal. Prints the
device path, logs every frame and reply to stderr, and runs until SIGINT or SIGTERM.

  --link PATH           also make PATH a symbolic link to the device (removed at exit)
  --temperature T       starting temperature in degrees C (default 21.5)
  --no-drift            keep the temperature fixed
  --drift-interval MS   time between half-degree drift steps (default 3000)
  --seed N              seed of the drift, for repeatable runs
  --silent              read frames but never answer
  --delay MS            answer each frame MS milliseconds late
  --one-byte            send the two bytes of a reply in separate writes
  --byte-gap MS         gap between those writes (default 50)
  --bad-ack             answer threshold writes with 00 01 and store nothing
  --stray               append one stray byte (80) to every reply
  --stray-every MS      also send an unsolicited stray byte every MS milliseconds
  --hang-up-after MS    hang up the line MS milliseconds after start
  --stray-inside        put one stray byte (80) between the two bytes of every reply
  --flood MS            send a burst of 1 to 8 random bytes every MS milliseconds
  --xoff-every MS       send an XOFF (13) every MS milliseconds
  --replug-every MS     unplug the board (close the pty, remove the --link) after MS
                        milliseconds, and plug it back in on a new pty at the same --link
  --replug-pause MS     how long the board stays unplugged (default 500)
  --help                show this text
)";

// A type of its own lets main print the usage text and exit with 2 for bad arguments, while other
// exceptions exit with 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    SimulatorOptions Options;
    std::string Link;
    // Zero means never. Has no effect while ReplugEvery is above zero, because run picks the
    // replug loop first.
    std::chrono::milliseconds XoffEvery{0};
    bool Help = false;
    std::chrono::milliseconds ReplugEvery{0};
    std::chrono::milliseconds ReplugPause{500};
};

template <class T> T parseNumber(std::string_view option, std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "30x" parses as 30 but stops before the x, so it is
    // refused. Empty text and values out of T's range, such as -1 for an unsigned seed, set ec.
    if (ec != std::errc{} || end != text.data() + text.size())
        throw UsageError(std::string(option) + ": not a number: " + std::string(text));
    return value;
}

// Zero is let through, since it is how the periodic options are switched off. Parsing as a signed
// type lets "-5" get the message about negatives instead of "not a number".
std::chrono::milliseconds parseMs(std::string_view option, std::string_view text) {
    const auto ms = parseNumber<long>(option, text);
    if (ms < 0)
        throw UsageError(std::string(option) + ": must not be negative");
    return std::chrono::milliseconds(ms);
}

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    auto& o = line.Options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Advances i past the value, so the loop does not read it as an option: with "--seed 7
        // --silent", i moves from 1 to 2 here and the loop goes on at 3. arg keeps naming the
        // option, as it was bound before the move.
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc)
                throw UsageError(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            line.Help = true;
        } else if (arg == "--link") {
            line.Link = value();
            if (line.Link.empty())
                throw UsageError("--link needs a path");
        } else if (arg == "--temperature") {
            // from_chars also accepts "nan" and "inf". The range test is a negated "inside", so
            // NaN, for which both comparisons are false, is refused too.
            o.Temperature = parseNumber<double>(arg, value());
            // The range the 9-bit code can carry.
            if (!(o.Temperature >= -128.0 && o.Temperature <= 127.5))
                throw UsageError("--temperature must be from -128 to 127.5");
        } else if (arg == "--no-drift") {
            o.Drift = false;
        } else if (arg == "--drift-interval") {
            o.DriftInterval = parseMs(arg, value());
        } else if (arg == "--seed") {
            o.Seed = parseNumber<std::uint32_t>(arg, value());
        } else if (arg == "--silent") {
            o.Silent = true;
        } else if (arg == "--delay") {
            o.ReplyDelay = parseMs(arg, value());
        } else if (arg == "--one-byte") {
            o.OneByteAtATime = true;
        } else if (arg == "--byte-gap") {
            o.ByteGap = parseMs(arg, value());
        } else if (arg == "--bad-ack") {
            o.BadAck = true;
        } else if (arg == "--stray") {
            o.StrayAfterReply = true;
        } else if (arg == "--stray-every") {
            o.StrayEvery = parseMs(arg, value());
        } else if (arg == "--hang-up-after") {
            o.HangUpAfter = parseMs(arg, value());
        } else if (arg == "--stray-inside") {
            o.StrayInsideReply = true;
        } else if (arg == "--flood") {
            o.FloodEvery = parseMs(arg, value());
        } else if (arg == "--xoff-every") {
            line.XoffEvery = parseMs(arg, value());
        } else if (arg == "--replug-every") {
            line.ReplugEvery = parseMs(arg, value());
        } else if (arg == "--replug-pause") {
            line.ReplugPause = parseMs(arg, value());
        } else {
            throw UsageError("unknown option: " + std::string(arg));
        }
    }
    // Checked after the loop so that the two options may come in either order.
    if (line.ReplugEvery.count() > 0 && line.Link.empty())
        throw UsageError("--replug-every needs --link: the board comes back on another pty");
    return line;
}

std::string readLink(const std::string& path) {
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // failure, such as a missing path, gives an empty string.
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// A symbolic link to the device for the run. Any symbolic link already at the path is replaced:
// after a crash the pty number may have been reused, so staleness cannot be told reliably.
class DeviceLink {
public:
    DeviceLink(std::string path, std::string target) : linkPath(path), linkTarget(target) {
        struct stat st {};
        // lstat looks at the link itself, so a link whose pty is gone still counts as present;
        // stat would fail on it, and the plain symlink below would then fail because the name is
        // taken.
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                throw std::runtime_error("refusing to replace " + path +
                                         ": it is not a symbolic link");
            // Replace atomically, so the path never points nowhere.
            const std::string temporary = path + ".new-" + std::to_string(::getpid());
            if (::symlink(target.c_str(), temporary.c_str()) != 0)
                throw std::runtime_error("cannot create " + temporary + ": " +
                                         std::strerror(errno));
            if (::rename(temporary.c_str(), path.c_str()) != 0) {
                // Saved first, because unlink may overwrite errno. The clean-up has to happen
                // here: a constructor that throws gets no destructor call.
                const int error = errno;
                ::unlink(temporary.c_str());
                throw std::runtime_error("cannot replace " + path + ": " + std::strerror(error));
            }
        } else if (::symlink(target.c_str(), path.c_str()) != 0) {
            throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
        }
    }
    ~DeviceLink() {
        // Leave it alone if another run has taken the path over since.
        if (readLink(linkPath) == linkTarget)
            ::unlink(linkPath.c_str());
    }
    // A copy's destructor would remove the link while the other object still stood for it.
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

private:
    std::string linkPath;
    std::string linkTarget;
};

// A stop signal within `wait`, or 0.
int waitForStop(const sigset_t& stopSignals, std::chrono::milliseconds wait) {
    timespec timeout{};
    // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    timeout.tv_sec = static_cast<time_t>(wait.count() / 1000);
    timeout.tv_nsec = static_cast<long>(wait.count() % 1000) * 1000000L;
    // Needs the signals blocked by the caller. One that arrives between two waits stays pending
    // and is returned by the next, so none is lost while a board is being rebuilt. Failure, the
    // timeout included, becomes 0.
    const int signal = sigtimedwait(&stopSignals, nullptr, &timeout);
    return signal > 0 ? signal : 0;
}

// Unplugs and plugs the board back in until a stop signal comes; returns that signal.
int replugUntilStopped(const CommandLine& line, std::unique_ptr<BoardSimulator>& board,
                       std::unique_ptr<DeviceLink>& link, const sigset_t& stopSignals) {
    for (;;) {
        if (const int signal = waitForStop(stopSignals, line.ReplugEvery))
            return signal;
        // The adapter's name goes with it, as /dev/serial/by-id/... does.
        link.reset();
        // Both pointers stay null through the pause, and also on return if the stop signal comes
        // then, so the caller must not use them afterwards.
        board.reset();
        std::printf("Board unplugged\n");
        std::fflush(stdout);
        if (const int signal = waitForStop(stopSignals, line.ReplugPause))
            return signal;
        // A new board starts over from the same options: starting temperature, seed and hang-up
        // time apply afresh.
        board = std::make_unique<BoardSimulator>(line.Options);
        link = std::make_unique<DeviceLink>(line.Link, board->DevicePath());
        std::printf("Board plugged back in on %s\n", board->DevicePath().c_str());
        std::fflush(stdout);
    }
}

int run(CommandLine& line) {
    // Blocked before the serving thread starts, so only sigwait below ever sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const auto start = std::chrono::steady_clock::now();
    // Stored in line.Options itself because replugUntilStopped builds later boards from it. start
    // is captured by value, so the times run on across replugs.
    line.Options.Log = [start](const std::string& text) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::fprintf(stderr, "[%9.3f] %s\n", elapsed.count(), text.c_str());
    };

    auto board = std::make_unique<BoardSimulator>(line.Options);
    // Declared after board so that it is destroyed first, removing the link before the pty closes.
    std::unique_ptr<DeviceLink> link;
    if (!line.Link.empty())
        link = std::make_unique<DeviceLink>(line.Link, board->DevicePath());

    std::printf("Board simulator ready on %s\n", board->DevicePath().c_str());
    if (link)
        std::printf("Linked as %s\n", line.Link.c_str());
    // Piped stdout is block-buffered, so without the flush a script waiting for the ready line
    // would not see it. The link already exists by then.
    std::fflush(stdout);

    int signal = 0;
    if (line.ReplugEvery.count() > 0) {
        signal = replugUntilStopped(line, board, link, stopSignals);
    } else if (line.XoffEvery.count() > 0) {
        const auto ms = line.XoffEvery.count();
        const timespec every{static_cast<time_t>(ms / 1000),
                             static_cast<long>(ms % 1000) * 1000000};
        // A negative result is normally the timeout, so one XOFF goes out per interval until a
        // signal number ends the loop.
        while ((signal = sigtimedwait(&stopSignals, nullptr, &every)) < 0)
            board->SendUnasked({BoardSimulator::kXoff});
    } else {
        sigwait(&stopSignals, &signal);
    }
    std::fprintf(stderr, "%s received, stopping\n", strsignal(signal));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CommandLine line;
    try {
        line = parseCommandLine(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "korvanel-board-simulator: %s\n\n%s", e.what(), kUsage);
        return kUsageExit;
    }
    // Looked at after the whole line has parsed, so an unknown option beside --help is still a
    // usage error.
    if (line.Help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        return run(line);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvanel-board-simulator: %s\n", e.what());
        return 1;
    }
}
