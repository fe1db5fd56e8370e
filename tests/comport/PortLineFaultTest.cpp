// Faults of a real line: a board that holds the line with XOFF, and a program holding the port
// that is asked to end, or killed, while something else keeps the tty open.
#include "DroppedCapabilities.h"
#include "EComPort.h"
#include "FailureText.h"
#include "PtyPair.h"
#include "ShownFailure.h"
#include "TComPort.h"

#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

bool takesOutput(int fd) {
    pollfd out{fd, POLLOUT, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT);
}

// Waits for the line discipline to act on a flow byte sent a moment ago.
bool waitTakesOutput(int fd, bool wanted) {
    return RunEventLoopUntil([&] { return takesOutput(fd) == wanted; });
}

bool exclusive(int fd) {
    int set = 0;
    return ::ioctl(fd, TIOCGEXCL, &set) == 0 && set != 0;
}

TEST(HeldLine, XoffFailsTheWriteInsteadOfHoldingTheWindow) {
    PtyPair pty;
    TComPort port;
    port.Port = pty.SlavePath();
    port.FlowControl.XonXoffIn = port.FlowControl.XonXoffOut = true; // "Software"
    port.Open();

    pty.Send({0x13});
    ASSERT_TRUE(waitTakesOutput(pty.Slave(), false));
    const Bytes held{0x01, 0xAA, 0x02};
    EXPECT_EQ(FailureOf([&] { port.Write(held.data(), 3); }),
              "WriteFile function failed (win error code: 110)");
    EXPECT_TRUE(port.Connected());

    // Once the board frees the line, the next frame goes out alone: the failed one was dropped.
    pty.Send({0x11});
    ASSERT_TRUE(waitTakesOutput(pty.Slave(), true));
    const Bytes next{0x01, 0xEE, 0x00};
    EXPECT_EQ(port.Write(next.data(), 3), 3);
    EXPECT_EQ(pty.Receive(6, 300), next);
}

struct EndingCase {
    const char* name;
    int signal;
    bool endsCleanly; // leaves its loop, so the port is closed and its exclusive flag cleared
};

// GoogleTest looks a row printer up by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.name;
}

class EndingTest : public testing::TestWithParam<EndingCase> {};

const char* const staleHint =
    "Le port est marqué exclusif mais aucun programme ne le tient : un programme arrêté sans le "
    "libérer l'a laissé ainsi pendant qu'un autre (socat, ser2net...) garde le port ouvert. "
    "Fermez ce dernier ou rebranchez l'adaptateur, puis réessayez.";

// The test keeps the tty open all along, as a bridge (socat, ser2net) would.
TEST_P(EndingTest, ExclusiveFlagOutlivesOnlyAKill) {
    const EndingCase& c = GetParam();
    PtyPair pty;
    QProcess holder;
    holder.start(QStringLiteral(KORVANEL_PORT_HOLDER), {pty.SlavePath()});
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << holder.readAllStandardError().toStdString();
    ASSERT_EQ(holder.readAllStandardOutput(), "open\n");
    EXPECT_TRUE(exclusive(pty.Slave()));

    ::kill(static_cast<pid_t>(holder.processId()), c.signal);
    ASSERT_TRUE(holder.waitForFinished(10000));
    if (c.endsCleanly) {
        EXPECT_EQ(holder.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(holder.exitCode(), 0);
        EXPECT_FALSE(exclusive(pty.Slave()));
    } else {
        EXPECT_EQ(holder.exitStatus(), QProcess::CrashExit);
        EXPECT_TRUE(exclusive(pty.Slave()));
    }

    // The next opening, as a user without the right to pass the flag.
    TComPort next;
    next.Port = pty.SlavePath();
    const DroppedCapabilities user({CAP_SYS_ADMIN});
    const std::string failure = ShownFailureOf([&] { next.Open(); }, next.Port);
    std::string expected = "no failure";
    if (!c.endsCleanly) {
        expected = "Unable to open com port (win error code: 16)\n";
        expected += staleHint;
    }
    EXPECT_EQ(failure, expected);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingTest,
                         testing::Values(EndingCase{"Term", SIGTERM, true},
                                         EndingCase{"Interrupt", SIGINT, true},
                                         EndingCase{"HangUp", SIGHUP, true},
                                         EndingCase{"Kill", SIGKILL, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExclusiveFlag, SetWhileOpenClearedByClosing) {
    PtyPair pty;
    TComPort port;
    port.Port = pty.SlavePath();
    port.Open();
    EXPECT_TRUE(exclusive(pty.Slave()));
    port.Close();
    EXPECT_FALSE(exclusive(pty.Slave()));
}

// A port that a running Korvanel holds is busy, not stale.
TEST(ExclusiveFlag, LiveHolderGivesTheBusyHint) {
    PtyPair pty;
    TComPort first;
    first.Port = pty.SlavePath();
    first.Open();
    TComPort second;
    second.Port = pty.SlavePath();
    const DroppedCapabilities user({CAP_SYS_ADMIN});
    EXPECT_EQ(ShownFailureOf([&] { second.Open(); }, second.Port),
              "Unable to open com port (win error code: 16)\nLe port est déjà utilisé par un "
              "autre programme : fermez ce programme, puis réessayez.");
}

} // namespace
