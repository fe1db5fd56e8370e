/*
 * Runs the board simulator as a separate program and checks what can be seen from outside: its
 * first lines of output, its link, its bytes on the line and its exit status. The serving tests
 * first read the "ready" line, since it carries the device path, then talk through a SlaveLine and
 * finish with SIGTERM and WaitExit. The refusal tests go straight to WaitExit, as the program
 * should stop by itself. If a test leaves early, the destructors still kill the child and remove
 * its directory.
 */
#include "SlaveLine.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace std::chrono_literals;

namespace {

// The command, run with its stdout on a pipe and its log thrown away.
class SimulatorProcess {
public:
    explicit SimulatorProcess(const std::vector<std::string>& args) {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the child, apart from the copy that adddup2
        // makes as its stdout.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
        out.Reset(fds[0]);
        // Closed when the constructor ends. Were the parent to keep a write end, reading would
        // never meet end of file after the child has gone.
        UniqueFd writeEnd(fds[1]);

        std::vector<std::string> all{KORVANEL_BOARD_SIMULATOR_EXE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // These pointers look into the strings of "all", so that vector must not change before the
        // spawn.
        for (auto& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns its error number and need not set errno, hence "error" in the
        // exception.
        if (error != 0)
            throw std::system_error(error, std::generic_category(), "posix_spawn");
    }
    ~SimulatorProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // One line of stdout, without its newline; empty if none came in time.
    std::string ReadLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string line;
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // Waits in slices of at most 50 ms, so the deadline is looked at again even when the
            // child stays quiet.
            pollfd pfd{out.Get(), POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            // One byte per read leaves whatever follows the newline in the pipe for the next call.
            // End of file also ends the line, and returns what had been gathered.
            if (::read(out.Get(), &c, 1) != 1 || c == '\n')
                return line;
            line += c;
        }
        return {};
    }

    void Signal(int number) { ::kill(pid, number); }

    // The exit status, or -1 if it did not exit in time.
    int WaitExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // The child is reaped and its number may be reused, so the destructor must no
                // longer signal it.
                pid = -1;
                // Death by a signal is given as the shell does it: SIGKILL, number 9, becomes 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

private:
    pid_t pid = -1;
    UniqueFd out;
};

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = testing::TempDir() + "board-simulator-XXXXXX";
        // mkdtemp writes the unique name over the six X's in place, which is why the pattern is a
        // writable string.
        if (!::mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};

bool exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself. With stat, a link left behind but pointing to a vanished
    // device would pass for removed.
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(BoardSimulatorCommand, ServesUntilTerminatedAndCleansUp) {
    TemporaryDirectory dir;
    const std::string link = dir.File("ttyBOARD");
    SimulatorProcess process({"--temperature", "25", "--no-drift", "--link", link});

    const std::string ready = process.ReadLine(5s);
    const std::string prefix = "Board simulator ready on ";
    ASSERT_EQ(ready.rfind(prefix, 0), 0u) << ready;
    const std::string device = ready.substr(prefix.size());
    EXPECT_EQ(process.ReadLine(2s), "Linked as " + link);

    char target[256] = {};
    // readlink adds no terminating zero. The zeroed buffer, with one byte held back, supplies it.
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), device);

    {
        SlaveLine line(link);
        // Opened by the link and not the device path, so the link is shown to lead to a board that
        // answers: 25 degrees is 50 half degrees, 0x32.
        line.Send({0xAA, 0x00, 0x00});
        EXPECT_EQ(line.ReadBytes(2, 2s), (Bytes{0x00, 0x32}));
    }

    process.Signal(SIGTERM);
    EXPECT_EQ(process.WaitExit(5s), 0);
    EXPECT_FALSE(exists(link));
}

TEST(BoardSimulatorCommand, SendsAnXoffEverySoOften) {
    SimulatorProcess process({"--no-drift", "--xoff-every", "20"});
    const std::string ready = process.ReadLine(5s);
    const std::string prefix = "Board simulator ready on ";
    ASSERT_EQ(ready.rfind(prefix, 0), 0u) << ready;

    SlaveLine line(ready.substr(prefix.size()));
    // Nothing was sent, so these bytes come unasked. 0x13 is XOFF, which a line with software flow
    // control on would swallow.
    EXPECT_EQ(line.ReadBytes(3, 2s), (Bytes{0x13, 0x13, 0x13}));
    process.Signal(SIGTERM);
    EXPECT_EQ(process.WaitExit(5s), 0);
}

TEST(BoardSimulatorCommand, RefusesToReplaceARegularFile) {
    TemporaryDirectory dir;
    const std::string path = dir.File("precious");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the simulator starts.
    std::ofstream(path) << "keep me";

    SimulatorProcess process({"--link", path});
    EXPECT_EQ(process.WaitExit(5s), 1);
    std::ifstream in(path);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
}

TEST(BoardSimulatorCommand, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases{
        {"--bogus"},
        {"--delay"},
        {"--delay", "soon"},
        {"--hang-up-after", "-5"},
        {"--temperature", "200"},
        {"--flood", "often"},
        {"--xoff-every", "-1"},
    };
    for (const auto& args : cases) {
        SimulatorProcess process(args);
        // Status 2 sets a bad command line apart from the refused link above, which gives 1. A
        // timeout gives -1 and a signal 128 or more, so neither can pass for it.
        EXPECT_EQ(process.WaitExit(5s), 2) << args.front();
    }
}

} // namespace
