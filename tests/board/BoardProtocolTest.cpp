#include "BoardProtocol.h"

#include <chrono>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

enum Flag : unsigned {
    Temperature = 1,
    ReadTH = 2,
    ReadTL = 4,
    WriteTH = 8,
    WriteTL = 16,
};

void Set(BoardProtocol& p, unsigned flags) {
    p.WaitTemperature = (flags & Temperature) ? 1 : 0;
    p.WaitReadTH = (flags & ReadTH) ? 1 : 0;
    p.WaitReadTL = (flags & ReadTL) ? 1 : 0;
    p.WaitWriteTH = (flags & WriteTH) ? 1 : 0;
    p.WaitWriteTL = (flags & WriteTL) ? 1 : 0;
}

struct RequestCase {
    const char* name;
    const TRequestFrame& (*send)(BoardProtocol&);
    TRequestFrame frame;
    unsigned flag;
};

class RequestTest : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestTest, FillsTheFrameAndSetsOnlyItsFlag) {
    const RequestCase& c = GetParam();
    BoardProtocol p;
    const TRequestFrame& frame = c.send(p);
    EXPECT_EQ(&frame, &p.RequestFrame);
    EXPECT_EQ(p.RequestFrame, c.frame);
    BoardProtocol expected;
    Set(expected, c.flag);
    EXPECT_EQ(p.WaitTemperature, expected.WaitTemperature);
    EXPECT_EQ(p.WaitReadTH, expected.WaitReadTH);
    EXPECT_EQ(p.WaitReadTL, expected.WaitReadTL);
    EXPECT_EQ(p.WaitWriteTH, expected.WaitWriteTH);
    EXPECT_EQ(p.WaitWriteTL, expected.WaitWriteTL);
}

const TRequestFrame& readTemperature(BoardProtocol& p) {
    return p.ReadTemperatureRequest();
}
const TRequestFrame& readTH(BoardProtocol& p) {
    return p.ReadTHRequest();
}
const TRequestFrame& readTL(BoardProtocol& p) {
    return p.ReadTLRequest();
}
const TRequestFrame& writeTH(BoardProtocol& p) {
    return p.WriteTHRequest(-55.0);
}
const TRequestFrame& writeTL(BoardProtocol& p) {
    return p.WriteTLRequest(125.0);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTest,
    testing::Values(RequestCase{"Temperature", readTemperature, {0xAA, 0x00, 0x00}, Temperature},
                    RequestCase{"ReadTH", readTH, {0xA1, 0x00, 0x00}, ReadTH},
                    RequestCase{"ReadTL", readTL, {0xA2, 0x00, 0x00}, ReadTL},
                    RequestCase{"WriteTH", writeTH, {0x01, 0x01, 0x92}, WriteTH},
                    RequestCase{"WriteTL", writeTL, {0x02, 0x00, 0xFA}, WriteTL}),
    [](const auto& info) { return std::string(info.param.name); });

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

class InterpretTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(InterpretTest, ActsUnderEachFlagFromTheSameTwoBytes) {
    const ReplyCase& c = GetParam();
    BoardProtocol p;
    p.SampleSum = 40.0;
    p.SampleCount = 2;
    Set(p, c.flags);

    const std::optional<ReplyEffects> effects = p.Interpret(c.received);

    ASSERT_TRUE(effects.has_value());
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

    // The window clears the flags once it has shown any box.
    BoardProtocol flagsKept;
    Set(flagsKept, c.flags);
    EXPECT_EQ(p.WaitTemperature, flagsKept.WaitTemperature);
    EXPECT_EQ(p.WaitWriteTL, flagsKept.WaitWriteTL);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, InterpretTest,
    testing::Values(
        ReplyCase{"Temperature", Temperature, {0x00, 0x32}, {}, {}, 25.0, false, false},
        ReplyCase{"NegativeTemperature", Temperature, {0x01, 0xCE}, {}, {}, -25.0, false, false},
        ReplyCase{"TwoRepliesTogether",
                  Temperature,
                  {0x00, 0x32, 0x01, 0xCE},
                  {},
                  {},
                  25.0,
                  false,
                  false},
        ReplyCase{"ReadTH", ReadTH, {0x00, 0x1E}, 15.0, {}, {}, false, false},
        ReplyCase{"ReadTLNegative", ReadTL, {0x01, 0xFF}, {}, -0.5, {}, false, false},
        ReplyCase{"ReadTHWhileTemperature",
                  ReadTH | Temperature,
                  {0x00, 0x32},
                  25.0,
                  {},
                  25.0,
                  false,
                  false},
        ReplyCase{"EveryFlag",
                  Temperature | ReadTH | ReadTL | WriteTH | WriteTL,
                  {0x00, 0x14},
                  10.0,
                  10.0,
                  10.0,
                  true,
                  true},
        ReplyCase{"NoFlag", 0, {0x00, 0x32}, {}, {}, {}, false, false},
        ReplyCase{"WriteTHAcknowledged", WriteTH, {0x00, 0x00}, {}, {}, {}, false, false},
        ReplyCase{"WriteTHLowByteSet", WriteTH, {0x00, 0x01}, {}, {}, {}, true, false},
        ReplyCase{"WriteTHSignByteSet", WriteTH, {0x01, 0x00}, {}, {}, {}, true, false},
        ReplyCase{"WriteTLLowByteSet", WriteTL, {0x00, 0x01}, {}, {}, {}, false, true},
        ReplyCase{
            "BothWritesAcknowledged", WriteTH | WriteTL, {0x00, 0x00}, {}, {}, {}, false, false},
        // Only an acknowledgement failure is reported, not the reading that came with it.
        ReplyCase{"AcknowledgementReadAsTemperature",
                  WriteTH | Temperature,
                  {0x00, 0x00},
                  {},
                  {},
                  0.0,
                  false,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InterpretTest, ReceptionMarkBlinksWithEachReading) {
    BoardProtocol p;
    for (const char* expected : {"*", " ", "*"}) {
        p.ReadTemperatureRequest();
        ASSERT_TRUE(p.Interpret(Bytes{0x00, 0x32}));
        p.ClearFlags();
        EXPECT_EQ(p.ReceptionMark, QString::fromLatin1(expected));
    }
    EXPECT_EQ(p.SampleCount, 3);
    EXPECT_EQ(p.SampleSum, 75.0);
}

TEST(InterpretTest, DecodesThroughTempBits) {
    BoardProtocol p;
    p.ReadTemperatureRequest();
    p.Interpret(Bytes{0x80, 0x32});
    EXPECT_EQ(p.TempBits[8], 0x80);
    EXPECT_EQ(p.LastTemperature, -103.0);
}

TEST(InterpretTest, ClearFlagsSetsEveryFlagIdle) {
    BoardProtocol p;
    Set(p, Temperature | ReadTH | ReadTL | WriteTH | WriteTL);
    p.ClearFlags();
    EXPECT_EQ(p.WaitTemperature | p.WaitReadTH | p.WaitReadTL | p.WaitWriteTH | p.WaitWriteTL, 0);
}

struct SplitCase {
    const char* name;
    std::vector<Bytes> notifications; // all but the last return nullopt
    double reading;
    bool holdsAfter;
};

class SplitReplyTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitReplyTest, HoldsALoneByteForTheNextNotification) {
    const SplitCase& c = GetParam();
    BoardProtocol p;
    p.ReadTemperatureRequest();
    for (std::size_t i = 0; i + 1 < c.notifications.size(); ++i) {
        EXPECT_FALSE(p.Interpret(c.notifications[i]).has_value());
        EXPECT_EQ(p.SampleCount, 0);
    }
    const auto effects = p.Interpret(c.notifications.back());
    ASSERT_TRUE(effects.has_value());
    EXPECT_EQ(p.LastTemperature, c.reading);
    EXPECT_EQ(p.SampleCount, 1);
    EXPECT_EQ(p.HoldsByte(), c.holdsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Splits, SplitReplyTest,
    testing::Values(SplitCase{"OneThenOne", {{0x01}, {0xCE}}, -25.0, false},
                    SplitCase{"OneThenThree", {{0x00}, {0x32, 0x01, 0xCE}}, 25.0, false},
                    SplitCase{"EmptyInBetween", {{0x00}, {}, {0x32}}, 25.0, false},
                    SplitCase{"WholeReply", {{0x00, 0x32}}, 25.0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitReplyTest, NothingReceivedNothingHeld) {
    BoardProtocol p;
    p.ReadTemperatureRequest();
    EXPECT_FALSE(p.Interpret(Bytes{}).has_value());
    EXPECT_FALSE(p.HoldsByte());
    EXPECT_EQ(p.WaitTemperature, 1);
}

TEST(SplitReplyTest, DroppedHeldByteIsForgotten) {
    BoardProtocol p;
    p.ReadTemperatureRequest();
    EXPECT_FALSE(p.Interpret(Bytes{0x01}).has_value());
    EXPECT_TRUE(p.HoldsByte());
    p.DropHeldByte();
    EXPECT_FALSE(p.HoldsByte());
    ASSERT_TRUE(p.Interpret(Bytes{0x00, 0x32}).has_value());
    EXPECT_EQ(p.LastTemperature, 25.0);
}

// A lone byte is held only while a reply is awaited, and only until its partner is overdue.
struct HoldStep {
    int atMs;     // when the notification is dealt with
    bool request; // a temperature request goes out just before
    Bytes received;
    bool holds; // a byte is held afterwards
};

struct HoldCase {
    const char* name;
    std::vector<HoldStep> steps; // only the last one completes a reply
    double reading;
};

class HeldByteTest : public testing::TestWithParam<HoldCase> {};

TEST_P(HeldByteTest, OnlyAnAwaitedFreshByteIsPairedWithTheNext) {
    const HoldCase& c = GetParam();
    BoardProtocol p;
    const BoardProtocol::TimePoint start{};
    BoardProtocol::TimePoint now = start;
    p.Now = [&now] { return now; };
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const HoldStep& step = c.steps[i];
        now = start + std::chrono::milliseconds(step.atMs);
        if (step.request)
            p.ReadTemperatureRequest();
        const auto effects = p.Interpret(step.received);
        EXPECT_EQ(effects.has_value(), i + 1 == c.steps.size()) << "step " << i;
        EXPECT_EQ(p.HoldsByte(), step.holds) << "step " << i;
    }
    EXPECT_EQ(p.LastTemperature, c.reading);
    EXPECT_EQ(p.SampleCount, 1);
    EXPECT_EQ(p.SampleSum, c.reading);
}

INSTANTIATE_TEST_SUITE_P(
    Holds, HeldByteTest,
    testing::Values(
        // Once taken for the sign byte, the stray E5 made -128.0 out of a 25.0 reply.
        HoldCase{"StrayWithoutFlagDropped",
                 {{0, false, {0xE5}, false}, {1, true, {0x00, 0x32}, false}},
                 25.0},
        HoldCase{"StrayWithoutFlagThenSplitReply",
                 {{0, false, {0xE5}, false}, {2, true, {0x00}, true}, {3, false, {0x32}, false}},
                 25.0},
        HoldCase{"SplitWithinTheGap", {{0, true, {0x01}, true}, {1, false, {0xCE}, false}}, -25.0},
        HoldCase{
            "SplitRightAtTheLimit", {{0, true, {0x01}, true}, {100, false, {0xCE}, false}}, -25.0},
        HoldCase{"OverdueByteDroppedWholeReplyTaken",
                 {{0, true, {0xE5}, true}, {101, false, {0x00, 0x32}, false}},
                 25.0},
        HoldCase{
            "OverdueByteDroppedLoneByteHeldFresh",
            {{0, true, {0xE5}, true}, {1000, false, {0x00}, true}, {1001, false, {0x32}, false}},
            25.0},
        // An empty notification neither completes nor refreshes the hold.
        HoldCase{
            "EmptyNotificationKeepsTheAge",
            {{0, true, {0xE5}, true}, {90, false, {}, true}, {150, false, {0x00, 0x32}, false}},
            25.0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
