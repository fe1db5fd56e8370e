// A day of chart ticks, one a second, through the real window and a real log file.
#include "ChartImage.h"
#include "HeapInUse.h"
#include "LinkProbe.h"
#include "LogFormat.h"
#include "RegionalFormats.h"
#include "TestSeams.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

long residentKb() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return kb;
}

// The day's ticks: the clock moves a second per tick, but now and then two ticks fall into the
// same second, and the day passes midnight; most ticks have two readings, some none, and the
// means sweep past both edges of the chart.
struct Day {
    QDateTime Now{QDate(2007, 12, 14), QTime(12, 0)};
    bool Reading = false;
    double Mean = 0.0;

    void Tick(int tick) {
        if (tick % 97 != 0)
            Now = Now.addSecs(1);
        Reading = tick % 13 != 0;
        Mean = -10.0 + (tick % 241) * 0.25;
    }
};

// The log the day should leave, in the log's own grammar: one record per tick with a reading,
// unless its time text is that of the last tick that logged.
QByteArray expectedLog(int ticks) {
    QByteArray expected = LogHeader();
    QString lastLoggedTime;
    Day day;
    for (int tick = 1; tick <= ticks; ++tick) {
        day.Tick(tick);
        if (!day.Reading)
            continue;
        const QString timeText = TimeText(day.Now.time(), FrenchSettings());
        if (timeText != lastLoggedTime)
            expected += LogRecordAt(day.Now.date(), day.Now.time(), day.Mean, FrenchSettings());
        lastLoggedTime = timeText;
    }
    return expected;
}

TEST(SoakTest, ADayOfTicksKeepsMemoryFlatAndLogsOneRecordPerReadingSecond) {
    constexpr int ticks = 86'400;
    constexpr int warmUpTicks = 1'000;
    constexpr long allowedGrowthKb = 1024;

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("jour.txt"));
    MessageRecorder boxes;
    Day day;
    FixedClock clock{day.Now.date(), day.Now.time()};
    TForm1 form(clock, [] { return FrenchSettings(); });
    BoardLinkProbe::HoldSchedules(*form.Link);
    form.show();
    // A day of fdatasync calls would measure the disk, not the program; the bench has the sync.
    form.Log.Sync = false;
    ASSERT_FALSE(form.Log.OpenLog(path));

    // Nothing of the test's own grows in this loop, so what moves is the program's.
    long residentAfterWarmUp = 0;
    long heapAfterWarmUp = 0;
    for (int tick = 1; tick <= ticks; ++tick) {
        day.Tick(tick);
        clock.Date = day.Now.date();
        clock.Time = day.Now.time();
        if (day.Reading) {
            BoardLinkProbe::SetSums(*form.Link, 2 * day.Mean, 2);
        }
        form.Timer3Timer();
        QCoreApplication::processEvents();
        if (tick == warmUpTicks) {
            residentAfterWarmUp = residentKb();
            heapAfterWarmUp = HeapInUseKb();
        }
    }
    const long residentAtEnd = residentKb();
    const long heapAtEnd = HeapInUseKb();
    form.Log.CloseLog();

    std::printf("Resident memory after %d ticks: %ld kB; after %d ticks: %ld kB; moved %+ld kB\n",
                warmUpTicks, residentAfterWarmUp, ticks, residentAtEnd,
                residentAtEnd - residentAfterWarmUp);
    // The heap is what is weighed: the resident set also moves by whole regions mapped at once.
    const long growthKb = heapAtEnd - heapAfterWarmUp;
    std::printf("Heap in use after %d ticks: %ld kB; after %d ticks: %ld kB; moved %+ld kB\n",
                warmUpTicks, heapAfterWarmUp, ticks, heapAtEnd, growthKb);
    testing::Test::RecordProperty("memory_growth_kb", static_cast<int>(growthKb));
    EXPECT_LE(std::labs(growthKb), allowedGrowthKb);

    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray written = log.readAll();
    const QByteArray expected = expectedLog(ticks);
    EXPECT_EQ(written.count(LineEnd) - HeaderLineCount, expected.count(LineEnd) - HeaderLineCount)
        << "records";
    EXPECT_TRUE(written == expected) << "the log differs from the expected records";
    EXPECT_TRUE(boxes.Boxes.empty());
}

} // namespace
