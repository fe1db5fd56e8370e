// A log that cannot take a record, or a day's file that cannot be made: said once, tried again
// at every tick, and the recording goes on once it can.
#include "DrivenTime.h"
#include "LinkProbe.h"
#include "LogText.h"
#include "Recorder.h"
#include "TestSeams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// Drives a Recorder tick by tick, with no board behind its port, and makes its writes fail through
// a file-size limit or a missing folder. start() begins the recording and empties `said`; each
// tickAt() then sets the clock, plants a reading and lets one period pass, which writes a record
// or loses it. The tests match the messages, the counters and the file. contents() returns a
// marker text for a file it cannot open, so that a missing log is not taken for an empty one.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class RecorderLogFailureTest : public testing::Test {
protected:
    void tickAt(QDate date, QTime at, double reading) {
        clock.Date = date;
        clock.Time = at;
        // A sum over one sample makes the mean equal to `reading`. It must be in place before the
        // time advances, since that ends the period.
        BoardLinkProbe::SetSums(BoardLinkProbe::Writable(recorder->Link()), reading, 1);
        time.Advance(std::chrono::seconds(1));
    }
    void start(const QString& output, bool daily) {
        recorder = std::make_unique<Recorder>(
            RecorderSettings{dir.filePath(QStringLiteral("absent")), output, 1.0, daily, true},
            clock, FrenchSettings(), time);
        QObject::connect(recorder.get(), &Recorder::Said,
                         [this](const QString& line) { said.push_back(line); });
        ASSERT_FALSE(recorder->Start());
        // Drops what was said while starting, so that said[0] is the first message of the ticks.
        said.clear();
    }

    QTemporaryDir dir;
    // A tick ends at each second the test lets pass.
    DrivenTime time;
    FixedClock clock{QDate(2026, 12, 17), QTime(23, 59, 57)};
    std::unique_ptr<Recorder> recorder;
    std::vector<QString> said;
};

// Each full-disk episode is said when it starts and when it ends, with the records it cost.
TEST_F(RecorderLogFailureTest, EveryFullDiskEpisodeIsSaidWithTheRecordsItLost) {
    const QString path = dir.filePath(QStringLiteral("salon.txt"));
    start(path, false);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignored, it
    // lets the write fail with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    const auto diskFull = [&](bool full) {
        rlimit limit = saved;
        // Only the soft limit drops, to the file's present size: no byte can be added, and the
        // limit can be raised again without privileges.
        if (full)
            limit.rlim_cur = static_cast<rlim_t>(QFileInfo(path).size());
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    };
    diskFull(true);
    tickAt(clock.Date, QTime(10, 0, 1), 21.5);
    tickAt(clock.Date, QTime(10, 0, 2), 21.5);
    diskFull(false);
    tickAt(clock.Date, QTime(10, 0, 3), 22.0);
    diskFull(true);
    for (int s = 4; s < 7; ++s)
        tickAt(clock.Date, QTime(10, 0, s), 21.0);
    diskFull(false);
    std::signal(SIGXFSZ, previousHandler);
    tickAt(clock.Date, QTime(10, 0, 7), 22.5);

    // Seconds 1 and 2 are lost, 3 is written, 4 to 6 are lost, 7 is written: failure, recovery,
    // failure, recovery, with 2 + 3 = 5 records lost and 2 kept.
    ASSERT_EQ(said.size(), 4u);
    for (const int k : {0, 2}) {
        EXPECT_TRUE(
            said[k].startsWith(QStringLiteral("Impossible d'écrire dans le fichier « ") + path))
            << said[k].toStdString();
        EXPECT_FALSE(said[k].contains(u'\n'));
    }
    EXPECT_EQ(said[1],
              QStringLiteral("écriture rétablie dans %1 après 2 relevés perdus").arg(path));
    EXPECT_EQ(said[3],
              QStringLiteral("écriture rétablie dans %1 après 3 relevés perdus").arg(path));
    EXPECT_EQ(recorder->Counters.WriteFailures, 5u) << "the records lost";
    EXPECT_EQ(recorder->Counters.Records, 2u);
    EXPECT_EQ(contents(path),
              LogHeader() + "17/12/2026\t10:00:03\t22,00\r\n" + "17/12/2026\t10:00:07\t22,50\r\n");
}

TEST_F(RecorderLogFailureTest, ADaysFileThatCannotBeMadeIsTriedAgainAtEveryTick) {
    const QString folder = dir.filePath(QStringLiteral("journaux"));
    ASSERT_TRUE(QDir().mkpath(folder));
    start(folder + QStringLiteral("/salon.txt"), true);
    tickAt(QDate(2026, 12, 17), QTime(23, 59, 59), 21.0);

    // The folder goes away before midnight and comes back a few seconds later.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    tickAt(QDate(2026, 12, 18), QTime(0, 0, 0), 21.5);
    tickAt(QDate(2026, 12, 18), QTime(0, 0, 1), 21.5);
    ASSERT_TRUE(QDir().mkpath(folder));
    tickAt(QDate(2026, 12, 18), QTime(0, 0, 2), 22.5);

    // The ticks at 00:00:00 and 00:00:01 share one failure message; the one at 00:00:02 makes the
    // file and brings the recovery.
    ASSERT_EQ(said.size(), 2u);
    EXPECT_TRUE(said[0].contains(folder + QStringLiteral("/salon-2026-12-18.txt")))
        << said[0].toStdString();
    EXPECT_TRUE(said[1].endsWith(QStringLiteral("après 2 relevés perdus")))
        << said[1].toStdString();
    EXPECT_EQ(recorder->Counters.WriteFailures, 2u);
    EXPECT_EQ(contents(folder + QStringLiteral("/salon-2026-12-18.txt")),
              LogHeader() + "18/12/2026\t00:00:02\t22,50\r\n");
}

} // namespace
