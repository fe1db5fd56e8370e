// The recorder and the window, fed the same readings at the same moments, write the same file.
#include "BoardSimulator.h"
#include "EventLoop.h"
#include "LinkedForm.h"
#include "LogText.h"
#include "Recorder.h"
#include "RegionalFormats.h"
#include "TComPort.h"
#include "TestSeams.h"
#include "Unit1.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// The marker tells a missing file from an empty one. Two missing files would still compare equal,
// so the test also counts the line ends.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One chart tick: the readings the board gives during it, then the tick at that moment. A
// tick on midnight reads the clock as midnight passes: the day changes right after the time of
// day is read for the first time.
struct Step {
    QDate Date;
    QTime Time;
    std::vector<double> Readings;
    bool OnMidnight = false;
};

// With PassMidnight set, the first CurrentTime() returns the old time and then moves the clock on:
// after 23:59:59.999 on the 17th, the next calls give the 18th and 00:00. This happens once per
// Set(). The fields are mutable because reading the clock is const.
class MidnightClock final : public Clock {
public:
    QDate CurrentDate() const override { return Date; }
    QTime CurrentTime() const override {
        const QTime read = Time;
        if (PassMidnight) {
            PassMidnight = false;
            Date = Date.addDays(1);
            Time = QTime(0, 0);
        }
        return read;
    }
    void Set(const Step& step) {
        Date = step.Date;
        Time = step.Time;
        PassMidnight = step.OnMidnight;
    }
    mutable QDate Date;
    mutable QTime Time;
    mutable bool PassMidnight = false;
};

const QDate day(2026, 12, 17);
const QDate nextDay(2026, 12, 18);

// Of these twelve ticks nine log a record: two have no reading and one falls in a second already
// logged. The 30.0 of that one must not carry over, or the empty tick after it would log it.
const std::vector<Step> steps = {
    {day, QTime(23, 59, 50), {21.5}},
    {day, QTime(23, 59, 51), {20.5, 21.0}},       // 20.75
    {day, QTime(23, 59, 51), {30.0}},             // same second as the last record
    {day, QTime(23, 59, 52), {}},                 // no reading: no record
    {day, QTime(23, 59, 53), {20.0, 20.5, 20.5}}, // 20.333...
    {day, QTime(23, 59, 54), {-0.5, 0.0}},        // -0.25
    {day, QTime(23, 59, 55), {-55.0}},
    {day, QTime(23, 59, 58), {125.0}},
    {day, QTime(23, 59, 59, 999), {0.5}, true}, // logged at 00:00:00 of the next day
    {nextDay, QTime(12, 0, 1), {-10.5, -10.0}},
    {nextDay, QTime(12, 0, 1), {}},
    {nextDay, QTime(12, 0, 2), {19.5}},
};

struct Region {
    const char* Name;
    // A function rather than the settings themselves, so that they are fetched when the test runs
    // and not while the parameters are being listed.
    const RegionalSettings& (*Settings)();
};

// Read in test names.
void PrintTo(const Region& c, std::ostream* os) {
    *os << c.Name;
}

class RecorderCompareTest : public testing::TestWithParam<Region> {};

TEST_P(RecorderCompareTest, TheSameReadingsMakeTheWindowsFileByteForByte) {
    const RegionalSettings& regional = GetParam().Settings();
    // Each program opens a port of its own, so each gets a board; the loop below gives both the
    // same temperatures.
    BoardSimulator windowBoard(SimulatorOptions::Steady(21.5));
    BoardSimulator recorderBoard(SimulatorOptions::Steady(21.5));
    MidnightClock clock;
    clock.Set({day, QTime(23, 59, 49), {}});
    MessageRecorder boxes;
    FileAnswer dialog;
    QTemporaryDir dir;

    TForm1 form(clock, [&] { return regional; });
    form.ComPort1->Port = QString::fromStdString(windowBoard.DevicePath());
    form.Button7->click();
    ASSERT_TRUE(form.ComPort1->Connected());
    // From here the test calls the handlers itself. A timer firing in between would add a reading
    // or a tick to one side only.
    form.Timer1->stop();
    form.Timer3->stop();
    dialog.Answer = dir.filePath(QStringLiteral("fenetre.txt"));
    form.ButtonSauvegarde->click();
    ASSERT_TRUE(form.Log.Recording);

    const QString recorderPath = dir.filePath(QStringLiteral("enregistreur.txt"));
    Recorder recorder({QString::fromStdString(recorderBoard.DevicePath()), recorderPath, 1.0},
                      clock, regional);
    ASSERT_FALSE(recorder.Start());
    recorder.StopTimers();
    ASSERT_TRUE(recorder.PortOpen());
    // The recorder asks for a reading and the thresholds at once when it starts; the window has
    // no such reading.
    ASSERT_TRUE(RunEventLoopUntil([&] { return recorder.Counters.TL && !recorder.Board.Busy(); }));
    ASSERT_EQ(recorder.Board.SampleCount, 1);
    // Drops that first reading so that both programs enter the first step with no samples.
    recorder.Board.SampleSum = 0;
    recorder.Board.SampleCount = 0;

    for (const Step& step : steps) {
        for (double reading : step.Readings) {
            windowBoard.SetTemperature(reading);
            recorderBoard.SetTemperature(reading);
            const std::int32_t windowCount = form.Board.SampleCount;
            const std::int32_t recorderCount = recorder.Board.SampleCount;
            form.Timer1Timer();
            recorder.Poll();
            // Replies come through the event loop. Both must be counted before the temperature
            // changes or the tick runs, or a reading would be missed or fall into another step:
            // 20.5 and 21.0 must both be in for the mean of 20.75.
            ASSERT_TRUE(RunEventLoopUntil([&] {
                return form.Board.SampleCount > windowCount &&
                       recorder.Board.SampleCount > recorderCount;
            }));
        }
        clock.Set(step);
        form.Timer3Timer();
        // The window's tick may have moved the shared clock past midnight, so it is set back for
        // the recorder to live through the same moment.
        clock.Set(step);
        recorder.Tick();
    }
    form.Button8->click();
    recorder.Stop();
    EXPECT_TRUE(boxes.Boxes.empty());

    const QByteArray windowLog = contents(dialog.Answer.value());
    const QByteArray recorderLog = contents(recorderPath);
    EXPECT_EQ(recorderLog, windowLog);
    EXPECT_EQ(windowLog.count("\r\n"), 5 + 9) << "the header and the ticks that log";
    EXPECT_TRUE(windowLog.contains(
        LogRecord(DateText(nextDay, regional), TimeText(QTime(0, 0), regional), 0.5, regional)))
        << "the midnight tick takes the new day's date with its own time";
    EXPECT_EQ(recorder.Counters.Records, 9u);
    EXPECT_EQ(recorder.Counters.Ticks, steps.size());
    // 9 records and 2 empty ticks leave one of the 12: the tick in an already logged second, which
    // has a reading and so is not counted as empty.
    EXPECT_EQ(recorder.Counters.EmptyTicks, 2u);
}

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderCompareTest,
                         testing::Values(Region{"French", &FrenchSettings},
                                         Region{"American", &AmericanSettings}),
                         [](const testing::TestParamInfo<Region>& info) {
                             // Becomes the end of the test's name, where GoogleTest accepts only
                             // letters, digits and underscores, and no two alike.
                             return std::string(info.param.Name);
                         });

} // namespace
