// The recorder against a board that goes quiet, and its ticks against the monotonic clock.
#include "BoardSimulator.h"
#include "EventLoop.h"
#include "Recorder.h"
#include "TestSeams.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs a real Recorder on a simulated board and keeps what its signals carry. The board, the clock
// and the lists belong to the fixture, so they outlive the recorder that each test holds as a
// local and whose handlers write to them.
class RecorderBoardTest : public testing::Test {
protected:
    // The period is in seconds: 60 keeps chart ticks out of the short tests, 0.0196 is 19.6 ms.
    // Signals are connected before Start() so that what it emits at once is kept too, such as the
    // first "down" in linkChanges.
    std::unique_ptr<Recorder> start(double period) {
        RecorderSettings settings{QString::fromStdString(board.DevicePath()),
                                  dir.filePath(QStringLiteral("salon.txt")), period};
        settings.PollInterval = std::chrono::milliseconds(100);
        auto recorder = std::make_unique<Recorder>(settings, clock, FrenchSettings());
        QObject::connect(recorder.get(), &Recorder::Said,
                         [this](const QString& line) { said.push_back(line); });
        QObject::connect(recorder.get(), &Recorder::AnswersChanged,
                         [this](bool up) { linkChanges.push_back(up); });
        QObject::connect(recorder.get(), &Recorder::Thresholds,
                         [this](double th, double tl) { thresholds.emplace_back(th, tl); });
        // ASSERT_FALSE needs a function that returns void, so a failed start is only noted here
        // and the recorder is returned all the same.
        EXPECT_FALSE(recorder->Start());
        return recorder;
    }
    // Searches every line since the start, so once a text has come, waiting for it again returns
    // at once.
    bool saidSomething(const QString& part) const {
        return std::any_of(said.begin(), said.end(),
                           [&](const QString& line) { return line.contains(part); });
    }

    BoardSimulator board{SimulatorOptions::Steady(22.5)};
    QTemporaryDir dir;
    SystemClock clock;
    std::vector<QString> said;
    std::vector<bool> linkChanges;
    std::vector<std::pair<double, double>> thresholds;
};

TEST_F(RecorderBoardTest, ABoardThatStopsAnsweringIsSaidAndSoIsItsReturn) {
    const auto recorder = start(60);
    ASSERT_TRUE(RunEventLoopUntil([&] { return recorder->Counters.Readings > 0; }));
    EXPECT_TRUE(recorder->BoardAnswers());

    board.SetSilent(true);
    // Three requests given up, 1.5 s each.
    ASSERT_TRUE(
        RunEventLoopUntil([&] { return saidSomething(QStringLiteral("ne répond plus")); }, 8000));
    EXPECT_FALSE(recorder->BoardAnswers()) << "the port is open, but nobody answers";
    EXPECT_TRUE(recorder->PortOpen());
    const std::size_t quietLines = said.size();
    // Longer than the 1.5 s after which a request is given up, so a message repeated at each
    // failure would show.
    RunEventLoop(1600);
    EXPECT_EQ(said.size(), quietLines) << "said once";

    board.SetSilent(false);
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return saidSomething(QStringLiteral("répond de nouveau")); }, 4000));
    EXPECT_TRUE(recorder->BoardAnswers());
    EXPECT_EQ(linkChanges, (std::vector<bool>{false, true, false, true}))
        << "down until the first reading";
}

TEST_F(RecorderBoardTest, TheThresholdsAreReadAtTheStartAndFollowed) {
    // Set before the start, since the recorder asks for the thresholds as it starts. The 10.0
    // expected below is the simulator's own, which this test leaves alone.
    board.SetTH(28.5);
    const auto recorder = start(60);
    ASSERT_TRUE(RunEventLoopUntil([&] { return !thresholds.empty(); }));
    EXPECT_EQ(thresholds.front(), std::make_pair(28.5, 10.0));
    EXPECT_EQ(recorder->Counters.TH, 28.5);
    EXPECT_GE(recorder->Counters.Readings, 1u) << "the first poll went out before them";
}

TEST_F(RecorderBoardTest, NoisyRepliesCountAsSilence) {
    const auto recorder = start(60);
    ASSERT_TRUE(RunEventLoopUntil([&] { return recorder->Counters.Readings > 0; }));
    // The board still sends bytes, but a reply broken by a stray one must lead to the same message
    // as no reply.
    board.SetStrayInsideReply(true);
    ASSERT_TRUE(
        RunEventLoopUntil([&] { return saidSomething(QStringLiteral("ne répond plus")); }, 8000));
    EXPECT_FALSE(recorder->BoardAnswers());
}

TEST_F(RecorderBoardTest, TicksKeepTheirPeriodWithoutDrift) {
    // 19.6 ms: a period cut to whole milliseconds, or a timer restarted after each tick, would
    // put the hundredth tick early or late by more than a period.
    const auto recorder = start(0.0196);
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(RunEventLoopUntil([&] { return recorder->Counters.Ticks >= 100; }, 20000));
    const qint64 ms = elapsed.elapsed();
    // Never early; a busy machine may only make it late.
    EXPECT_GE(ms, 1960 - 20) << recorder->Counters.Ticks << " ticks";
    recorder->Stop();
    std::printf("100 ticks of 19.6 ms took %lld ms\n", static_cast<long long>(ms));
}

} // namespace
