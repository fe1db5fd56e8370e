/*
 * Drives a real TComPort on the slave side of a pseudo-terminal while the test plays the board on
 * the master side. It covers names and error texts, what Open sets or refuses, reading and
 * writing, the lamps, and what happens on a hang-up or when a handler closes the port. Writes and
 * reads are direct calls, but OnRxChar runs only from the event loop, so tests first queue bytes,
 * then run the loop until a condition holds. PortTest logs lamp changes, announced counts and
 * received bytes for the tests to compare. Error numbers are Linux errno values, although the
 * texts say "win error code".
 */
#include "TComPort.h"
#include "EComPort.h"
#include "HandlerGuard.h"
#include "PtyPair.h"
#include "ShownFailure.h"
#include "TestSeams.h"

#include <QSocketNotifier>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Turns the outcome into text, so one comparison covers both success and failure. On "opened" the
// port stays open; an exception of another type goes through and fails the test.
std::string openFailure(TComPort& port) {
    try {
        port.Open();
    } catch (const EComPort& error) {
        return error.what();
    }
    return "opened";
}

// A handler that reads what it is told of and notes each count and each failed read;
// `first` runs before the read.
std::function<void(QObject*, int)> noteFailingReads(TComPort& port, std::vector<int>& counts,
                                                    std::vector<std::string>& failures,
                                                    std::function<void()> first = {}) {
    // The port and both lists are held by reference and must outlive the handler; first is copied,
    // so a temporary lambda will do. The count is noted before the read, so a notification whose
    // read throws still leaves its count.
    return [&port, &counts, &failures, first](QObject*, int count) {
        counts.push_back(count);
        if (first)
            first();
        Bytes buffer(static_cast<size_t>(count));
        try {
            port.Read(buffer.data(), count);
        } catch (const EComPort& error) {
            failures.push_back(error.what());
        }
    };
}

class PortTest : public ::testing::Test {
protected:
    // The port is named but not opened, so a test can still change settings or set a handler. Lamp
    // changes are logged from here on, which puts the first Open's lsConn in the list unless the
    // test clears it.
    PortTest() {
        port.Port = pty.SlavePath();
        QObject::connect(&port, &TComPort::LedChanged, [this](TLedSignal signal, bool lit) {
            changes.emplace_back(signal, lit);
        });
    }

    // Reads every notification's bytes, as the program's handler does.
    void readEverything() {
        port.OnRxChar = [this](QObject*, int count) {
            counts.push_back(count);
            Bytes buffer(static_cast<size_t>(count));
            // Read may return fewer bytes than were announced, so the buffer is cut to what came.
            // counts keeps the announced number, received the bytes really read.
            buffer.resize(static_cast<size_t>(port.Read(buffer.data(), count)));
            received.insert(received.end(), buffer.begin(), buffer.end());
        };
    }

    // Declared first: the port's destructor still reports to them.
    std::vector<std::pair<TLedSignal, bool>> changes;
    std::vector<int> counts;
    Bytes received;
    PtyPair pty;
    TComPort port;
};

TEST(DevicePath, PortNamesMapToDevices) {
    // The device number is one less than the COM number, in either letter case: COM10 gives ttyS9.
    // A name with a slash is kept as it is. COM0 and COM1x are not valid COM numbers, so they are
    // taken as plain names under /dev.
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},       {"COM10", "/dev/ttyS9"},    {"com3", "/dev/ttyS2"},
        {"/dev/pts/4", "/dev/pts/4"}, {"./my-link", "./my-link"}, {"ttyUSB0", "/dev/ttyUSB0"},
        {"COM0", "/dev/COM0"},        {"COM1x", "/dev/COM1x"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(TComPort::DevicePath(QString::fromLatin1(name)), QString::fromLatin1(path))
            << name;
}

TEST(EComPortText, PhraseThenSystemErrorNumber) {
    const EComPort error("WriteFile function failed", 5);
    EXPECT_STREQ(error.what(), "WriteFile function failed (win error code: 5)");
    EXPECT_EQ(error.ErrorCode(), 5);
}

const char* const busyHint =
    "Le port est déjà utilisé par un autre programme : fermez ce programme, puis réessayez.";

// The port's own failure is the documented line alone; whoever shows it adds what to do.
TEST(EComPortText, OpenFailureIsTheDocumentedLineAndItsCause) {
    const std::pair<int, OpenCause> cases[] = {
        {EACCES, OpenCause::Unknown}, {EBUSY, OpenCause::StaleExclusiveFlag},
        {ENOENT, OpenCause::Unknown}, {EINVAL, OpenCause::NulInName},
        {EIO, OpenCause::Unknown},
    };
    for (const auto& [code, cause] : cases) {
        // The cause travels beside the text, never in it: EBUSY with a stale flag still reads just
        // "(win error code: 16)". Code that picks a hint must ask Opening() rather than parse the
        // message.
        const EComPort error = OpenFailure(code, cause);
        const std::string expected =
            "Unable to open com port (win error code: " + std::to_string(code) + ")";
        EXPECT_EQ(error.what(), expected) << code;
        EXPECT_EQ(error.ErrorCode(), code);
        EXPECT_EQ(error.Opening(), cause) << code;
        // A hint added later keeps the code and the cause.
        const EComPort hinted = error.WithHint("Que faire.");
        EXPECT_EQ(hinted.what(), expected + "\nQue faire.");
        EXPECT_EQ(hinted.ErrorCode(), code);
        EXPECT_EQ(hinted.Opening(), cause);
        // As the standard error display shows it: the hint ends the text with its own full
        // stop, and nothing is added after ")".
        MessageRecorder display;
        ShowStandardError(error);
        ShowStandardError(hinted);
        // The recorder is made anew for each row, so exactly the two boxes of this row are
        // expected, in the order shown.
        ASSERT_EQ(display.Boxes.size(), 2u);
        EXPECT_EQ(display.Boxes[0].Text.toStdString(), expected) << code;
        EXPECT_EQ(display.Boxes[1].Text.toStdString(), expected + "\nQue faire.") << code;
    }
    // Other failures are no opening's.
    EXPECT_FALSE(EComPort("WriteFile function failed", EIO).Opening());
}

TEST(TComPortDefaults, MatchTheBoardLine) {
    const TComPort port;
    EXPECT_EQ(port.Port, QStringLiteral("COM1"));
    EXPECT_EQ(port.BaudRate, br9600);
    EXPECT_EQ(port.DataBits, dbEight);
    EXPECT_EQ(port.StopBits, sbOneStopBit);
    EXPECT_EQ(port.Parity.Bits, prNone);
    EXPECT_FALSE(port.Parity.Check || port.Parity.Replace || port.DiscardNull);
    EXPECT_FALSE(port.FlowControl.OutCTSFlow || port.FlowControl.OutDSRFlow ||
                 port.FlowControl.XonXoffIn || port.FlowControl.XonXoffOut);
    EXPECT_EQ(port.FlowControl.ControlDTR, dtrDisable);
    EXPECT_EQ(port.FlowControl.ControlRTS, rtsDisable);
    EXPECT_EQ(port.Events, AllComEvents);
    EXPECT_EQ(port.Buffer.InputSize, 1024);
    EXPECT_EQ(port.Buffer.OutputSize, 1024);
    // Open accepts -1 here but refuses 0, as RefusedSetupReleasesTheDevice shows.
    EXPECT_EQ(port.Timeouts.ReadInterval, -1);
    EXPECT_EQ(port.Timeouts.WriteTotalMultiplier, 100);
    EXPECT_EQ(port.Timeouts.WriteTotalConstant, 1000);
    // Used only when BaudRate is brCustom. The "custom rate" row of SettingsReachTheLine relies on
    // this default to get B9600.
    EXPECT_EQ(port.CustomBaudRate, 9600);
    EXPECT_FALSE(port.Connected());
    for (const TLedSignal signal : {lsConn, lsTx, lsRx})
        EXPECT_FALSE(port.LedLit(signal));
}

TEST_F(PortTest, OpensRaw9600EightNoneOne) {
    port.Open();
    ASSERT_TRUE(port.Connected());
    // Terminal settings belong to the tty, not to one descriptor, so the test's own slave
    // descriptor shows what the port has set through another.
    const termios line = pty.SlaveSettings();
    EXPECT_EQ(cfgetispeed(&line), B9600);
    EXPECT_EQ(cfgetospeed(&line), B9600);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // CLOCAL makes the line ignore the modem's carrier signal and CREAD turns the receiver on.
    // Without CLOCAL, a board that raises no carrier could block the line.
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(line.c_iflag &
                  (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK | BRKINT),
              0u);
    // With output processing on, a 0x0A inside a frame could go out as 0x0D 0x0A.
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_cc[VMIN], 1);
    EXPECT_EQ(line.c_cc[VTIME], 0);

    port.Close();
    EXPECT_FALSE(port.Connected());
}

TEST_F(PortTest, OpeningTwiceAndClosingTwiceDoNothing) {
    port.Close();
    port.Open();
    port.Open();
    port.Close();
    port.Close();
    // Five calls leave two changes. The first Close finds nothing to close, and the repeated Open
    // neither reopens the device nor reports the lamp again.
    const decltype(changes) expected{{lsConn, true}, {lsConn, false}};
    EXPECT_EQ(changes, expected);
}

TEST_F(PortTest, SettingsReachTheLine) {
    struct Case {
        const char* name;
        std::function<void(TComPort&)> set;
        speed_t speed;
        tcflag_t cflags;
        tcflag_t iflags;
    };
    // Each row gives the speed and the flow bits expected in the terminal settings. DTR and RTS
    // levels are modem lines and not settings bits, so the last row expects a plain 9600 line and
    // shows that the opening succeeds.
    const Case cases[] = {
        {"110 baud", [](TComPort& p) { p.BaudRate = br110; }, B110, 0, 0},
        {"115200 baud", [](TComPort& p) { p.BaudRate = br115200; }, B115200, 0, 0},
        {"custom rate", [](TComPort& p) { p.BaudRate = brCustom; }, B9600, 0, 0},
        {"hardware flow",
         [](TComPort& p) {
             p.FlowControl.ControlRTS = rtsHandshake;
             p.FlowControl.OutCTSFlow = true;
         },
         B9600, CRTSCTS, 0},
        {"software flow",
         [](TComPort& p) { p.FlowControl.XonXoffIn = p.FlowControl.XonXoffOut = true; }, B9600, 0,
         IXON | IXOFF},
        {"DTR and RTS raised",
         [](TComPort& p) {
             p.FlowControl.ControlDTR = dtrEnable;
             p.FlowControl.ControlRTS = rtsEnable;
         },
         B9600, 0, 0},
    };
    for (const Case& c : cases) {
        // A new port for each row starts from the defaults. It closes when it goes out of scope,
        // which the next row needs because the device takes one opener at a time.
        TComPort configured;
        configured.Port = pty.SlavePath();
        c.set(configured);
        configured.Open();
        const termios line = pty.SlaveSettings();
        EXPECT_EQ(cfgetospeed(&line), c.speed) << c.name;
        EXPECT_EQ(line.c_cflag & CRTSCTS, c.cflags) << c.name;
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF), c.iflags) << c.name;
    }
}

TEST_F(PortTest, RefusedSetupReleasesTheDevice) {
    struct Case {
        std::function<void(TComPort&)> set;
        const char* text;
    };
    // The phrase names the step that refused: buffer sizes give SetupComm, line settings
    // SetCommState and time limits SetCommTimeouts. The number is 22, EINVAL, in each row. Both
    // the lone setting and the combination can be at fault: two stop bits are refused here
    // together with five data bits.
    const Case cases[] = {
        {[](TComPort& p) { p.Buffer.InputSize = 0; },
         "SetupComm function failed (win error code: 22)"},
        {[](TComPort& p) { p.Buffer.OutputSize = -1; },
         "SetupComm function failed (win error code: 22)"},
        // No termios constant for these rates.
        {[](TComPort& p) { p.BaudRate = br14400; },
         "SetCommState function failed (win error code: 22)"},
        {[](TComPort& p) { p.BaudRate = br256000; },
         "SetCommState function failed (win error code: 22)"},
        {[](TComPort& p) {
             p.BaudRate = brCustom;
             p.CustomBaudRate = 12345;
         },
         "SetCommState function failed (win error code: 22)"},
        {[](TComPort& p) { p.StopBits = sbOne5StopBits; },
         "SetCommState function failed (win error code: 22)"},
        {[](TComPort& p) {
             p.DataBits = dbFive;
             p.StopBits = sbTwoStopBits;
         },
         "SetCommState function failed (win error code: 22)"},
        // A pseudo-terminal keeps 8 data bits and no parity whatever it is told.
        {[](TComPort& p) { p.DataBits = dbSeven; },
         "SetCommState function failed (win error code: 22)"},
        {[](TComPort& p) { p.Parity.Bits = prMark; },
         "SetCommState function failed (win error code: 22)"},
        {[](TComPort& p) { p.FlowControl.ControlDTR = dtrHandshake; },
         "SetCommState function failed (win error code: 22)"},
        {[](TComPort& p) { p.Timeouts.ReadInterval = 0; },
         "SetCommTimeouts failed (win error code: 22)"},
        {[](TComPort& p) { p.Timeouts.WriteTotalConstant = -5; },
         "SetCommTimeouts failed (win error code: 22)"},
    };
    for (const Case& c : cases) {
        // This port is still alive when the fixture's port opens below, so the device must be
        // released by the failed Open itself and not by the destructor.
        TComPort refused;
        refused.Port = pty.SlavePath();
        c.set(refused);
        EXPECT_EQ(openFailure(refused), c.text);
        EXPECT_FALSE(refused.Connected()) << c.text;
        EXPECT_FALSE(refused.LedLit(lsConn)) << c.text;
        // Released: the next opening may take it.
        port.Open();
        port.Close();
    }
}

TEST_F(PortTest, MissingDeviceCannotBeOpened) {
    port.Port = QStringLiteral("/dev/korvanel-no-such-port");
    // The port says only the documented line: a failed opening costs no look at the system.
    EXPECT_EQ(openFailure(port), "Unable to open com port (win error code: 2)");
    // Shown, the box adds what the system shows about the port.
    const std::string text = ShownFailureOf([&] { port.Open(); }, port.Port);
    EXPECT_TRUE(text.starts_with("Unable to open com port (win error code: 2)\n"
                                 "Le port /dev/korvanel-no-such-port n'existe pas ; "))
        << text;
    EXPECT_FALSE(port.Connected());
    // Two openings have failed by now, and neither may light the "Conn" lamp, even for a moment.
    EXPECT_TRUE(changes.empty());
}

TEST_F(PortTest, OnlyOneOpenerAtATime) {
    port.Open();
    TComPort second;
    second.Port = pty.SlavePath();
    // Privileged openers pass TIOCEXCL and meet the lock instead.
    EXPECT_TRUE(openFailure(second) == "Unable to open com port (win error code: 11)" ||
                openFailure(second) == "Unable to open com port (win error code: 16)");
    // The lock gives 11 (EAGAIN) and the exclusive flag 16 (EBUSY). Both mean that a live program
    // holds the port, so both must lead to the same hint.
    const std::string text = ShownFailureOf([&] { second.Open(); }, second.Port);
    EXPECT_TRUE(text == "Unable to open com port (win error code: 11)\n" + std::string(busyHint) ||
                text == "Unable to open com port (win error code: 16)\n" + std::string(busyHint))
        << text;
    EXPECT_FALSE(second.Connected());
    // The refused attempts must leave the holder's connection alone.
    EXPECT_TRUE(port.Connected());

    port.Close();
    // The same object that was refused can open once the holder has closed: a failed Open leaves
    // nothing behind that blocks a retry.
    second.Open();
    EXPECT_TRUE(second.Connected());
}

TEST_F(PortTest, WrittenBytesArriveUnchanged) {
    port.Open();
    Bytes every(256);
    std::iota(every.begin(), every.end(), 0);
    // These bytes are the ones a terminal might alter: 0x11 and 0x13 are XON and XOFF, 0x0D and
    // 0x0A are line ends. The last frame holds each byte value once.
    const Bytes frames[] = {{0x00, 0x11, 0x13}, {0x0D, 0x0A, 0xFF}, every};
    for (const Bytes& frame : frames) {
        EXPECT_EQ(port.Write(frame.data(), static_cast<int>(frame.size())),
                  static_cast<int>(frame.size()));
        EXPECT_EQ(pty.Receive(frame.size()), frame);
    }
}

TEST_F(PortTest, WriteGivesUpAtItsTimeLimit) {
    // With the multiplier at zero the constant alone sets the limit, so the size of the flood does
    // not lengthen the wait: about 200 ms.
    port.Timeouts.WriteTotalMultiplier = 0;
    port.Timeouts.WriteTotalConstant = 200;
    port.Open();
    // Nobody reads the master, so the pty's queue fills up.
    const Bytes flood(1 << 20, 0x55);
    QElapsedTimer clock;
    clock.start();
    const int written = port.Write(flood.data(), static_cast<int>(flood.size()));
    EXPECT_GE(clock.elapsed(), 180);
    EXPECT_LT(clock.elapsed(), 1500);
    // A write that runs out of time after sending part of its bytes returns the short count and
    // does not throw. The caller must compare the result with the length it asked for.
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(flood.size()));
}

TEST_F(PortTest, ReceivedBytesReachTheHandlerUnchanged) {
    readEverything();
    port.Open();
    Bytes every(256);
    std::iota(every.begin(), every.end(), 0);
    pty.Send(every);
    // All queued before the loop runs: one notification covers them.
    ASSERT_TRUE(pty.WaitSlaveQueue(256));
    ASSERT_TRUE(RunEventLoopUntil([&] { return received.size() >= 256; }));
    EXPECT_EQ(counts, std::vector<int>{256});
    EXPECT_EQ(received, every);
}

TEST_F(PortTest, ReadTakesWhatIsWaitingAndNeverWaits) {
    port.Open();
    // The 0xEE filler marks cells that Read has not touched. An empty queue gives 0 and leaves
    // them alone; after 1, 2, 3 arrive, a read of two and then one more fill the first three cells
    // and the rest keep 0xEE.
    unsigned char buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(port.Read(buffer, 8), 0);

    pty.Send({1, 2, 3});
    ASSERT_TRUE(pty.WaitSlaveQueue(3));
    EXPECT_EQ(port.Read(buffer, 2), 2);
    EXPECT_EQ(port.Read(buffer + 2, 8), 1);
    const Bytes expected{1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(Bytes(buffer, buffer + 8), expected);
}

TEST_F(PortTest, DiscardNullDropsZeroBytes) {
    port.DiscardNull = true;
    port.Open();
    pty.Send({0, 7, 0, 0, 9, 0});
    ASSERT_TRUE(pty.WaitSlaveQueue(6));
    unsigned char buffer[6] = {};
    // The queue held all 6 bytes a moment ago, so it is Read that drops the zeros. It returns the
    // number kept: 0, 7, 0, 0, 9, 0 gives 2, with 7 and 9 moved to the front.
    ASSERT_EQ(port.Read(buffer, 6), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{7, 9}));
}

TEST_F(PortTest, NotificationFindingNothingWaitingCallsNoHandler) {
    readEverything();
    port.Open();
    pty.Send({1, 2, 3});
    ASSERT_TRUE(pty.WaitSlaveQueue(3));
    unsigned char buffer[3];
    ASSERT_EQ(port.Read(buffer, 3), 3);

    // The notification for those bytes, dealt with after they were read.
    auto* notifier = port.findChild<QSocketNotifier*>();
    ASSERT_NE(notifier, nullptr);
    // With the queue already emptied, the loop would have no reason to wake the notifier. Sending
    // the event by hand makes the late notification happen for certain.
    QEvent activity(QEvent::SockAct);
    QCoreApplication::sendEvent(notifier, &activity);
    RunEventLoop(50);
    EXPECT_TRUE(counts.empty());

    // A notification that found nothing must not leave the port deaf: the next bytes are announced
    // as usual.
    pty.Send({4, 5});
    ASSERT_TRUE(RunEventLoopUntil([&] { return !counts.empty(); }));
    EXPECT_EQ(counts, std::vector<int>{2});
}

TEST_F(PortTest, NotificationsNeverNestInsideAModalLoop) {
    int depth = 0;
    int deepest = 0;
    port.OnRxChar = [&](QObject* sender, int count) {
        EXPECT_EQ(sender, &port);
        // depth counts the handler calls now running. A notification delivered inside the inner
        // loop would raise deepest to 2.
        deepest = std::max(deepest, ++depth);
        counts.push_back(count);
        Bytes buffer(static_cast<size_t>(count));
        port.Read(buffer.data(), count);
        if (counts.size() == 1) {
            // As a message box would: more bytes come while its loop runs.
            pty.Send({7, 8});
            // 7 and 8 arrive during these 150 ms and must wait until the handler has returned.
            // They then come as a second call, hence the counts 3 and 2.
            RunEventLoop(150);
        }
        --depth;
    };
    port.Open();
    pty.Send({1, 2, 3});
    ASSERT_TRUE(RunEventLoopUntil([&] { return counts.size() >= 2; }));
    RunEventLoop(50);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(counts, (std::vector<int>{3, 2}));
}

TEST_F(PortTest, UnreadBytesAreAnnouncedOnceWithoutSpinning) {
    port.OnRxChar = [&](QObject*, int count) { counts.push_back(count); };
    port.Open();
    pty.Send({1, 2});
    ASSERT_TRUE(RunEventLoopUntil([&] { return !counts.empty(); }));
    const double cpuBefore = ProcessCpuSeconds();
    RunEventLoop(300);
    // A socket notifier keeps firing while unread bytes wait. Left on, it would keep the processor
    // busy for most of the 300 ms; the limit of 0.1 s catches that.
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.1);
    EXPECT_EQ(counts, std::vector<int>{2});

    // News again: the count covers the old bytes and the new.
    pty.Send({3});
    ASSERT_TRUE(RunEventLoopUntil([&] { return counts.size() >= 2; }));
    EXPECT_EQ(counts, (std::vector<int>{2, 3}));
}

TEST_F(PortTest, ConnLampFollowsOpenAndClose) {
    port.Open();
    EXPECT_TRUE(port.LedLit(lsConn));
    port.Close();
    EXPECT_FALSE(port.LedLit(lsConn));
    const decltype(changes) expected{{lsConn, true}, {lsConn, false}};
    EXPECT_EQ(changes, expected);
}

TEST_F(PortTest, TxLampFlashesOncePerWrite) {
    port.Open();
    // Drops the lsConn change made by Open, so the list below holds TX changes only.
    changes.clear();
    const Bytes frame{0x55, 0xAA, 0x00};
    for (int i = 0; i < 2; ++i) {
        port.Write(frame.data(), 3);
        EXPECT_TRUE(port.LedLit(lsTx));
        // The lamp goes dark from the event loop, not inside Write. Without this wait the second
        // write would find it still lit and there would be no second flash.
        ASSERT_TRUE(RunEventLoopUntil([&] { return !port.LedLit(lsTx); }));
    }
    const decltype(changes) expected{{lsTx, true}, {lsTx, false}, {lsTx, true}, {lsTx, false}};
    EXPECT_EQ(changes, expected);
}

TEST_F(PortTest, RxLampLitByNotificationDarkWhenQueueEmptied) {
    std::vector<bool> litInHandler;
    // With three bytes waiting, the lamp is lit on entry and still lit after one is read, since
    // two remain. The last read asks for three, gets those two and empties the queue, which
    // darkens it.
    port.OnRxChar = [&](QObject*, int count) {
        counts.push_back(count);
        litInHandler.push_back(port.LedLit(lsRx));
        unsigned char byte;
        port.Read(&byte, 1);
        litInHandler.push_back(port.LedLit(lsRx));
        Bytes rest(static_cast<size_t>(count));
        port.Read(rest.data(), count);
        litInHandler.push_back(port.LedLit(lsRx));
    };
    port.Open();
    pty.Send({1, 2, 3});
    ASSERT_TRUE(RunEventLoopUntil([&] { return !counts.empty(); }));
    EXPECT_EQ(litInHandler, (std::vector<bool>{true, true, false}));
}

TEST_F(PortTest, ClosingLeavesTxAndRxAsTheyWere) {
    port.OnRxChar = [&](QObject*, int count) { counts.push_back(count); };
    port.Open();
    pty.Send({1});
    // The handler only notes the count, so the byte stays unread and RX stays lit. No loop runs
    // between the write below and Close, so TX is still lit too.
    ASSERT_TRUE(RunEventLoopUntil([&] { return !counts.empty(); }));
    const unsigned char byte = 0x42;
    port.Write(&byte, 1);
    port.Close();
    EXPECT_FALSE(port.LedLit(lsConn));
    EXPECT_TRUE(port.LedLit(lsTx));
    EXPECT_TRUE(port.LedLit(lsRx));
}

TEST_F(PortTest, ClosingDropsUnreadBytes) {
    port.Open();
    pty.Send({1, 2, 3, 4, 5});
    ASSERT_TRUE(pty.WaitSlaveQueue(5));
    port.Close();
    // The test's own descriptor keeps the tty open, so the queue would outlive the port's
    // descriptor. It is empty only because closing flushes it.
    EXPECT_EQ(pty.SlaveQueue(), 0);
}

TEST_F(PortTest, OpeningDropsWhatCameWhileClosed) {
    readEverything();
    // The first round opens a port that has never been open, the second one that was opened and
    // closed before. Both must start with an empty queue.
    for (const bool openedBefore : {false, true}) {
        if (openedBefore) {
            port.Open();
            port.Close();
        }
        // A late reply of the last run, or noise while nobody listened.
        pty.Send({0xE5, 0x00, 0x32});
        ASSERT_TRUE(pty.WaitSlaveQueue(3));
        port.Open();
        EXPECT_EQ(pty.SlaveQueue(), 0) << openedBefore;
        // Gives a notification for the dropped bytes time to show up, if there were one.
        RunEventLoop(50);
        EXPECT_TRUE(counts.empty()) << openedBefore;

        // What comes after the opening is delivered as usual.
        pty.Send({0x01, 0xCE});
        ASSERT_TRUE(RunEventLoopUntil([&] { return received.size() >= 2; }));
        EXPECT_EQ(received, (Bytes{0x01, 0xCE})) << openedBefore;
        port.Close();
        counts.clear();
        received.clear();
    }
}

TEST_F(PortTest, ReadAndWriteNeedAnOpenPort) {
    unsigned char byte = 0;
    try {
        port.Write(&byte, 1);
        // Reached only if Write does not throw; without it, the test would pass in that case. The
        // expected number 9 is EBADF.
        ADD_FAILURE() << "wrote to a closed port";
    } catch (const EComPort& error) {
        EXPECT_STREQ(error.what(), "WriteFile function failed (win error code: 9)");
    }
    try {
        port.Read(&byte, 1);
        ADD_FAILURE() << "read from a closed port";
    } catch (const EComPort& error) {
        EXPECT_STREQ(error.what(), "ReadFile function failed (win error code: 9)");
    }
}

TEST_F(PortTest, HangUpGivesOneFailingNotificationThenSilence) {
    std::vector<std::string> failures;
    port.OnRxChar = noteFailingReads(port, counts, failures);
    port.Open();
    pty.CloseMaster();
    // No byte is waiting, yet the handler is called with a count of 1. That makes it call Read,
    // which is how the program learns of the hang-up: the read throws with 5, EIO.
    ASSERT_TRUE(RunEventLoopUntil([&] { return !counts.empty(); }));

    const double cpuBefore = ProcessCpuSeconds();
    RunEventLoop(1000);
    // A hung-up descriptor stays ready for reading for good, so the port must stop listening after
    // the first notification or the loop would spin for the whole second.
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.2);
    EXPECT_EQ(counts, std::vector<int>{1});
    EXPECT_EQ(failures, std::vector<std::string>{"ReadFile function failed (win error code: 5)"});

    const unsigned char byte = 0;
    try {
        port.Write(&byte, 1);
        ADD_FAILURE() << "wrote to a hung-up line";
    } catch (const EComPort& error) {
        EXPECT_STREQ(error.what(), "WriteFile function failed (win error code: 5)");
    }

    // Closing must work on a dead line as well, since it is the only way to make the same object
    // usable again.
    EXPECT_NO_THROW(port.Close());
    EXPECT_FALSE(port.Connected());

    // The board is plugged in again.
    PtyPair again;
    port.Port = again.SlavePath();
    // Replaces the handler that records failures. counts still holds the hang-up's 1, so the wait
    // below looks at received instead.
    readEverything();
    port.Open();
    again.Send({0x2A});
    ASSERT_TRUE(RunEventLoopUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, Bytes{0x2A});
}

// The RX lamp shows received bytes only: the notification that brings a hang-up to the
// handler's Read has none, and the handler meets the failure once.
TEST(HangUp, LightsRxForReceivedBytesOnly) {
    struct Case {
        const char* name;
        Bytes before;         // sent before the hang-up
        bool hangUpInHandler; // the line goes while the handler runs, before its Read
        std::vector<int> counts;
        std::vector<bool> rx; // the lamp's changes
    };
    // In the second row the bytes are announced as 2 and read, so RX goes on and off; the hang-up
    // then adds a count of 1 without the lamp. In the third, the failure comes in the same call as
    // the bytes, so no further notification follows.
    const Case cases[] = {
        {"nothing received", {}, false, {1}, {}},
        {"a reply read first", {0x00, 0x32}, false, {2, 1}, {true, false}},
        // The bytes go with the line: the failed read leaves nothing to show.
        {"gone before the read", {0x00, 0x32}, true, {2}, {true, false}},
    };
    for (const Case& c : cases) {
        PtyPair pty;
        TComPort port;
        port.Port = pty.SlavePath();
        std::vector<bool> rx;
        QObject::connect(&port, &TComPort::LedChanged, [&rx](TLedSignal signal, bool lit) {
            if (signal == lsRx)
                rx.push_back(lit);
        });
        std::vector<int> counts;
        std::vector<std::string> failures;
        port.OnRxChar = noteFailingReads(port, counts, failures, [&pty, &c] {
            if (c.hangUpInHandler)
                pty.CloseMaster();
        });
        port.Open();
        if (!c.before.empty()) {
            pty.Send(c.before);
            // The reply has to be handled before the line goes, as a hang-up can take unread bytes
            // with it.
            ASSERT_TRUE(RunEventLoopUntil([&] { return !counts.empty(); })) << c.name;
        }
        // In the last row the handler has already closed the master; CloseMaster does nothing the
        // second time.
        pty.CloseMaster();
        ASSERT_TRUE(RunEventLoopUntil([&] { return !failures.empty(); })) << c.name;
        // Leaves time for a second failing notification, which the comparisons below would catch.
        RunEventLoop(200);
        EXPECT_EQ(counts, c.counts) << c.name;
        EXPECT_EQ(failures,
                  std::vector<std::string>{"ReadFile function failed (win error code: 5)"})
            << c.name;
        EXPECT_EQ(rx, c.rx) << c.name;
        EXPECT_FALSE(port.LedLit(lsRx)) << c.name;
        // Closing darkens "Conn" only.
        port.Close();
        EXPECT_EQ(rx, c.rx) << c.name;
    }
}

TEST_F(PortTest, HandlerMayCloseThePort) {
    port.OnRxChar = [&](QObject*, int count) {
        counts.push_back(count);
        // Closes while the port is still inside its own notification. The two unread bytes are
        // dropped, and the port must not listen again once the handler returns.
        port.Close();
    };
    port.Open();
    pty.Send({1, 2});
    ASSERT_TRUE(RunEventLoopUntil([&] { return !counts.empty(); }));
    RunEventLoop(50);
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(counts, std::vector<int>{2});
}

TEST_F(PortTest, HandlerMayCloseAndReopenThePort) {
    readEverything();
    // A copy is needed because OnRxChar is replaced on the next line and the new handler calls the
    // old one.
    auto readAndReopen = port.OnRxChar;
    port.OnRxChar = [&](QObject* sender, int count) {
        readAndReopen(sender, count);
        // Reopens only on the first call. The byte has been read by then, so the flush done by
        // Close and Open loses nothing.
        if (counts.size() == 1) {
            port.Close();
            port.Open();
        }
    };
    port.Open();
    pty.Send({1});
    ASSERT_TRUE(RunEventLoopUntil([&] { return counts.size() == 1; }));
    // Sent only after the reopening, since Open would drop bytes already waiting. Their arrival
    // shows that the new connection is listened to, although it was opened inside a notification
    // of the old one.
    pty.Send({2, 3});
    ASSERT_TRUE(RunEventLoopUntil([&] { return counts.size() == 2; }));
    EXPECT_EQ(received, (Bytes{1, 2, 3}));
}

} // namespace
