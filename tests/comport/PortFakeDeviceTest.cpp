// The port's failure paths, driven through a fake device: no pty and no timing.
#include "EComPort.h"
#include "FailureText.h"
#include "FakeSerialDevice.h"
#include "ShownFailure.h"
#include "TComPort.h"

#include <QCoreApplication>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The fault is applied to the line once the port is open. Then counts lists what the handler must
// be told, call by call, and failures the texts its reads must raise; a successful read adds to
// counts only.
struct ReceiveFaultCase {
    const char* name;
    std::function<void(FakeLine&)> fault;
    std::vector<int> counts;
    std::vector<std::string> failures;
};

// GoogleTest looks a row printer up by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const ReceiveFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class ReceiveFaultTest : public testing::TestWithParam<ReceiveFaultCase> {};

// The handler reads what it is told of, as the program's does; the line's watcher fires three
// times after the fault.
TEST_P(ReceiveFaultTest, HandlerMeetsTheFailureOnce) {
    const ReceiveFaultCase& c = GetParam();
    // Declared before the port so that it outlives it: the fake device keeps a reference to the
    // line and still writes to it when it is destroyed.
    FakeLine line;
    TComPort port(nullptr, line.Factory());
    std::vector<int> counts;
    std::vector<std::string> failures;
    port.OnRxChar = [&](QObject*, int count) {
        counts.push_back(count);
        std::vector<unsigned char> buffer(static_cast<size_t>(count));
        // The failure is caught inside the handler, so it does not travel on through the port's
        // own code and the watcher that called it.
        const std::string failure = FailureOf([&] { port.Read(buffer.data(), count); });
        if (failure != "no failure")
            failures.push_back(failure);
    };
    // Opening comes before the fault, so that the fault meets a running port and not its opening.
    // Until the port has set its watcher, Notify does nothing.
    port.Open();
    c.fault(line);
    for (int i = 0; i < 3; ++i)
        line.Notify();
    // Three notifications must not bring three reports: each fault is announced once, and the port
    // stays open until the caller closes it.
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(failures, c.failures);
    EXPECT_TRUE(port.Connected());
    EXPECT_NO_THROW(port.Close());
    EXPECT_EQ(line.Released, 1);
}

// A failure without bytes is announced with a count of 1, so that the handler makes a read and
// meets the error there. For QueueLevelUnreadable the text names ClearCommError although the
// handler only called Read. The number in each text is the errno value, 5 for EIO.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReceiveFaultTest,
    testing::Values(
        ReceiveFaultCase{"HungUp",
                         [](FakeLine& l) { l.HungUp = true; },
                         {1},
                         {"ReadFile function failed (win error code: 5)"}},
        // The reply is read first; the next notification brings the hang-up.
        ReceiveFaultCase{"ReplyThenHangUp",
                         [](FakeLine& l) {
                             // Set directly and not through Arrive, which would notify at once,
                             // before the hang-up is in place.
                             l.Incoming = {0x00, 0x32};
                             l.HungUp = true;
                         },
                         {2, 1},
                         {"ReadFile function failed (win error code: 5)"}},
        ReceiveFaultCase{"QueueLevelUnreadable",
                         [](FakeLine& l) { l.WaitingError = EIO; },
                         {1},
                         {"ClearCommError function failed (win error code: 5)"}},
        // A live line that fails one read stays watched; its bytes are not announced again.
        ReceiveFaultCase{"ReadFailsOnALiveLine",
                         [](FakeLine& l) {
                             // The fake's Read throws before it removes anything, so the pair
                             // stays queued through all three notifications.
                             l.Incoming = {0x00, 0x32};
                             l.ReadError = EIO;
                         },
                         {2},
                         {"ReadFile function failed (win error code: 5)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed read must not silence the port for good. The first two bytes are announced and stay
// unread; after a third arrives, the handler has to be called again with the full count.
TEST(PortFakeDevice, LiveLineIsWatchedAgainAfterAFailedRead) {
    FakeLine line;
    TComPort port(nullptr, line.Factory());
    std::vector<int> counts;
    port.OnRxChar = [&](QObject*, int count) {
        counts.push_back(count);
        std::vector<unsigned char> buffer(static_cast<size_t>(count));
        FailureOf([&] { port.Read(buffer.data(), count); });
    };
    port.Open();
    line.ReadError = EIO;
    line.Arrive({0x00, 0x32});
    // Cleared before the next notification, so the second read succeeds and empties the queue.
    line.ReadError = 0;
    // The unread pair waits; a new byte is news and the count covers all three.
    line.Incoming.push_back(0x01);
    // Notify has no effect while the port is not watching, so it is repeated with the event loop
    // run in between, which gives the port the chance to resume. The limit of 20 rounds makes a
    // port that stays silent fail the comparison below instead of hanging the test.
    for (int i = 0; i < 20 && counts.size() < 2; ++i) {
        line.Notify();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
    }
    EXPECT_EQ(counts, (std::vector<int>{2, 3}));
}

// The purge throws while the port closes, and the error reaches the caller. The port must then be
// as usable as before, with its light on and its watcher active, so that closing can be tried
// again.
TEST(PortFakeDevice, FailedClosingLeavesThePortOpenAndWatched) {
    FakeLine line;
    TComPort port(nullptr, line.Factory());
    port.Open();
    line.PurgeError = EIO;
    EXPECT_EQ(FailureOf([&] { port.Close(); }), "PurgeComm function failed (win error code: 5)");
    EXPECT_TRUE(port.Connected());
    EXPECT_TRUE(port.LedLit(lsConn));
    EXPECT_TRUE(line.Watching);
    line.PurgeError = 0;
    // With the purge working again the same call succeeds. The count of 1 below covers both
    // attempts, so the device is released once in all.
    port.Close();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(line.Released, 1);
}

// The write error goes to the caller and does not close the port. The fake throws before it stores
// anything, so Written holds the three bytes of the second attempt and not six. 110 is ETIMEDOUT
// on Linux.
TEST(PortFakeDevice, FailedWriteReachesTheCallerAndKeepsThePortOpen) {
    FakeLine line;
    TComPort port(nullptr, line.Factory());
    port.Open();
    const unsigned char frame[3] = {0x01, 0x02, 0x03};
    line.WriteError = ETIMEDOUT;
    EXPECT_EQ(FailureOf([&] { port.Write(frame, 3); }),
              "WriteFile function failed (win error code: 110)");
    EXPECT_TRUE(port.Connected());
    line.WriteError = 0;
    EXPECT_EQ(port.Write(frame, 3), 3);
    EXPECT_EQ(line.Written, (std::vector<unsigned char>{0x01, 0x02, 0x03}));
}

// Here the device is already made when its settings are refused, so opening has to undo that step
// as well as report the error.
TEST(PortFakeDevice, RefusedOpeningLeavesNothingOpen) {
    const struct {
        const char* name;
        std::function<void(FakeLine&)> fault;
        const char* text;
    } cases[] = {
        {"line settings refused", [](FakeLine& l) { l.RefuseLine = true; },
         "SetCommState function failed (win error code: 22)"},
    };
    for (const auto& c : cases) {
        FakeLine line;
        // Set before Open, because the settings are applied during opening.
        c.fault(line);
        TComPort port(nullptr, line.Factory());
        EXPECT_EQ(FailureOf([&] { port.Open(); }), c.text) << c.name;
        EXPECT_FALSE(port.Connected()) << c.name;
        EXPECT_FALSE(port.LedLit(lsConn)) << c.name;
        // Compares the two counts, so that whatever device was made must also have been destroyed
        // while the port object still exists.
        EXPECT_EQ(line.Released, line.Opened) << c.name;
    }
}

// The factory itself throws, so there is no device to release. The port's name is left as
// constructed, which the factory receives as /dev/ttyS0, and the single call shows that opening is
// not retried.
TEST(PortFakeDevice, DeviceThatCannotBeTakenLeavesThePortClosed) {
    int calls = 0;
    TComPort port(nullptr,
                  [&calls](const QString& path, QObject*) -> std::unique_ptr<SerialDevice> {
                      ++calls;
                      EXPECT_EQ(path, QStringLiteral("/dev/ttyS0"));
                      throw OpenFailure(ENOENT);
                  });
    EXPECT_EQ(FailureOf([&] { port.Open(); }), "Unable to open com port (win error code: 2)");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(port.LedLit(lsConn));
}

// A pasted name may carry a NUL; the system would open what comes before it.
TEST(PortFakeDevice, NameWithANulIsRefusedBeforeAnyDevice) {
    const char* const hint = "Le nom du port contient un caractère nul : retapez-le ou "
                             "choisissez-le dans la liste de « Configurer ».";
    // The NUL stands in the middle, alone and at the end. The last one matters because a C string
    // would end there and name an ordinary device, /dev/ttyUSB0.
    for (const QString& name :
         {QStringLiteral("COM1") + QChar(u'\0') + QStringLiteral("junk"), QString(QChar(u'\0')),
          QStringLiteral("/dev/ttyUSB0") + QChar(u'\0')}) {
        FakeLine line;
        TComPort port(nullptr, line.Factory());
        port.Port = name;
        // Opened twice, once for the bare error and once for the text shown to the user, which
        // adds the hint on a second line. A refused attempt must not change the outcome of the
        // next.
        EXPECT_EQ(FailureOf([&] { port.Open(); }), "Unable to open com port (win error code: 22)");
        EXPECT_EQ(ShownFailureOf([&] { port.Open(); }, name),
                  std::string("Unable to open com port (win error code: 22)\n") + hint);
        // No device was made by either attempt, so the name is checked before the factory is
        // called.
        EXPECT_EQ(line.Opened, 0);
        EXPECT_FALSE(port.Connected());
        // The termios device refuses it too, whoever calls it.
        EXPECT_EQ(ShownFailureOf([&] { OpenPosixSerialDevice(name, nullptr); }, name),
                  std::string("Unable to open com port (win error code: 22)\n") + hint);
    }
}

} // namespace
