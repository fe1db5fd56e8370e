// The tick follower that both the window and the recorder run: each tick's end, read at its
// one moment, becomes the same record bytes, once per second, across midnight.
#include "TickLog.h"
#include "BoardLink.h"
#include "LinkProbe.h"
#include "LogText.h"
#include "RegionalFormats.h"
#include "TComPort.h"
#include "TestSeams.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace {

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
    // The record the tick leaves, when it leaves one.
    std::optional<double> Logged = std::nullopt;
};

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

const std::vector<Step> steps = {
    {day, QTime(23, 59, 50), {21.5}, false, 21.5},
    {day, QTime(23, 59, 51), {20.5, 21.0}, false, 20.75},
    {day, QTime(23, 59, 51), {30.0}}, // same second as the last record
    {day, QTime(23, 59, 52), {}},     // no reading: no record
    {day, QTime(23, 59, 53), {20.0, 20.5, 20.5}, false, (20.0 + 20.5 + 20.5) / 3},
    {day, QTime(23, 59, 54), {-0.5, 0.0}, false, -0.25},
    {day, QTime(23, 59, 55), {-55.0}, false, -55.0},
    {day, QTime(23, 59, 58), {125.0}, false, 125.0},
    // The day changes as the time is read: logged at 00:00:00 of the next day.
    {day, QTime(23, 59, 59, 999), {0.5}, true, 0.5},
    {nextDay, QTime(12, 0, 1), {-10.5, -10.0}, false, -10.25},
    {nextDay, QTime(12, 0, 1), {}},
    {nextDay, QTime(12, 0, 2), {19.5}, false, 19.5},
};

struct Region {
    const char* Name;
    const RegionalSettings& (*Settings)();
};

// Read in test names.
void PrintTo(const Region& c, std::ostream* os) {
    *os << c.Name;
}

class TickLogTest : public testing::TestWithParam<Region> {};

TEST_P(TickLogTest, EachTickIsOneRecordAtItsOwnMoment) {
    const RegionalSettings& regional = GetParam().Settings();
    MidnightClock clock;
    TComPort port;
    BoardLink link(port, clock);
    LogState log;
    TickLog follower(log, link.Time());
    std::vector<TickLogged> outcomes;
    QObject::connect(&link, &BoardLink::TickEnded, [&](const TickEnd& tick) {
        outcomes.push_back(follower.Follow(tick, regional));
    });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("salon.txt"));
    ASSERT_FALSE(log.OpenLog(path));

    QByteArray expected = LogHeader();
    for (const Step& step : steps) {
        double sum = 0.0;
        for (double reading : step.Readings)
            sum += reading;
        BoardLinkProbe::SetSums(link, sum, static_cast<std::int32_t>(step.Readings.size()));
        clock.Set(step);
        link.TickStep();
        if (step.Logged) {
            const bool midnight = step.OnMidnight;
            expected += LogRecord(DateText(midnight ? step.Date.addDays(1) : step.Date, regional),
                                  TimeText(midnight ? QTime(0, 0) : step.Time, regional),
                                  *step.Logged, regional);
        }
    }
    log.CloseLog();
    EXPECT_EQ(contents(path), expected);
    ASSERT_EQ(outcomes.size(), steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
        EXPECT_EQ(outcomes[k].Step.Result == LogStepResult::Written, steps[k].Logged.has_value())
            << "step " << k;
        EXPECT_FALSE(outcomes[k].Lost);
        EXPECT_TRUE(outcomes[k].Said.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Regions, TickLogTest,
                         testing::Values(Region{"French", &FrenchSettings},
                                         Region{"American", &AmericanSettings}),
                         [](const testing::TestParamInfo<Region>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
