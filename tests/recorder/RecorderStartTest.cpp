// What the recorder meets as it runs: closed standard descriptors, a metrics page that an idle
// connection tries to hold, a disk that fills up twice.
#include "RecorderProgram.h"

namespace {

TEST_F(RecorderProgramTest, StartedWithItsStandardDescriptorsClosedItRecords) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    // The shell takes the program as $0 and its arguments as $@, then exec puts the recorder in
    // the shell's own process: Pid() is the recorder's, and the SIGTERM of stop() reaches it. With
    // 0, 1 and 2 closed, the next files opened could take those numbers, and a diagnostic meant
    // for standard error could land in the log. That is what expectOneLog looks for.
    const auto recorder = std::make_unique<ProgramProcess>(
        QStringLiteral("/bin/sh"),
        QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" 0<&- 1>&- 2>&-"),
                    QStringLiteral(KORVANEL_RECORDER_EXE)} +
            recording(salon));
    ASSERT_TRUE(waitForRecords(salon, 3)) << recorder->Errors.toStdString();
    expectOneLog(salon);
    EXPECT_TRUE(recorder->Running());
    stop(*recorder);
    // Checked again because the stop itself may write.
    expectOneLog(salon);
}

struct MetricsAddress {
    const char* name;
    bool ipv6;
};

// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const MetricsAddress& c, std::ostream* out) {
    *out << c.name;
}

class RecorderMetricsPageTest : public RecorderProgramTest,
                                public testing::WithParamInterface<MetricsAddress> {};

TEST_P(RecorderMetricsPageTest, ServesAPageThatAnIdleConnectionCannotHold) {
    const bool ipv6 = GetParam().ipv6;
    const quint16 port = FreeLoopbackPort(ipv6);
    if (port == 0)
        GTEST_SKIP() << "no loopback for this address family";
    const QString address =
        ipv6 ? QStringLiteral("[::1]:%1").arg(port) : QStringLiteral("127.0.0.1:%1").arg(port);
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(recording(salon, {QStringLiteral("--metriques"), address}));
    if (ipv6 && !RecorderMetrics::ListensOnIpv6()) {
        // Refused at once, as a command line that cannot work.
        ASSERT_TRUE(recorder->Finish());
        EXPECT_EQ(recorder->ExitCode(), 2);
        EXPECT_TRUE(recorder->Errors.contains("non prise en charge"))
            << recorder->Errors.toStdString();
        // The refusal comes before the log is created.
        EXPECT_FALSE(QFile::exists(salon));
        return;
    }
    ASSERT_TRUE(waitForRecords(salon, 2)) << recorder->Errors.toStdString();
    // Connected before the scrape and silent until the end of the test, so a server that handled
    // one connection at a time would be stuck on it.
    const UniqueFd idle = ConnectLoopback(port, ipv6);
    ASSERT_TRUE(idle.Valid());
    QElapsedTimer took;
    took.start();
    const QByteArray page = Scrape(port, ipv6);
    EXPECT_LT(took.elapsed(), 2000) << "the scrape waited for the idle connection";
    ASSERT_TRUE(page.startsWith("HTTP/1.1 200")) << page.toStdString();
    EXPECT_TRUE(page.contains("korvanel_build_info{version=\"")) << page.toStdString();
    const double readAt = SampleValue(page, "korvanel_last_reading_timestamp_seconds");
    // With a reading every second, 5 s leaves room for a slow machine but not for a timestamp in
    // another unit.
    EXPECT_NEAR(readAt, static_cast<double>(QDateTime::currentSecsSinceEpoch()), 5.0)
        << page.toStdString();
    const PromtoolVerdict verdict = PromtoolCheck(PageBody(page));
    // The format check counts only where promtool is installed.
    if (!verdict.Missing) {
        EXPECT_TRUE(verdict.Passed) << verdict.Output.toStdString();
    }
    stop(*recorder);
}

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderMetricsPageTest,
                         testing::Values(MetricsAddress{"Ipv4", false},
                                         MetricsAddress{"Ipv6", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Each time the log can take no more (a file-size limit put on the running recorder: its writes
// fail as on a full disk), the failure is said, then the recovery with the records it cost, and
// the metrics count exactly those records.
TEST_F(RecorderProgramTest, TwoFullDiskEpisodesAreEachSaidWithTheRecordsTheyCost) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const quint16 port = FreeLoopbackPort();
    const auto recorder = StartRecorder(recording(
        salon, {QStringLiteral("--metriques"), QStringLiteral("127.0.0.1:%1").arg(port)}));
    ASSERT_TRUE(waitForRecords(salon, 2)) << recorder->Errors.toStdString();
    const auto pid = static_cast<pid_t>(recorder->Pid());
    // Only the soft limit moves. The hard one stays infinite, so the limit can be lifted again
    // without privileges. A write past the limit also raises SIGXFSZ, which ends a process that
    // keeps the default action.
    const auto limitFileSize = [&](rlim_t bytes) {
        const rlimit limit{bytes, RLIM_INFINITY};
        return ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
    };
    const auto failures = [&] { return ScrapedValue(port, "korvanel_write_failures_total"); };

    // Records lost over the episodes so far. The counter is not reset between them, so the waits
    // build on it: if the first episode costs 4 records, the second waits for 4 + 2 + 2 = 8
    // failures, that is 4 new ones.
    int lost = 0;
    for (int episode = 1; episode <= 2; ++episode) {
        // The limit is the log's present size, so the next append has no room for even one byte.
        ASSERT_TRUE(limitFileSize(static_cast<rlim_t>(QFileInfo(salon).size())));
        ASSERT_TRUE(RunEventLoopUntil(
            [&] { return recorder->Errors.count("Impossible d'écrire") == episode; }, 4000))
            << recorder->Errors.toStdString();
        // A few more ticks lost while the disk stays full.
        ASSERT_TRUE(RunEventLoopUntil([&] { return failures() >= lost + 2 + episode; }, 6000));
        // Counted while nothing can be appended, so one record more proves that writing has
        // resumed.
        const int recordsBefore = recordsIn(salon);
        ASSERT_TRUE(limitFileSize(RLIM_INFINITY));
        ASSERT_TRUE(RunEventLoopUntil(
            [&] { return recorder->Errors.count("écriture rétablie") == episode; }, 4000))
            << recorder->Errors.toStdString();
        // Errors holds the whole run's output: the last match is this episode's recovery, not the
        // first one's.
        const QByteArray said = recorder->Errors.mid(recorder->Errors.lastIndexOf("écriture"));
        const QByteArray expected =
            QStringLiteral("écriture rétablie dans %1 après ").arg(salon).toUtf8();
        ASSERT_TRUE(said.startsWith(expected)) << said.toStdString();
        // The number comes right after "après ": "4 ..." gives 4. Text that is not a number gives
        // 0, which the next check refuses.
        const int count = said.mid(expected.size()).split(' ').front().toInt();
        EXPECT_GE(count, 2 + episode);
        lost += count;
        EXPECT_EQ(failures(), lost) << said.toStdString();
        ASSERT_TRUE(waitForRecords(salon, recordsBefore + 1));
    }
    expectOneLog(salon);
    // The recorder goes on writing between the scrape and the reading of the file, so the two may
    // differ by a record for a moment; the wait is for them to agree.
    EXPECT_TRUE(RunEventLoopUntil(
        [&] { return ScrapedValue(port, "korvanel_records_total") == recordsIn(salon); }, 3000))
        << "every record counted is in the file: " << ScrapedValue(port, "korvanel_records_total")
        << " counted, " << recordsIn(salon) << " in the file\n"
        << recorder->Errors.toStdString();
    EXPECT_TRUE(recorder->Running());
    stop(*recorder);
}

} // namespace
