// The acquisition path alone: polls and replies over a pty, the end of a tick, a lost line
// that comes back at the same path.
#include "BoardLink.h"
#include "BoardSimulator.h"
#include "EComPort.h"
#include "EventLoop.h"
#include "TComPort.h"
#include "TestSeams.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The link's port names a symbolic link that a test can point at a new board, as a USB
// adapter's stable name follows the adapter.
LinkPlan quietPlan() {
    LinkPlan plan;
    plan.PollInterval = std::chrono::hours(1);
    plan.TickPeriod = std::chrono::hours(1);
    plan.RetryInterval = std::chrono::milliseconds(50);
    return plan;
}

class LinkFollowers : public testing::Test {
protected:
    void SetUp() override {
        plug(21.5);
        port.Port = linkPath;
        QObject::connect(&link, &BoardLink::Answered,
                         [this](const ReplyEffects& effects) { answers.push_back(effects); });
        QObject::connect(&link, &BoardLink::LineLost,
                         [this](const EComPort& error) { lost.push_back(error.ErrorCode()); });
        QObject::connect(&link, &BoardLink::LineBack, [this] { ++back; });
    }
    // As a stable name goes with its adapter: the pty's number may soon serve someone else.
    void unplug() {
        board->HangUp();
        QFile::remove(linkPath);
    }
    void plug(double temperature) {
        board = std::make_unique<BoardSimulator>(SimulatorOptions::Steady(temperature));
        QFile::remove(linkPath);
        ASSERT_TRUE(QFile::link(QString::fromStdString(board->DevicePath()), linkPath));
    }
    bool pollAndWait() {
        const std::size_t before = answers.size();
        link.PollStep();
        if (link.Board().WaitTemperature == 0)
            return false;
        return RunEventLoopUntil([&] { return answers.size() > before; });
    }

    QTemporaryDir dir;
    const QString linkPath = dir.filePath(QStringLiteral("board"));
    std::unique_ptr<BoardSimulator> board;
    TComPort port;
    FixedClock clock{QDate(2026, 12, 17), QTime(10, 0, 1)};
    // Only the test polls and ends ticks; a lost line is tried again at once.
    BoardLink link{port, clock, AcquisitionTime::System(), quietPlan()};
    std::vector<ReplyEffects> answers;
    std::vector<int> lost;
    int back = 0;
};

TEST_F(LinkFollowers, ATickEndsWithItsMomentAndTheMeanOfItsReadings) {
    link.Open();
    ASSERT_TRUE(pollAndWait());
    board->SetTemperature(22.5);
    ASSERT_TRUE(pollAndWait());
    EXPECT_EQ(link.Board().SampleCount, 2);

    std::vector<TickEnd> ticks;
    QObject::connect(&link, &BoardLink::TickEnded,
                     [&](const TickEnd& tick) { ticks.push_back(tick); });
    link.TickStep();
    link.TickStep();
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].At, (Moment{QDate(2026, 12, 17), QTime(10, 0, 1)}));
    ASSERT_TRUE(ticks[0].Mean);
    EXPECT_DOUBLE_EQ(*ticks[0].Mean, 22.0);
    EXPECT_EQ(ticks[0].Readings, 2);
    EXPECT_EQ(link.Board().SampleCount, 0) << "the accumulators are emptied";
    EXPECT_FALSE(ticks[1].Mean) << "a tick without readings has no mean";
}

TEST_F(LinkFollowers, ALostLineIsSaidOnceAndTheSamePathIsOpenedAgain) {
    link.Open();
    ASSERT_TRUE(pollAndWait());
    unplug();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !lost.empty(); }));
    EXPECT_FALSE(link.PortOpen());
    EXPECT_FALSE(port.LedLit(lsConn));
    EXPECT_TRUE(link.Retrying());
    // Polls while the board is away write nothing and say nothing more.
    for (int i = 0; i < 5; ++i) {
        link.PollStep();
        EXPECT_EQ(link.Board().WaitTemperature, 0);
    }
    RunEventLoop(200);
    EXPECT_EQ(lost.size(), 1u);
    EXPECT_EQ(back, 0);

    plug(19.0);
    ASSERT_TRUE(RunEventLoopUntil([&] { return back == 1; }));
    EXPECT_TRUE(link.PortOpen());
    EXPECT_FALSE(link.Retrying());
    ASSERT_TRUE(pollAndWait());
    EXPECT_TRUE(answers.back().Temperature);
    EXPECT_EQ(link.Board().LastTemperature, 19.0);
    EXPECT_EQ(lost.size(), 1u);
}

TEST_F(LinkFollowers, ClosingEndsTheRetrying) {
    link.Open();
    unplug();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !lost.empty(); }));
    link.Close();
    EXPECT_FALSE(link.Retrying());
    plug(19.0);
    RunEventLoop(300);
    EXPECT_EQ(back, 0);
    EXPECT_FALSE(link.PortOpen());
}

TEST_F(LinkFollowers, AnOpeningThatFailsCanKeepTrying) {
    QFile::remove(linkPath);
    EXPECT_THROW(link.Open(), EComPort);
    link.KeepTrying();
    RunEventLoop(150);
    EXPECT_EQ(back, 0);
    ASSERT_TRUE(QFile::link(QString::fromStdString(board->DevicePath()), linkPath));
    ASSERT_TRUE(RunEventLoopUntil([&] { return back == 1; }));
    EXPECT_TRUE(pollAndWait());
    EXPECT_TRUE(lost.empty()) << "the opener says why it failed, not the link";
}

TEST_F(LinkFollowers, AQueuedThresholdRequestGoesOutWhenTheReplyComes) {
    board->SetReplyDelay(std::chrono::milliseconds(100));
    link.Open();
    link.PollStep();
    ASSERT_EQ(link.Board().WaitTemperature, 1);
    link.RequestTH();
    EXPECT_EQ(link.Board().QueuedRequests(), 1u);
    ASSERT_TRUE(RunEventLoopUntil([&] { return answers.size() == 2; }));
    EXPECT_TRUE(answers[0].Temperature);
    ASSERT_TRUE(answers[1].TH);
    EXPECT_EQ(*answers[1].TH, 15.0);
    EXPECT_FALSE(link.Board().Busy());
}

} // namespace
