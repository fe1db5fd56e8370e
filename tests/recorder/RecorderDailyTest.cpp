// One file per local day: names, the switch at midnight, and days of one-second ticks across a
// change of daylight-saving time.
#include "DrivenTime.h"
#include "HeapInUse.h"
#include "LinkProbe.h"
#include "LogText.h"
#include "Recorder.h"
#include "TestSeams.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <ostream>

namespace {

struct DailyName {
    const char* Name;
    const char* Path;
    const char* Expected;
};

// Read in test names.
void PrintTo(const DailyName& c, std::ostream* os) {
    *os << c.Name;
}

class DailyLogPathTest : public testing::TestWithParam<DailyName> {};

TEST_P(DailyLogPathTest, PutsTheIsoDateBeforeTheExtension) {
    EXPECT_EQ(DailyLogPath(QString::fromUtf8(GetParam().Path), QDate(2026, 12, 17)),
              QString::fromUtf8(GetParam().Expected));
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, DailyLogPathTest,
    testing::Values(DailyName{"Extension", "/var/lib/korvanel/salon.txt",
                              "/var/lib/korvanel/salon-2026-12-17.txt"},
                    DailyName{"NoExtension", "salon", "salon-2026-12-17"},
                    DailyName{"TwoDots", "a.b.txt", "a.b-2026-12-17.txt"},
                    DailyName{"DotInAFolder", "/srv/v1.2/salon", "/srv/v1.2/salon-2026-12-17"},
                    DailyName{"HiddenFile", "/tmp/.salon", "/tmp/.salon-2026-12-17"}),
    [](const testing::TestParamInfo<DailyName>& info) { return std::string(info.param.Name); });

// Local time in Paris for the test's lifetime: the days below hold a change of time.
class ParisTime {
public:
    ParisTime() {
        if (const char* tz = std::getenv("TZ"))
            saved = tz;
        ::setenv("TZ", "Europe/Paris", 1);
        ::tzset();
    }
    ~ParisTime() {
        if (saved)
            ::setenv("TZ", saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved;
};

// Daily files of one-second ticks, without sync; the absent port is neither polled nor retried
// within the run, so that each second the test lets pass is one tick and nothing else.
RecorderSettings onlyTicks(const QString& port, const QString& pattern) {
    RecorderSettings settings{port, pattern, 1.0, true, false};
    settings.PollInterval = std::chrono::hours(24 * 365);
    settings.RetryInterval = std::chrono::hours(24 * 365);
    return settings;
}

// Runs one-second ticks from `start` through the clock seam; every thirteenth has no reading.
// Returns the expected records per local day.
std::map<QDate, int> runTicks(Recorder& recorder, DrivenTime& time, FixedClock& clock,
                              const QDateTime& start, int ticks,
                              std::vector<long>* heap = nullptr) {
    std::map<QDate, int> expected;
    const qint64 first = start.toSecsSinceEpoch();
    for (int tick = 1; tick <= ticks; ++tick) {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(first + tick);
        clock.Date = now.date();
        clock.Time = now.time();
        if (tick % 13 != 0) {
            BoardLinkProbe::SetSums(BoardLinkProbe::Writable(recorder.Link()),
                                    18.0 + (tick % 40) * 0.5, 1);
            expected[now.date()] += 1;
        }
        time.Advance(std::chrono::seconds(1));
        if (heap && tick % 86'400 == 0)
            heap->push_back(HeapInUseKb());
    }
    return expected;
}

QList<QByteArray> recordsOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith(LogHeader())) << path.toStdString();
    QList<QByteArray> lines = bytes.mid(LogHeader().size()).split('\n');
    EXPECT_TRUE(lines.back().isEmpty()) << "nothing after the last CR LF";
    lines.removeLast();
    return lines;
}

// Days of one-second ticks: two by default, around the day the clocks go back; a week in the
// long run, which also watches the heap.
int tickDays() {
    const int asked = qEnvironmentVariableIntValue("KORVANEL_DAILY_DAYS");
    return asked > 0 ? asked : 2;
}

TEST(RecorderDailyTest, DaysOfSecondsAcrossAChangeOfTimeGiveOneFilePerDayAndEveryRecord) {
    const int days = tickDays();
    const int ticks = days * 86'400;
    ParisTime paris;
    QTemporaryDir dir;
    const QString pattern = dir.filePath(QStringLiteral("salon.txt"));
    // Noon, some days before Sunday 25 October 2026, when summer time ends at 03:00.
    const QDateTime start(QDate(2026, 10, 24).addDays(-(days - 1) / 2), QTime(12, 0));
    FixedClock clock{start.date(), start.time()};
    const RecorderSettings settings = onlyTicks(dir.filePath(QStringLiteral("absent")), pattern);
    DrivenTime time;
    Recorder recorder(settings, clock, FrenchSettings(), time);
    std::vector<QString> said;
    QObject::connect(&recorder, &Recorder::Said,
                     [&](const QString& line) { said.push_back(line); });
    ASSERT_FALSE(recorder.Start());

    std::vector<long> heap;
    const std::map<QDate, int> expected = runTicks(recorder, time, clock, start, ticks, &heap);
    recorder.Stop();

    QStringList expectedFiles;
    for (const auto& [date, count] : expected)
        expectedFiles << QFileInfo(DailyLogPath(pattern, date)).fileName();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expectedFiles);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(days + 1))
        << "two partial days and the whole ones";

    std::uint64_t total = 0;
    for (const auto& [date, count] : expected) {
        const QList<QByteArray> records = recordsOf(DailyLogPath(pattern, date));
        EXPECT_EQ(records.size(), count) << date.toString().toStdString();
        const QByteArray dateText = date.toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
        for (const QByteArray& record : records)
            if (!record.startsWith(dateText + '\t'))
                ADD_FAILURE() << "a record of another day: " << record.toStdString();
        total += static_cast<std::uint64_t>(count);
    }
    // The day the clocks go back has 25 hours, all of them recorded (every thirteenth second
    // has no reading).
    EXPECT_NEAR(expected.at(QDate(2026, 10, 25)), 90'000 - 90'000 / 13, 1);
    EXPECT_EQ(recordsOf(DailyLogPath(pattern, start.date().addDays(1))).first().mid(11, 8),
              "00:00:00");
    EXPECT_EQ(recorder.Counters.Records, total);
    EXPECT_EQ(recorder.Counters.Ticks, static_cast<std::uint64_t>(ticks));
    EXPECT_EQ(recorder.Counters.WriteFailures, 0u);

    std::printf("heap in use at the end of each day (kB):");
    for (long kb : heap)
        std::printf(" %ld", kb);
    std::printf("\n");
    if (days >= 7) {
        EXPECT_LE(heap.back() - heap.front(), 1024) << "memory stays flat";
    }
    // The port never existed: said once, at the start.
    EXPECT_EQ(said.size(), 2u);
}

TEST(RecorderDailyTest, TheHourThatSpringSkipsLosesNoRecord) {
    ParisTime paris;
    QTemporaryDir dir;
    const QString pattern = dir.filePath(QStringLiteral("serre.txt"));
    // 29 March 2026: 02:00 becomes 03:00.
    const QDateTime start(QDate(2026, 3, 29), QTime(1, 50));
    FixedClock clock{start.date(), start.time()};
    DrivenTime time;
    Recorder recorder(onlyTicks(dir.filePath(QStringLiteral("absent")), pattern), clock,
                      FrenchSettings(), time);
    ASSERT_FALSE(recorder.Start());
    const std::map<QDate, int> expected = runTicks(recorder, time, clock, start, 1200);
    recorder.Stop();
    const QList<QByteArray> records = recordsOf(DailyLogPath(pattern, start.date()));
    EXPECT_EQ(records.size(), expected.at(start.date()));
    bool afterChange = false;
    for (const QByteArray& record : records) {
        EXPECT_FALSE(record.mid(11, 2) == "02") << record.toStdString();
        afterChange = afterChange || record.mid(11, 8) == "03:00:00";
    }
    EXPECT_TRUE(afterChange);
}

} // namespace
