/*
 * Drives a BoardProtocol through requests and replies and checks its frames, flags, queue, decoded
 * values and timing. The fixture replaces the protocol's clock with a variable, so time passes
 * only where a test moves it. An exchange runs in a fixed order: a request raises a flag,
 * Interpret takes the bytes, a later Interpret without bytes closes the burst and returns the
 * effects, and ClearFlags makes the line free again. The parameterized suites hold the request
 * frames, the arrival times and the meaning of the two reply bytes as tables.
 */
#include "BoardProtocol.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <vector>

// Names the ends in failure messages.
static std::ostream& operator<<(std::ostream& out, ReplyEnd end) {
    // There is no default branch: a value outside the three enumerators prints nothing and the
    // stream is returned unchanged.
    switch (end) {
    case ReplyEnd::Interpreted:
        return out << "Interpreted";
    case ReplyEnd::Voided:
        return out << "Voided";
    case ReplyEnd::GivenUp:
        return out << "GivenUp";
    }
    return out;
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Each flag has a bit of its own, so a set of awaited replies fits in one number and can be
// compared at once: readTH | temperature is 3.
enum Flag : unsigned {
    temperature = 1,
    readTH = 2,
    readTL = 4,
    writeTH = 8,
    writeTL = 16,
};

// Writes all five flags, so one that is not named in the argument becomes 0 even if it was set
// before. It bypasses the request methods, which lets a test await several replies at once.
void set(BoardProtocol& p, unsigned flags) {
    p.WaitTemperature = (flags & temperature) ? 1 : 0;
    p.WaitReadTH = (flags & readTH) ? 1 : 0;
    p.WaitReadTL = (flags & readTL) ? 1 : 0;
    p.WaitWriteTH = (flags & writeTH) ? 1 : 0;
    p.WaitWriteTL = (flags & writeTL) ? 1 : 0;
}

// The inverse of set: gathers the five flags into one number. Only a flag equal to 1 counts, and
// any other value reads as idle.
unsigned flagsOf(const BoardProtocol& p) {
    const auto bit = [](std::int32_t flag, Flag f) { return flag == 1 ? unsigned(f) : 0u; };
    return bit(p.WaitTemperature, temperature) | bit(p.WaitReadTH, readTH) |
           bit(p.WaitReadTL, readTL) | bit(p.WaitWriteTH, writeTH) | bit(p.WaitWriteTL, writeTL);
}

// A protocol on a clock that moves only when the test says so.
class ProtocolTest : public testing::Test {
protected:
    // The lambda reads the fixture's member at each call, so a change to now is seen by the
    // protocol at once. It has to be installed before the first request, whose reply limit is
    // measured on this clock.
    void SetUp() override {
        p.Now = [this] { return now; };
    }
    // Counts from start, not from the current time: at(7) followed by at(12) moves the clock by 5
    // ms, not by 12. The helper reply below moves it relative to now instead.
    void at(int ms) { now = start + std::chrono::milliseconds(ms); }
    // A reply's bytes, then the end of its burst.
    std::optional<ReplyEffects> reply(const Bytes& bytes) {
        // Two bytes alone are not yet a reply, since a third could still follow and void them. The
        // first call must therefore return nothing; only once the gap has passed does a call
        // without bytes close the burst.
        EXPECT_FALSE(p.Interpret(bytes).has_value()) << "read before its burst was over";
        now += BoardProtocol::BurstGap;
        return p.Interpret({});
    }

    // A fresh protocol for each test. The tests rely on its initial values: a last temperature of
    // 20.0, thresholds of 15.0 and 10.0, no samples and a blank reception mark.
    BoardProtocol p;
    // Must stay declared before now, which is initialized from it. It lies an hour past the
    // clock's zero, so a default time point cannot be mistaken for a time of the test.
    const BoardProtocol::TimePoint start = BoardProtocol::TimePoint{} + 1h;
    BoardProtocol::TimePoint now = start;
};

// One kind of request: how to send it, the three bytes it must put in the frame and the one flag
// it must raise. A plain function pointer is enough for send because the lambdas in the table
// capture nothing.
struct RequestCase {
    const char* name;
    const TRequestFrame* (*send)(BoardProtocol&);
    TRequestFrame frame;
    unsigned flag;
};

class RequestTest : public testing::TestWithParam<RequestCase> {};

// The returned pointer must be the address of the protocol's own RequestFrame, not of a copy, so a
// later request overwrites what the caller holds. Comparing the whole flag set also catches a
// request that raises a second flag.
TEST_P(RequestTest, OnAFreeLineFillsTheFrameAndSetsOnlyItsFlag) {
    const RequestCase& c = GetParam();
    BoardProtocol p;
    const TRequestFrame* frame = c.send(p);
    EXPECT_EQ(frame, &p.RequestFrame);
    EXPECT_EQ(p.RequestFrame, c.frame);
    EXPECT_EQ(flagsOf(p), c.flag);
    EXPECT_TRUE(p.Awaiting());
}

// The write frames carry the threshold in half degrees as nine bits, the ninth in the middle byte.
// For -55.0 that is -110, or 512 - 110 = 402 = 0x192, hence 0x01 and 0x92; 125.0 gives 250 = 0xFA
// with a zero sign byte. Read requests leave both data bytes at zero.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTest,
    testing::Values(RequestCase{"Temperature",
                                [](BoardProtocol& p) { return p.ReadTemperatureRequest(); },
                                {0xAA, 0x00, 0x00},
                                temperature},
                    RequestCase{"ReadTH",
                                [](BoardProtocol& p) { return p.ReadTHRequest(); },
                                {0xA1, 0x00, 0x00},
                                readTH},
                    RequestCase{"ReadTL",
                                [](BoardProtocol& p) { return p.ReadTLRequest(); },
                                {0xA2, 0x00, 0x00},
                                readTL},
                    RequestCase{"WriteTH",
                                [](BoardProtocol& p) { return p.WriteTHRequest(-55.0); },
                                {0x01, 0x01, 0x92},
                                writeTH},
                    RequestCase{"WriteTL",
                                [](BoardProtocol& p) { return p.WriteTLRequest(125.0); },
                                {0x02, 0x00, 0xFA},
                                writeTL}),
    [](const auto& info) { return std::string(info.param.name); });

using OneRequestTest = ProtocolTest;

// A temperature poll that meets an awaited reply returns null and is not queued, unlike a
// threshold request. Neither the flag nor the frame of the running request may change, or its
// reply would be read as something else.
TEST_F(OneRequestTest, APollThatFallsWhileAReplyIsAwaitedIsSkipped) {
    ASSERT_NE(p.ReadTHRequest(), nullptr);
    EXPECT_EQ(p.ReadTemperatureRequest(), nullptr);
    EXPECT_EQ(flagsOf(p), readTH);
    EXPECT_EQ(p.RequestFrame, (TRequestFrame{0xA1, 0, 0}));
    EXPECT_EQ(p.QueuedRequests(), 0u) << "a skipped poll is not made up for";
}

// Threshold requests made during a poll return null but are kept, and NextRequest hands them out
// first in, first out. It yields one only after the running reply was interpreted and the flags
// cleared.
TEST_F(OneRequestTest, ThresholdRequestsWaitTheirTurnInOrder) {
    ASSERT_NE(p.ReadTemperatureRequest(), nullptr);
    EXPECT_EQ(p.WriteTHRequest(25.0), nullptr);
    EXPECT_EQ(p.ReadTHRequest(), nullptr);
    EXPECT_EQ(flagsOf(p), temperature) << "a waiting request sets no flag";
    EXPECT_EQ(p.QueuedRequests(), 2u);
    EXPECT_EQ(p.NextRequest(), nullptr) << "the poll's reply has not come";

    // 0x2B is 43 half degrees, so 21.5. These bytes are not zero and would count as a failed write
    // if the queued WriteTH already had its flag up; the check on WriteTHFailed below shows that
    // it has not.
    const auto effects = reply({0x00, 0x2B});
    ASSERT_TRUE(effects.has_value());
    EXPECT_EQ(p.LastTemperature, 21.5);
    EXPECT_FALSE(effects->WriteTHFailed);
    // Interpret leaves the flags standing, so without this call the line would still count as busy
    // and NextRequest would return null.
    p.ClearFlags();

    // The order of the calls above, write before read. 25.0 became 50 = 0x32 when it was queued.
    const std::vector<std::pair<TRequestFrame, unsigned>> expected{{{0x01, 0x00, 0x32}, writeTH},
                                                                   {{0xA1, 0x00, 0x00}, readTH}};
    for (const auto& [frame, flag] : expected) {
        // No flag is up at this point, yet the poll is refused: waiting requests go first, so
        // regular polling cannot starve them.
        EXPECT_EQ(p.ReadTemperatureRequest(), nullptr) << "requests wait: no poll";
        const TRequestFrame* next = p.NextRequest();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(*next, frame);
        EXPECT_EQ(flagsOf(p), flag);
        // Two zero bytes suit both rounds: they acknowledge the write, and for the read they are a
        // threshold of 0.0.
        ASSERT_TRUE(reply({0x00, 0x00}).has_value());
        p.ClearFlags();
    }
    // With the queue empty, there is nothing to hand out and a poll is accepted again.
    EXPECT_EQ(p.NextRequest(), nullptr);
    EXPECT_NE(p.ReadTemperatureRequest(), nullptr);
}

// DropHeldByte clears the queue as well as the received half of a reply, but not the flags. A
// caller that wants to send again afterwards still has to call ClearFlags, because the temperature
// flag keeps the line busy.
TEST_F(OneRequestTest, DroppingTheLineForgetsTheWaitingRequestsAndHalfAReply) {
    p.ReadTemperatureRequest();
    p.ReadTLRequest();
    EXPECT_FALSE(p.Interpret(Bytes{0x00}).has_value());
    EXPECT_TRUE(p.HoldsByte());
    p.DropHeldByte();
    EXPECT_FALSE(p.HoldsByte());
    EXPECT_EQ(p.QueuedRequests(), 0u);
    EXPECT_EQ(flagsOf(p), temperature) << "closing leaves the flags as they are";
}

// Due is the time at which Interpret must be called even if no bytes arrive. Idle, there is none;
// with a request out it is the reply limit; once a pair is held it moves to the end of the burst.
// Here the pair comes at 7 ms and is read at 12 ms, exactly when the 5 ms gap is over.
TEST_F(OneRequestTest, DueSaysWhenToLookAgainWithoutBytes) {
    EXPECT_EQ(p.Due(), std::nullopt);
    p.ReadTemperatureRequest();
    EXPECT_EQ(p.Due(), start + BoardProtocol::ReplyLimit);
    at(7);
    p.Interpret(Bytes{0x00, 0x32});
    EXPECT_EQ(p.Due(), now + BoardProtocol::BurstGap);
    at(12);
    ASSERT_TRUE(p.Interpret({}).has_value());
    p.ClearFlags();
    EXPECT_EQ(p.Due(), std::nullopt);
}

// After the limit the request is closed as GivenUp, and a late reply finds nothing awaited. Its
// bytes must be neither decoded nor held, or they would be joined to the reply of the next
// request.
TEST_F(OneRequestTest, BytesAfterAGivenUpRequestAreDropped) {
    p.ReadTemperatureRequest();
    at(1500);
    const auto effects = p.Interpret({});
    ASSERT_TRUE(effects.has_value());
    EXPECT_EQ(effects->End, ReplyEnd::GivenUp);
    p.ClearFlags();
    at(1600);
    EXPECT_FALSE(p.Interpret(Bytes{0x00, 0x32}).has_value());
    at(1700);
    EXPECT_FALSE(p.Interpret({}).has_value());
    EXPECT_FALSE(p.HoldsByte());
    EXPECT_EQ(p.SampleCount, 0);
    EXPECT_EQ(p.LastTemperature, 20.0);
}

// A poll at 0 ms unless a step sends it; then notifications, or a look without bytes
// (when Due() comes). Only the last step may end the wait.
struct Step {
    // Milliseconds from the fixture's start, not from the previous step. When poll is true the
    // received bytes are ignored, because the step only sends the request.
    int atMs;
    bool poll;
    Bytes received;
};

// No end means that the wait must still be running after the last step; no reading means that no
// sample may have been taken.
struct TimingCase {
    const char* name;
    std::vector<Step> steps;
    std::optional<ReplyEnd> end;
    std::optional<double> reading;
};

// ProtocolTest is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in that base a second time.
class ReplyTimingTest : public ProtocolTest, public testing::WithParamInterface<TimingCase> {};

TEST_P(ReplyTimingTest, OnlyTwoBytesOfTheirOwnAreAReply) {
    const TimingCase& c = GetParam();
    // Cases without a poll step get their request at 0 ms, so their step times are also the age of
    // the request.
    if (std::none_of(c.steps.begin(), c.steps.end(), [](const Step& s) { return s.poll; }))
        p.ReadTemperatureRequest();
    std::optional<ReplyEffects> effects;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        at(step.atMs);
        if (step.poll) {
            ASSERT_NE(p.ReadTemperatureRequest(), nullptr);
            continue;
        }
        effects = p.Interpret(step.received);
        // An earlier step that ended the wait would be overwritten by the next result and go
        // unnoticed, so each one but the last is checked here.
        if (i + 1 < c.steps.size()) {
            ASSERT_FALSE(effects.has_value()) << "step " << i;
        }
    }
    ASSERT_EQ(effects.has_value(), c.end.has_value());
    if (effects) {
        EXPECT_EQ(effects->End, *c.end);
    }
    // The test for effects comes first, because an empty optional must not be read; a wait still
    // running counts as no reading.
    EXPECT_EQ(effects && effects->Temperature, c.reading.has_value());
    EXPECT_EQ(p.SampleCount, c.reading ? 1 : 0);
    EXPECT_EQ(p.LastTemperature, c.reading.value_or(20.0));
    EXPECT_EQ(p.ReceptionMark, c.reading ? QStringLiteral("*") : QStringLiteral(" "));
    if (effects) {
        EXPECT_FALSE(p.HoldsByte()) << "an answered request keeps none of its bytes";
    }
}

// A byte that belongs to no reply. It is not zero, so taken for a sign byte it would make the
// value negative.
constexpr std::uint8_t stray = 0xE5;

// The times sit on both sides of each limit. A pair from 1 ms is unread at 5 and read at 6, which
// puts the burst gap at 5 ms; a request survives 1499 ms and is given up at 1500. A third byte in
// the burst voids it at once, without waiting for the gap. A lone first byte is still joined to
// one that comes 50 ms later, but is dropped after 195 ms. A pair that arrived at 1498 ms is still
// read at 1503, since its arrival counts.
INSTANTIATE_TEST_SUITE_P(
    Timings, ReplyTimingTest,
    testing::Values(
        TimingCase{
            "PromptPair", {{1, false, {0x00, 0x32}}, {6, false, {}}}, ReplyEnd::Interpreted, 25.0},
        TimingCase{"NotReadBeforeItsBurstIsOver",
                   {{1, false, {0x00, 0x32}}, {5, false, {}}},
                   std::nullopt,
                   std::nullopt},
        TimingCase{"LateByFourHundredMs",
                   {{400, false, {0x01, 0xCE}}, {405, false, {}}},
                   ReplyEnd::Interpreted,
                   -25.0},
        TimingCase{"SplitOverTwoNotifications",
                   {{5, false, {0x01}}, {55, false, {0xCE}}, {60, false, {}}},
                   ReplyEnd::Interpreted,
                   -25.0},
        TimingCase{"StrayInsideTheReply",
                   {{1, false, {0x00, stray, 0x32}}},
                   ReplyEnd::Voided,
                   std::nullopt},
        TimingCase{"TwoRepliesTogether",
                   {{1, false, {0x00, 0x32, 0x01, 0xCE}}},
                   ReplyEnd::Voided,
                   std::nullopt},
        TimingCase{"StrayRightAfter",
                   {{1, false, {0x00, 0x32}}, {4, false, {stray}}},
                   ReplyEnd::Voided,
                   std::nullopt},
        TimingCase{"StrayRightBefore",
                   {{1, false, {stray}}, {3, false, {0x00, 0x32}}},
                   ReplyEnd::Voided,
                   std::nullopt},
        TimingCase{"StrayBeforeTheRequestStillComing",
                   {{0, false, {stray}}, {1, true, {}}, {3, false, {0x00, 0x32}}},
                   ReplyEnd::Voided,
                   std::nullopt},
        TimingCase{
            "StrayLongBeforeTheRequest",
            {{0, false, {stray}}, {10, true, {}}, {12, false, {0x00, 0x32}}, {17, false, {}}},
            ReplyEnd::Interpreted,
            25.0},
        // Once taken for the sign byte, the stray E5 made -128.0 out of a 25.0 reply.
        TimingCase{"StrayHeldTooLongIsDropped",
                   {{5, false, {stray}}, {200, false, {0x00, 0x32}}, {205, false, {}}},
                   ReplyEnd::Interpreted,
                   25.0},
        TimingCase{"StrayBeforeASplitReply",
                   {{5, false, {stray}}, {50, false, {0x00}}, {51, false, {0x32}}},
                   ReplyEnd::Voided,
                   std::nullopt},
        TimingCase{"NoReplyIsGivenUp", {{1500, false, {}}}, ReplyEnd::GivenUp, std::nullopt},
        TimingCase{"NotGivenUpBeforeTheLimit", {{1499, false, {}}}, std::nullopt, std::nullopt},
        TimingCase{"HalfAReplyIsGivenUp",
                   {{5, false, {0x01}}, {1500, false, {}}},
                   ReplyEnd::GivenUp,
                   std::nullopt},
        TimingCase{"AReplyAfterTheLimitIsDropped",
                   {{1600, false, {0x00, 0x32}}},
                   ReplyEnd::GivenUp,
                   std::nullopt},
        TimingCase{"APairInTimeIsReadPastTheLimit",
                   {{1498, false, {0x00, 0x32}}, {1503, false, {}}},
                   ReplyEnd::Interpreted,
                   25.0},
        TimingCase{"NothingReceivedNothingHeld", {{3, false, {}}}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty th, tl or temperature means that the reply must leave that value alone, so the test
// then expects the initial threshold or temperature.
struct ReplyCase {
    const char* name;
    unsigned flags;
    Bytes received;
    std::optional<double> th;
    std::optional<double> tl;
    std::optional<double> temperature; // the reading taken, if any
    bool writeTHFailed;
    bool writeTLFailed;
};

class InterpretTest : public ProtocolTest, public testing::WithParamInterface<ReplyCase> {};

// Every raised flag interprets the same two bytes in its own way. Starting from two samples with a
// sum of 40.0 shows that a reading is added and not assigned: 25.0 gives three samples and 65.0,
// while a refused reading leaves both as they were.
TEST_P(InterpretTest, ActsUnderEachFlagFromTheSameTwoBytes) {
    const ReplyCase& c = GetParam();
    p.SampleSum = 40.0;
    p.SampleCount = 2;
    set(p, c.flags);

    const std::optional<ReplyEffects> effects = reply(c.received);

    ASSERT_TRUE(effects.has_value());
    // Holds for readings out of range as well: the reply ends normally, and only its temperature
    // is left out.
    EXPECT_EQ(effects->End, ReplyEnd::Interpreted);
    EXPECT_EQ(effects->TH, c.th);
    EXPECT_EQ(effects->TL, c.tl);
    EXPECT_EQ(p.ThresholdTH, c.th.value_or(15.0));
    EXPECT_EQ(p.ThresholdTL, c.tl.value_or(10.0));
    EXPECT_EQ(effects->Temperature, c.temperature.has_value());
    EXPECT_EQ(p.LastTemperature, c.temperature.value_or(20.0));
    EXPECT_EQ(p.SampleCount, c.temperature ? 3 : 2);
    EXPECT_EQ(p.SampleSum, 40.0 + c.temperature.value_or(0.0));
    EXPECT_EQ(p.ReceptionMark, c.temperature ? QStringLiteral("*") : QStringLiteral(" "));
    EXPECT_EQ(effects->WriteTHFailed, c.writeTHFailed);
    EXPECT_EQ(effects->WriteTLFailed, c.writeTLFailed);
    EXPECT_FALSE(p.HoldsByte());
    EXPECT_EQ(flagsOf(p), c.flags) << "the window clears them once it has shown any box";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, InterpretTest,
    testing::Values(
        ReplyCase{"Temperature", temperature, {0x00, 0x32}, {}, {}, 25.0, false, false},
        ReplyCase{"NegativeTemperature", temperature, {0x01, 0xCE}, {}, {}, -25.0, false, false},
        ReplyCase{"HighestMeasurable", temperature, {0x00, 0xFA}, {}, {}, 125.0, false, false},
        ReplyCase{"LowestMeasurable", temperature, {0x01, 0x92}, {}, {}, -55.0, false, false},
        // Beyond what the DS1620 measures: noise, not a reading.
        ReplyCase{"AboveTheSensor", temperature, {0x00, 0xFB}, {}, {}, {}, false, false},
        ReplyCase{"BelowTheSensor", temperature, {0x01, 0x91}, {}, {}, {}, false, false},
        ReplyCase{"LowestCode", temperature, {0x01, 0x00}, {}, {}, {}, false, false},
        ReplyCase{"ReadTH", readTH, {0x00, 0x1E}, 15.0, {}, {}, false, false},
        ReplyCase{"ReadTLNegative", readTL, {0x01, 0xFF}, {}, -0.5, {}, false, false},
        // Thresholds are shown as the chip gives them.
        ReplyCase{"ReadTHBeyondTheSensor", readTH, {0x00, 0xFF}, 127.5, {}, {}, false, false},
        ReplyCase{"ReadTHWhileTemperature",
                  readTH | temperature,
                  {0x00, 0x32},
                  25.0,
                  {},
                  25.0,
                  false,
                  false},
        ReplyCase{"EveryFlag",
                  temperature | readTH | readTL | writeTH | writeTL,
                  {0x00, 0x14},
                  10.0,
                  10.0,
                  10.0,
                  true,
                  true},
        ReplyCase{"WriteTHAcknowledged", writeTH, {0x00, 0x00}, {}, {}, {}, false, false},
        ReplyCase{"WriteTHLowByteSet", writeTH, {0x00, 0x01}, {}, {}, {}, true, false},
        ReplyCase{"WriteTHSignByteSet", writeTH, {0x01, 0x00}, {}, {}, {}, true, false},
        ReplyCase{"WriteTLLowByteSet", writeTL, {0x00, 0x01}, {}, {}, {}, false, true},
        ReplyCase{
            "BothWritesAcknowledged", writeTH | writeTL, {0x00, 0x00}, {}, {}, {}, false, false},
        // Only an acknowledgement failure is reported, not the reading that came with it.
        ReplyCase{"AcknowledgementReadAsTemperature",
                  writeTH | temperature,
                  {0x00, 0x00},
                  {},
                  {},
                  0.0,
                  false,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// The 50 ms are well past the burst gap, so the pair would have been interpreted by then if a flag
// were up. Without one it is discarded and not kept for a later request.
TEST_F(ProtocolTest, AReplyWhileNothingIsAwaitedChangesNothing) {
    EXPECT_FALSE(p.Interpret(Bytes{0x00, 0x32}).has_value());
    at(50);
    EXPECT_FALSE(p.Interpret({}).has_value());
    EXPECT_FALSE(p.HoldsByte());
    EXPECT_EQ(p.SampleCount, 0);
    EXPECT_EQ(p.LastTemperature, 20.0);
}

// The mark flips with each accepted reading, so three readings show star, blank, star. The samples
// add up across requests, 3 times 25.0 being 75.0, because ClearFlags resets only the flags.
TEST_F(ProtocolTest, ReceptionMarkBlinksWithEachReading) {
    for (const char* expected : {"*", " ", "*"}) {
        p.ReadTemperatureRequest();
        ASSERT_TRUE(reply({0x00, 0x32}));
        p.ClearFlags();
        EXPECT_EQ(p.ReceptionMark, QString::fromLatin1(expected));
        now += 1s;
    }
    EXPECT_EQ(p.SampleCount, 3);
    EXPECT_EQ(p.SampleSum, 75.0);
}

// The sign byte is stored whole in entry 8, not reduced to 0 or 1. Any non-zero value there means
// negative: 0xCE is 206, and 206 - 256 = -50 half degrees, so -25.0.
TEST_F(ProtocolTest, DecodesThroughTempBits) {
    p.ReadTemperatureRequest();
    ASSERT_TRUE(reply({0x80, 0xCE}));
    EXPECT_EQ(p.TempBits[8], 0x80);
    EXPECT_EQ(p.LastTemperature, -25.0);
}

// All five flags are raised first, so one that ClearFlags forgot would show up in the set and
// leave the protocol awaiting.
TEST_F(ProtocolTest, ClearFlagsSetsEveryFlagIdle) {
    set(p, temperature | readTH | readTL | writeTH | writeTL);
    p.ClearFlags();
    EXPECT_EQ(flagsOf(p), 0u);
    EXPECT_FALSE(p.Awaiting());
}

} // namespace
