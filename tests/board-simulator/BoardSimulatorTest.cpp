/*
 * Drives a BoardSimulator living in the test process through the device end of its line, and
 * compares the bytes that come back with what the board says it received, sent and stored. Most
 * tests follow one path: set the options, build the board, open a SlaveLine on its DevicePath,
 * send three-byte frames and read two-byte replies. The others cover faults made on purpose, such
 * as silence, late or split replies, stray bytes, noise and hang-ups, and the state of the line
 * between openers. Many checks depend on real time, so their bounds leave some slack.
 */
#include "BoardSimulator.h"
#include "EventLoop.h"
#include "SlaveLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A command byte and two data bytes. Reads carry zeros there, writes carry the new threshold.
const Bytes kReadTemperature{0xAA, 0x00, 0x00};

// One row of the protocol table. "replies" holds the answers to all the frames run together, and a
// frame that gets no answer adds nothing to it.
struct ProtocolCase {
    const char* name;
    double temperature;
    std::vector<Bytes> frames;
    Bytes replies;
};

// Keeps the test names readable instead of a byte dump.
void PrintTo(const ProtocolCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardProtocol : public testing::TestWithParam<ProtocolCase> {};

TEST_P(BoardProtocol, AnswersEachFrame) {
    const ProtocolCase& c = GetParam();
    BoardSimulator board(SimulatorOptions::Steady(c.temperature));
    SlaveLine line(board.DevicePath());

    // All frames in one write: they must be told apart by their length alone.
    Bytes all;
    for (const Bytes& frame : c.frames)
        all.insert(all.end(), frame.begin(), frame.end());
    // The length rule shows in UnknownCommandUnanswered: the board must drop all three bytes of
    // the 0x55 frame, or the read after it would be cut in the wrong place.
    line.Send(all);

    EXPECT_EQ(line.ReadBytes(c.replies.size(), 2s), c.replies);
    // ReadBytes asks for no more than the expected count, so a surplus answer would only show up
    // here.
    EXPECT_TRUE(line.ReadSome(50ms).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, BoardProtocol,
    testing::Values(ProtocolCase{"Plus25", 25.0, {kReadTemperature}, {0x00, 0x32}},
                    ProtocolCase{"Minus25", -25.0, {kReadTemperature}, {0x01, 0xCE}},
                    ProtocolCase{"MinusHalf", -0.5, {kReadTemperature}, {0x01, 0xFF}},
                    ProtocolCase{"Zero", 0.0, {kReadTemperature}, {0x00, 0x00}},
                    ProtocolCase{"Plus125", 125.0, {kReadTemperature}, {0x00, 0xFA}},
                    ProtocolCase{"Minus55", -55.0, {kReadTemperature}, {0x01, 0x92}},
                    ProtocolCase{"NearestHalfDegree", 25.3, {kReadTemperature}, {0x00, 0x33}},
                    ProtocolCase{"PowerUpTH", 21.5, {{0xA1, 0x00, 0x00}}, {0x00, 0x1E}},
                    ProtocolCase{"PowerUpTL", 21.5, {{0xA2, 0x00, 0x00}}, {0x00, 0x14}},
                    ProtocolCase{"WriteThenReadTH",
                                 21.5,
                                 {{0x01, 0x00, 0xFA}, {0xA1, 0x00, 0x00}},
                                 {0x00, 0x00, 0x00, 0xFA}},
                    ProtocolCase{"WriteThenReadTL",
                                 21.5,
                                 {{0x02, 0x01, 0x92}, {0xA2, 0x00, 0x00}},
                                 {0x00, 0x00, 0x01, 0x92}},
                    ProtocolCase{"UnknownCommandUnanswered",
                                 25.0,
                                 {{0x55, 0x00, 0x00}, kReadTemperature},
                                 {0x00, 0x32}}),
    [](const testing::TestParamInfo<ProtocolCase>& info) { return info.param.name; });

TEST(BoardSimulator, WritesStoreTheDecodedThresholds) {
    BoardSimulator board(SimulatorOptions::Steady(21.5));
    SlaveLine line(board.DevicePath());
    line.Send({0x01, 0x00, 0xFA, 0x02, 0x01, 0x92});
    ASSERT_EQ(line.ReadBytes(4, 2s), (Bytes{0x00, 0x00, 0x00, 0x00}));
    // 0x00FA is 250 half degrees, so 125. 0x0192 is 402, and 402 - 512 = -110 half degrees, so
    // -55.
    EXPECT_EQ(board.TH(), 125.0);
    EXPECT_EQ(board.TL(), -55.0);
}

TEST(BoardSimulator, RecordsFramesAndRawBytesInOrder) {
    BoardSimulator board(SimulatorOptions::Steady(21.5));
    SlaveLine line(board.DevicePath());
    // A frame spread over three writes, then a whole one, then the start of a third.
    for (std::uint8_t byte : kReadTemperature)
        line.Send({byte});
    // Four bytes: a whole write of TH, then a lone 0xA1 that opens a frame never completed.
    line.Send({0x01, 0x00, 0xFA, 0xA1});

    ASSERT_TRUE(board.WaitForFrames(2, 2s));
    EXPECT_EQ(board.Frames(),
              (std::vector<BoardSimulator::Frame>{{0xAA, 0x00, 0x00}, {0x01, 0x00, 0xFA}}));
    // Waits for both replies, since a frame can be recorded before its answer has gone out. They
    // are 21.5 as 43 half degrees, 0x2B, and the acknowledgement.
    line.ReadBytes(4, 2s);
    EXPECT_EQ(board.Received(), (Bytes{0xAA, 0x00, 0x00, 0x01, 0x00, 0xFA, 0xA1}));
    EXPECT_EQ(board.Sent(), (Bytes{0x00, 0x2B, 0x00, 0x00}));
    // The lone 0xA1 appears among the raw bytes but must not count as a third frame.
    EXPECT_FALSE(board.WaitForFrames(3, 50ms));
}

TEST(BoardSimulator, SilentReadsButNeverAnswersUntilToldOtherwise) {
    SimulatorOptions options = SimulatorOptions::Steady(25.0);
    options.Silent = true;
    BoardSimulator board(options);
    SlaveLine line(board.DevicePath());

    line.Send(kReadTemperature);
    EXPECT_TRUE(line.ReadSome(200ms).empty());
    // Tells a board that reads and keeps quiet from one that never got the request.
    EXPECT_TRUE(board.WaitForFrames(1, 1s));

    board.SetSilent(false);
    line.Send(kReadTemperature);
    EXPECT_EQ(line.ReadBytes(2, 2s), (Bytes{0x00, 0x32}));
}

TEST(BoardSimulator, OneByteAtATimeSendsTheReplyInTwoPieces) {
    BoardSimulator board(SimulatorOptions::Steady(25.0));
    board.SetOneByteAtATime(true);
    board.SetByteGap(150ms);
    SlaveLine line(board.DevicePath());

    line.Send(kReadTemperature);
    // ReadSome takes what has arrived, so with 150 ms between the bytes it should return the first
    // one alone.
    EXPECT_EQ(line.ReadSome(2s), (Bytes{0x00}));
    const auto first = std::chrono::steady_clock::now();
    EXPECT_EQ(line.ReadSome(2s), (Bytes{0x32}));
    // The clock starts once the first byte has been read, a little after it was sent, so the bound
    // is 100 ms and not the full 150.
    EXPECT_GE(std::chrono::steady_clock::now() - first, 100ms);
}

TEST(BoardSimulator, ReplyDelayAnswersLate) {
    SimulatorOptions options = SimulatorOptions::Steady(25.0);
    options.ReplyDelay = 200ms;
    BoardSimulator board(options);
    SlaveLine line(board.DevicePath());

    // Taken before the send, so the time measured covers the whole delay.
    const auto sent = std::chrono::steady_clock::now();
    line.Send(kReadTemperature);
    EXPECT_EQ(line.ReadBytes(2, 3s), (Bytes{0x00, 0x32}));
    const auto elapsed = std::chrono::steady_clock::now() - sent;
    EXPECT_GE(elapsed, 180ms);
    EXPECT_LT(elapsed, 2s);
}

TEST(BoardSimulator, BadAcknowledgementLeavesTheThresholdAlone) {
    BoardSimulator board(SimulatorOptions::Steady(21.5));
    board.SetBadAck(true);
    SlaveLine line(board.DevicePath());

    line.Send({0x01, 0x00, 0xFA});
    // The second byte is 1 where a good acknowledgement has 0. The read that follows still gives
    // 0x1E, 30 half degrees, which is the power-up TH of 15.
    EXPECT_EQ(line.ReadBytes(2, 2s), (Bytes{0x00, 0x01}));
    line.Send({0xA1, 0x00, 0x00});
    EXPECT_EQ(line.ReadBytes(2, 2s), (Bytes{0x00, 0x1E}));
    EXPECT_EQ(board.TH(), 15.0);
}

TEST(BoardSimulator, StrayByteArrivesTogetherWithTheReply) {
    SimulatorOptions options = SimulatorOptions::Steady(25.0);
    options.StrayAfterReply = true;
    BoardSimulator board(options);
    SlaveLine line(board.DevicePath());

    line.Send(kReadTemperature);
    // A single ReadSome, and not ReadBytes(3), because the stray byte has to be there in the same
    // read as the reply.
    EXPECT_EQ(line.ReadSome(2s), (Bytes{0x00, 0x32, BoardSimulator::kStrayByte}));
}

TEST(BoardSimulator, StrayBytesComeUnasked) {
    SimulatorOptions options = SimulatorOptions::Steady(25.0);
    options.StrayEvery = 20ms;
    BoardSimulator board(options);
    SlaveLine line(board.DevicePath());

    const Bytes expected(3, BoardSimulator::kStrayByte);
    EXPECT_EQ(line.ReadBytes(3, 2s), expected);
    EXPECT_TRUE(board.Frames().empty());
}

TEST(BoardSimulator, StrayByteArrivesInsideTheReply) {
    SimulatorOptions options = SimulatorOptions::Steady(25.0);
    options.StrayInsideReply = true;
    BoardSimulator board(options);
    SlaveLine line(board.DevicePath());

    line.Send(kReadTemperature);
    // The stray byte parts the high byte from the low one, so a reader that takes the first two
    // bytes as the answer gets a wrong value.
    EXPECT_EQ(line.ReadSome(2s), (Bytes{0x00, BoardSimulator::kStrayByte, 0x32}));
}

TEST(BoardSimulator, AFloodIsRandomBurstsUnasked) {
    SimulatorOptions options = SimulatorOptions::Steady(25.0);
    options.FloodEvery = 5ms;
    options.Seed = 7;
    BoardSimulator board(options);
    SlaveLine line(board.DevicePath());

    const Bytes noise = line.ReadBytes(64, 2s);
    ASSERT_GE(noise.size(), 64u);
    // 64 evenly random bytes hold about 57 different values, so asking for more than 16 rules out
    // a repeated pattern without hanging on luck.
    EXPECT_GT(std::set<std::uint8_t>(noise.begin(), noise.end()).size(), 16u);
    EXPECT_TRUE(board.Frames().empty());
}

TEST(BoardSimulator, AFloodCanKeepItsBurstsLongerThanAReply) {
    SimulatorOptions options = SimulatorOptions::Steady(25.0);
    options.FloodEvery = 5ms;
    options.FloodShortest = 3;
    std::mutex mutex;
    std::vector<std::string> bursts;
    // The callback uses the mutex and the list by reference. Both are declared before the board,
    // so they outlive it.
    options.Log = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        if (line.ends_with("(flood)"))
            bursts.push_back(line);
    };
    BoardSimulator board(options);
    SlaveLine line(board.DevicePath());
    ASSERT_GE(line.ReadBytes(96, 2s).size(), 96u);

    // Declared after the board, so it is released before the board is destroyed, and a last line
    // logged while stopping cannot block on it.
    std::lock_guard lock(mutex);
    // For the sample line, 19 characters less the 11 of "tx  (flood)" leave 8. Adding 1 for the
    // space the last byte lacks gives 9, and 9 / 3 is 3 bytes.
    for (const std::string& burst : bursts) // "tx 12 34 56 (flood)": three characters a byte
        EXPECT_GE((burst.size() - std::string("tx  (flood)").size() + 1) / 3, 3u) << burst;
}

TEST(BoardSimulator, SendsWhatItIsToldUnasked) {
    BoardSimulator board(SimulatorOptions::Steady(25.0));
    SlaveLine line(board.DevicePath());

    board.SendUnasked({BoardSimulator::kXoff});
    EXPECT_EQ(line.ReadSome(2s), (Bytes{0x13}));
    // Unasked bytes are recorded as sent too, not just replies.
    EXPECT_EQ(board.Sent(), (Bytes{0x13}));
}

TEST(BoardSimulator, LineStaysUpBetweenOpens) {
    BoardSimulator board(SimulatorOptions::Steady(25.0));
    {
        // The inner scope closes this opener before the second one comes. The board must take that
        // close as a passing event and go on serving.
        SlaveLine first(board.DevicePath());
        first.Send(kReadTemperature);
        ASSERT_EQ(first.ReadBytes(2, 2s).size(), 2u);
    }
    SlaveLine second(board.DevicePath());
    EXPECT_EQ(second.WaitReadable(50ms) & POLLHUP, 0);
    second.Send(kReadTemperature);
    EXPECT_EQ(second.ReadBytes(2, 2s), (Bytes{0x00, 0x32}));
}

// Whether a descriptor of this process is open on path.
bool heldHere(const std::string& path) {
    // Each entry in /proc/self/fd is a link to what the descriptor has open. This sees the
    // simulator's descriptors because the board runs in this very process.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // An entry that cannot be read gives an empty path and so no match, instead of an
        // exception.
        if (std::filesystem::read_symlink(fd.path(), error) == path)
            return true;
    }
    return false;
}

// The line as a newcomer finds it, before setting anything itself.
termios settingsAtOpen(const std::string& path) {
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
    const UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios tio{};
    EXPECT_TRUE(fd && tcgetattr(fd.Get(), &tio) == 0) << path;
    return tio;
}

// Any of these modes would spoil binary traffic: ECHO returns the board's replies to it as if they
// were commands, ICANON holds bytes back until a line ends, ISIG turns some values into signals,
// and OPOST may rewrite a 0x0A on its way out.
void expectRaw9600(const termios& tio) {
    EXPECT_EQ(tio.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
}

// The simulator holds only the master: the device end is free, as a real port nobody uses.
// Each last close hangs the master up until the next open; the board serves the next opener
// on a line still raw.
TEST(BoardSimulator, DeviceEndIsFreeBetweenOpenersAndKeepsItsSettings) {
    BoardSimulator board(SimulatorOptions::Steady(25.0));
    EXPECT_FALSE(heldHere(board.DevicePath()));
    expectRaw9600(settingsAtOpen(board.DevicePath()));
    for (int opener = 0; opener < 3; ++opener) {
        // Looked at before SlaveLine opens the line, so from the second round on it shows the
        // settings as the previous opener left them.
        expectRaw9600(settingsAtOpen(board.DevicePath()));
        SlaveLine line(board.DevicePath());
        line.Send(kReadTemperature);
        EXPECT_EQ(line.ReadBytes(2, 2s), (Bytes{0x00, 0x32})) << opener;
        EXPECT_FALSE(board.IsHungUp());
    }
    // The last SlaveLine went with its loop round, so a descriptor found here could only be one
    // the board had kept.
    EXPECT_FALSE(heldHere(board.DevicePath()));
}

// Checks a hang-up from both sides: the opener already there sees POLLHUP and then end of file or
// EIO, and a newcomer cannot open the path at all.
void expectHungUp(SlaveLine& line, const std::string& path) {
    EXPECT_NE(line.WaitReadable(2s) & POLLHUP, 0);
    std::uint8_t byte = 0;
    const ssize_t n = ::read(line.Fd(), &byte, 1);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << "read returned " << n;
    EXPECT_THROW(SlaveLine{path}, std::system_error);
}

TEST(BoardSimulator, HangUpClosesTheLine) {
    BoardSimulator board(SimulatorOptions::Steady(25.0));
    SlaveLine line(board.DevicePath());
    board.HangUp();
    EXPECT_TRUE(board.IsHungUp());
    expectHungUp(line, board.DevicePath());
    // A second hang-up must do no harm.
    board.HangUp();
}

TEST(BoardSimulator, HangsUpByItselfWhenTimed) {
    SimulatorOptions options = SimulatorOptions::Steady(25.0);
    options.HangUpAfter = 150ms;
    // Started before the board exists, so the board's own timer cannot have begun earlier. The
    // check below allows 10 ms less than the 150 set.
    const auto start = std::chrono::steady_clock::now();
    BoardSimulator board(options);
    SlaveLine line(board.DevicePath());

    line.Send(kReadTemperature);
    EXPECT_EQ(line.ReadBytes(2, 2s), (Bytes{0x00, 0x32}));
    expectHungUp(line, board.DevicePath());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);
    EXPECT_TRUE(board.IsHungUp());
}

TEST(BoardSimulator, DriftWalksInHalfDegreesWithinItsBand) {
    SimulatorOptions options;
    options.Temperature = 21.5;
    options.DriftInterval = 2ms;
    options.Seed = 42;
    BoardSimulator board(options);

    std::set<double> seen;
    // 350 is the sum of this test's own waits: 300 ms of sampling and the 50 ms sleep near the
    // end.
    FixedWaitMs() += 350;
    const auto end = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < end) {
        const double t = board.Temperature();
        // A multiple of a half degree doubles to a whole number, so rounding must leave it
        // unchanged. The band checked next is the starting 21.5, 3 degrees either way.
        EXPECT_EQ(t * 2, std::round(t * 2)) << t;
        EXPECT_GE(t, 18.5);
        EXPECT_LE(t, 24.5);
        seen.insert(t);
        std::this_thread::sleep_for(1ms);
    }
    // Three different values at least, so the walk went further than back and forth between two
    // neighbours.
    EXPECT_GT(seen.size(), 2u);

    // 30 lies outside the band, and 50 ms is 25 drift intervals: a temperature set by hand must
    // stay put, neither walking on nor being pulled back.
    board.SetTemperature(30.0);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(board.Temperature(), 30.0);
}

} // namespace
