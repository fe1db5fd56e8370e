// The link on driven time over a fake line: polls, silence and its return, a held line, a
// follower that throws, the retry interval's sentence. No real second passes.
#include "BoardLink.h"
#include "DrivenTime.h"
#include "FakeSerialDevice.h"
#include "LinkProbe.h"
#include "TComPort.h"
#include "TemperatureCodec.h"
#include "TestSeams.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// The default plan with the changes a test makes to it.
template <class Change> LinkPlan planWith(Change change) {
    LinkPlan plan;
    change(plan);
    return plan;
}

class LinkOnDrivenTime : public testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&link, &BoardLink::Reading, [this](double t) {
            readings.push_back(t);
            lastReadingAt = time.Now();
        });
        QObject::connect(&link, &BoardLink::BoardSilent, [this] { ++silences; });
        QObject::connect(&link, &BoardLink::BoardSpeaks,
                         [this](auto silence) { spoke.push_back(silence); });
        link.Open();
        // The opening's own request is answered at once; the tests start from there, with
        // nothing read yet.
        answer(20.0);
        opening = line.Written.size() / 3;
        readings.clear();
        BoardLinkProbe::SetSums(link, 0.0, 0);
    }
    // The board answers every request written since the last call, 20 ms after it.
    void answer(double celsius) {
        while (answered + 3 <= line.Written.size()) {
            answered += 3;
            TTempBits bits{};
            TemperatureToBits(celsius, bits);
            const auto reply = PackBits(bits);
            time.Advance(20ms);
            line.Arrive({reply[0], reply[1]});
            // The burst is over: the reply is read.
            time.Advance(10ms);
        }
    }
    std::size_t requests() const { return line.Written.size() / 3 - opening; }
    // One second of a board that answers, or of one that says nothing.
    void second(std::optional<double> celsius) {
        time.Advance(1s);
        if (celsius)
            answer(*celsius);
        else
            answered = line.Written.size();
    }

    FakeLine line;
    DrivenTime time;
    const AcquisitionTime::TimePoint start = time.Now();
    AcquisitionTime::TimePoint lastReadingAt{};
    TComPort port{nullptr, line.Factory()};
    FixedClock clock{QDate(2026, 12, 17), QTime(10, 0)};
    BoardLink link{port, clock, time, planWith([](LinkPlan& p) { p.TickPeriod = 1s; })};
    std::size_t answered = 0;
    std::size_t opening = 0;
    std::vector<double> readings;
    int silences = 0;
    std::vector<std::chrono::steady_clock::duration> spoke;
};

TEST_F(LinkOnDrivenTime, PollsEverySecondAndTheBoardAnswers) {
    for (int i = 0; i < 5; ++i)
        second(21.5);
    EXPECT_EQ(requests(), 5u);
    EXPECT_EQ(readings, std::vector<double>(5, 21.5));
    EXPECT_TRUE(link.BoardAnswers());
}

// One rule for the window's greyed readout and the recorder's sentence: the board is silent
// at the SilentAtPoll-th poll without a reading, and its silence runs from the first request
// it left unanswered.
TEST_F(LinkOnDrivenTime, SilenceIsSaidOnceAndItsReturnWithItsLength) {
    second(21.5);
    for (int i = 1; i < BoardLink::SilentAtPoll; ++i) {
        second(std::nullopt);
        EXPECT_TRUE(link.BoardAnswers()) << "still answering after " << i << " missed polls";
    }
    second(std::nullopt);
    EXPECT_EQ(silences, 1);
    EXPECT_FALSE(link.BoardAnswers());
    for (int i = 0; i < 15; ++i)
        second(std::nullopt);
    EXPECT_EQ(silences, 1) << "said once per episode";

    // A request given up keeps the next poll back: the board may take two polls to be asked.
    for (int i = 0; i < 2 && spoke.empty(); ++i)
        second(22.0);
    ASSERT_EQ(spoke.size(), 1u);
    // From the first request left unanswered, the second poll, to the reading that ended it.
    EXPECT_EQ(spoke[0], lastReadingAt - (start + 2s));
    EXPECT_TRUE(link.BoardAnswers());
}

// The window and the recorder open the same way: a request goes out at once, the schedules run,
// and a closing stops all but a poll the plan keeps for a closed port.
TEST(LinkPlanTest, OpeningPollsAtOnceAndRunsTheSchedulesAndClosingStopsThem) {
    for (const bool pollWhileClosed : {false, true}) {
        SCOPED_TRACE(pollWhileClosed ? "polling while closed" : "polling only while open");
        FakeLine line;
        DrivenTime time;
        TComPort port{nullptr, line.Factory()};
        FixedClock clock{QDate(2026, 12, 17), QTime(10, 0)};
        BoardLink link{port, clock, time, planWith([&](LinkPlan& p) {
                           p.TickPeriod = 2s;
                           p.PollWhileClosed = pollWhileClosed;
                       })};
        int polls = 0;
        int ticks = 0;
        QObject::connect(&link, &BoardLink::Polled, [&] { ++polls; });
        QObject::connect(&link, &BoardLink::TickEnded, [&](const TickEnd&) { ++ticks; });
        EXPECT_EQ(link.PollSchedule().isActive(), pollWhileClosed);
        EXPECT_FALSE(link.TickSchedule().isActive());

        link.Open();
        EXPECT_EQ(line.Written.size(), 3u) << "the first request goes out with the opening";
        EXPECT_EQ(polls, 1);
        time.Advance(4s);
        EXPECT_EQ(polls, 5);
        EXPECT_EQ(ticks, 2);

        link.Close();
        const std::size_t written = line.Written.size();
        EXPECT_EQ(link.PollSchedule().isActive(), pollWhileClosed);
        EXPECT_FALSE(link.TickSchedule().isActive());
        time.Advance(4s);
        EXPECT_EQ(ticks, 2);
        EXPECT_EQ(polls, pollWhileClosed ? 9 : 5);
        EXPECT_EQ(line.Written.size(), written) << "nothing goes out on a closed port";
    }
}

TEST(LinkSilenceTest, ABoardThatNeverAnsweredIsSilentToo) {
    FakeLine line;
    DrivenTime time;
    TComPort port{nullptr, line.Factory()};
    FixedClock clock{QDate(2026, 12, 17), QTime(10, 0)};
    BoardLink link{port, clock, time};
    int silences = 0;
    QObject::connect(&link, &BoardLink::BoardSilent, [&] { ++silences; });
    link.Open();
    EXPECT_FALSE(link.BoardAnswers()) << "nothing was read yet";
    // The opening's request is the first of the polls left unanswered.
    time.Advance(std::chrono::seconds(BoardLink::SilentAtPoll - 1) - 100ms);
    EXPECT_EQ(silences, 0);
    time.Advance(100ms);
    EXPECT_EQ(silences, 1);
}

TEST_F(LinkOnDrivenTime, AFollowerThatThrowsLeavesTheLinkPolling) {
    bool thrown = false;
    QStringList failures;
    QObject::connect(&link, &BoardLink::Answered, [&](const ReplyEffects&) {
        if (!std::exchange(thrown, true))
            throw std::runtime_error("follower failed");
    });
    QObject::connect(&link, &BoardLink::FollowerFailed,
                     [&](const QString& what) { failures << what; });
    second(21.5);
    ASSERT_TRUE(thrown);
    EXPECT_EQ(failures, QStringList{QStringLiteral("follower failed")});
    EXPECT_EQ(link.Board().WaitTemperature, 0) << "the answered request's flag was cleared";

    second(22.5);
    EXPECT_EQ(requests(), 2u) << "the next poll went out";
    EXPECT_EQ(readings, (std::vector<double>{21.5, 22.5}));
}

TEST_F(LinkOnDrivenTime, AHeldLineIsSaidOnceAndSoIsItsEnd) {
    std::vector<int> held;
    int freed = 0;
    QObject::connect(&link, &BoardLink::LineHeld,
                     [&](const EComPort& error) { held.push_back(error.ErrorCode()); });
    QObject::connect(&link, &BoardLink::LineFreed, [&] { ++freed; });
    second(21.5);
    line.WriteError = ETIMEDOUT;
    for (int i = 0; i < 10; ++i)
        second(std::nullopt);
    EXPECT_EQ(held, std::vector<int>{ETIMEDOUT});
    EXPECT_TRUE(link.PortOpen()) << "a held line is not a lost one";
    line.WriteError = 0;
    second(21.5);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(readings.size(), 2u);
}

TEST_F(LinkOnDrivenTime, TicksCarryTheirMeanAndSkipWhatAStallSwallowed) {
    std::vector<TickEnd> ticks;
    QObject::connect(&link, &BoardLink::TickEnded, [&](const TickEnd& t) { ticks.push_back(t); });
    second(21.0);
    second(22.0);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_FALSE(ticks[0].Mean) << "the first reply came after the first tick";
    ASSERT_TRUE(ticks[1].Mean);
    EXPECT_EQ(*ticks[1].Mean, 21.0);
    EXPECT_EQ(ticks[1].Readings, 1);

    // Held up for 5.5 s: the ticks it swallowed are skipped, not fired in a burst, and the
    // rhythm stays on whole seconds from the start.
    BoardLinkProbe::HoldPolls(link);
    time.Jump(5500ms);
    time.Advance(1s);
    EXPECT_EQ(ticks.size(), 4u);
}

TEST(LinkRetry, TheSentenceTakesTheIntervalItUses) {
    TComPort port;
    FixedClock clock{QDate(2026, 12, 17), QTime(10, 0)};
    const struct {
        std::chrono::milliseconds interval;
        const char* text;
    } cases[] = {{LinkPlan::DefaultRetryInterval, "2"}, {500ms, "0,5"}, {1250ms, "1,25"}};
    for (const auto& c : cases) {
        BoardLink link{port, clock, AcquisitionTime::System(),
                       planWith([&](LinkPlan& p) { p.RetryInterval = c.interval; })};
        EXPECT_EQ(link.RetrySecondsText(), QString::fromUtf8(c.text));
    }
}

} // namespace
