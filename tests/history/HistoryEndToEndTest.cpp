#include "BoardSimulator.h"
#include "EventLoop.h"
#include "HistoryChart.h"
#include "HistoryWindow.h"
#include "LinkProbe.h"
#include "TComPort.h"
#include "TestSeams.h"
#include "Unit1.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A minute recorded by the main window from a simulated board whose reading wanders, then
// the viewer: every record is on its chart's series, and records added later show up.
class HistoryEndToEndTest : public testing::Test {
protected:
    static SimulatorOptions wanderingBoard() {
        SimulatorOptions options;
        options.Temperature = 21.5;
        options.DriftInterval = std::chrono::milliseconds(15);
        options.Seed = 1620;
        return options;
    }

    void SetUp() override {
        form->ComPort1->Port = QString::fromStdString(board.DevicePath());
        form->Button7->click();
        ASSERT_TRUE(form->ComPort1->Connected());
        // The test drives the polls and the ticks; the clock reads what it is told.
        BoardLinkProbe::HoldSchedules(*form->Link);
        dialog.Answer = dir.filePath(QStringLiteral("minute.txt"));
        form->ButtonSauvegarde->click();
        ASSERT_TRUE(form->Log.Recording);
    }

    // One second of the board: a poll, its reply, then the chart's tick logs the mean.
    void recordSecond(int second) {
        const std::int32_t before = form->Board.SampleCount;
        form->Timer1Timer();
        ASSERT_TRUE(RunEventLoopUntil([&] { return form->Board.SampleCount > before; }, 3000));
        const double mean = form->Board.SampleSum / form->Board.SampleCount;
        clock.Time = QTime(14, 0).addSecs(second);
        form->Timer3Timer();
        expected.push_back(
            {QDateTime(clock.Date, clock.Time).toSecsSinceEpoch(), std::round(mean * 100) / 100});
    }

    bool onSeries(const HistoryWindow& viewer, qint64 instant, double temperature) const {
        for (const QCPGraphData& p : *viewer.Chart()->Series()->data())
            if (p.key == static_cast<double>(instant) && std::abs(p.value - temperature) < 0.001)
                return true;
        return false;
    }

    struct Expected {
        qint64 Instant;
        double Temperature;
    };
    BoardSimulator board{wanderingBoard()};
    FixedClock clock{QDate(2026, 12, 17), QTime(14, 0)};
    MessageRecorder boxes;
    FileAnswer dialog;
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(clock, FrenchSettings);
    std::vector<Expected> expected;
};

TEST_F(HistoryEndToEndTest, FindsEveryRecordOfAMinuteOnTheChartAndThoseAddedWhileOpen) {
    for (int second = 0; second < 60; ++second)
        recordSecond(second);
    ASSERT_TRUE(boxes.Boxes.empty());

    HistoryWindow viewer;
    viewer.resize(1000, 600);
    viewer.show();
    viewer.OpenFiles({dialog.Answer.value()});
    ASSERT_EQ(viewer.Document().Rooms()[0].Records().size(), expected.size());
    EXPECT_EQ(viewer.Document().SkippedCount(), 0);
    double low = 1e9;
    double high = -1e9;
    for (const Expected& e : expected) {
        EXPECT_TRUE(onSeries(viewer, e.Instant, e.Temperature))
            << e.Instant << " " << e.Temperature;
        low = std::min(low, e.Temperature);
        high = std::max(high, e.Temperature);
    }
    EXPECT_LT(low, high) << "the board's reading wandered";
    EXPECT_FLOAT_EQ(viewer.Chart()->ShownStats().Minimum, low);
    EXPECT_FLOAT_EQ(viewer.Chart()->ShownStats().Maximum, high);

    // The recording goes on while the viewer is open.
    for (int second = 60; second < 65; ++second)
        recordSecond(second);
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return viewer.Document().Rooms()[0].Records().size() == expected.size(); }, 5000));
    for (const Expected& e : expected)
        EXPECT_TRUE(onSeries(viewer, e.Instant, e.Temperature)) << e.Instant;
}

} // namespace
