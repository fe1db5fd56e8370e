/*
 * Starts a RecorderMetrics server on the loopback and checks the page it serves over HTTP, so the
 * tests see what a Prometheus scrape would. The recorder's side is played by direct calls: figures
 * are pushed in through the update methods, and the next scrape must show them. Other tests pass
 * the page to promtool, hold connections open while scraping, and try to bind a port already
 * taken. Each test builds its own server, so no figures carry over from one to the next.
 */
#include "RecorderMetrics.h"
#include "EventLoop.h"
#include "MetricsPage.h"
#include "Recorder.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

QByteArray scrape(quint16 port) {
    return Scrape(port);
}

TEST(RecorderMetricsTest, ServesTheRecordersFiguresInPrometheusTextFormat) {
    // Port 0 lets the system pick a free port, so runs cannot collide on a fixed one;
    // ListeningPort() then tells which, and 0 there would mean nothing listens.
    RecorderMetrics metrics(QStringLiteral("127.0.0.1"), 0, QStringLiteral("/dev/ttyUSB0"));
    ASSERT_NE(metrics.ListeningPort(), 0);

    QByteArray page = scrape(metrics.ListeningPort());
    ASSERT_TRUE(page.startsWith("HTTP/1.1 200")) << page.toStdString();
    // Before a reading the temperature gauges are present with Nan, whereas the alert, thermostat
    // and timestamp samples are left out altogether.
    EXPECT_TRUE(page.contains("korvanel_temperature_celsius{port=\"/dev/ttyUSB0\"} Nan"))
        << "no reading yet: " << page.toStdString();
    EXPECT_TRUE(page.contains("korvanel_last_reading_celsius{port=\"/dev/ttyUSB0\"} Nan"));
    EXPECT_FALSE(page.contains("korvanel_alert_")) << "no bounds, no alert bound";
    EXPECT_TRUE(page.contains("korvanel_link_up{port=\"/dev/ttyUSB0\"} 0"));
    EXPECT_TRUE(page.contains("korvanel_build_info{version=\"" KORVANEL_VERSION "\"} 1"));
    // No reading, no time for it: a sample would be a made-up moment.
    EXPECT_FALSE(page.contains("korvanel_last_reading_timestamp_seconds"));
    // The brace limits the match to a sample line: a HELP or TYPE line has a space after the name.
    EXPECT_FALSE(page.contains("korvanel_thermostat_high_celsius{"));
    EXPECT_FALSE(page.contains("seconds_since"));

    RecorderCounters counters;
    counters.Readings = 58;
    counters.Ticks = 60;
    counters.EmptyTicks = 2;
    counters.Records = 57;
    counters.WriteFailures = 1;
    counters.LastReading = -3.5;
    // The reading's moment is given on the monotonic clock, but the page must show it as Unix
    // time, hence the comparison with the wall clock further down.
    counters.LastReadingAt = std::chrono::steady_clock::now() - std::chrono::seconds(5);
    // Updated twice on purpose: the counters passed in are running totals. After 58 then 59 the
    // page must say 59, not the sum 117.
    metrics.Update(counters, true);
    counters.Readings = 59;
    metrics.Update(counters, true);
    // The high threshold comes first, then the low one; the whole number -4.0 is expected on the
    // page as -4.
    metrics.UpdateThresholds(28.5, -4.0);
    // One meaning per number: the tick's mean is the temperature, the reading is the reading.
    metrics.UpdateTemperature(-3.25);
    metrics.SetAlertBounds(std::nullopt, 30.5);
    const double expectedTime =
        static_cast<double>(QDateTime::currentSecsSinceEpoch()) - 5; // the reading's moment

    page = scrape(metrics.ListeningPort());
    for (const char* line : {"# TYPE korvanel_readings_total counter",
                             "korvanel_readings_total{port=\"/dev/ttyUSB0\"} 59",
                             "korvanel_ticks_total{port=\"/dev/ttyUSB0\"} 60",
                             "korvanel_empty_ticks_total{port=\"/dev/ttyUSB0\"} 2",
                             "korvanel_records_total{port=\"/dev/ttyUSB0\"} 57",
                             "korvanel_write_failures_total{port=\"/dev/ttyUSB0\"} 1",
                             "korvanel_temperature_celsius{port=\"/dev/ttyUSB0\"} -3.25",
                             "korvanel_last_reading_celsius{port=\"/dev/ttyUSB0\"} -3.5",
                             "korvanel_alert_high_celsius{port=\"/dev/ttyUSB0\"} 30.5",
                             "korvanel_link_up{port=\"/dev/ttyUSB0\"} 1",
                             "korvanel_thermostat_high_celsius{port=\"/dev/ttyUSB0\"} 28.5",
                             "korvanel_thermostat_low_celsius{port=\"/dev/ttyUSB0\"} -4"})
        EXPECT_TRUE(page.contains(line)) << line << "\n" << page.toStdString();
    EXPECT_FALSE(page.contains("korvanel_alert_low_celsius")) << "only the bound given";
    const double time = SampleValue(page, "korvanel_last_reading_timestamp_seconds");
    // The expected time is cut to whole seconds, so it can lag by almost one: at 1000.9 it gives
    // 995 for a reading made at 995.9. The tolerance of 2 covers that and a short delay.
    EXPECT_NEAR(time, expectedTime, 2.0) << page.toStdString();
}

// The page as Prometheus' own checker reads it, before the first reading and after.
TEST(RecorderMetricsTest, TheRoomLabelsTheBuildInfoOnly) {
    // The scrape configuration gives the room to every series; here only the info names it.
    RecorderMetrics metrics(QStringLiteral("127.0.0.1"), 0, QStringLiteral("/dev/ttyUSB1"),
                            QStringLiteral("chambre \"nord\""));
    const QByteArray page = scrape(metrics.ListeningPort());
    // Quotes inside a label value must be escaped with a backslash in the text format, or the
    // label would end early.
    EXPECT_TRUE(page.contains(
        "korvanel_build_info{piece=\"chambre \\\"nord\\\"\",version=\"" KORVANEL_VERSION "\"} 1"))
        << page.toStdString();
    EXPECT_TRUE(page.contains("korvanel_link_up{port=\"/dev/ttyUSB1\"} 0"));
    EXPECT_EQ(page.count("piece="), 1);
}

TEST(RecorderMetricsTest, PromtoolFindsNothingToSayAboutThePage) {
    RecorderMetrics metrics(QStringLiteral("127.0.0.1"), 0, QStringLiteral("/dev/ttyUSB0"));
    ASSERT_NE(metrics.ListeningPort(), 0);
    // One server serves both passes, so the page without a reading must be scraped first; the
    // second pass fills it in.
    for (const bool read : {false, true}) {
        if (read) {
            RecorderCounters counters;
            counters.Readings = 3;
            counters.Ticks = 1;
            counters.Records = 1;
            counters.LastReading = 21.5;
            counters.LastReadingAt = std::chrono::steady_clock::now();
            metrics.Update(counters, true);
            metrics.UpdateThresholds(25, 20);
        }
        const QByteArray page = scrape(metrics.ListeningPort());
        const PromtoolVerdict verdict = PromtoolCheck(PageBody(page));
        if (verdict.Missing)
            GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
        EXPECT_TRUE(verdict.Passed) << read << verdict.Output.toStdString() << "\n"
                                    << page.toStdString();
    }
}

// One case of the test below. The idle connections are opened first, so they take the first
// indices: with one of each, held[0] stays silent and held[1] trickles.
struct HeldConnections {
    const char* name;
    int idle;      // connections that send nothing
    int trickling; // connections that send their request a byte at a time, slowly
    int boundMs;   // every scrape meanwhile answers within this
};

// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const HeldConnections& c, std::ostream* out) {
    *out << c.name;
}

class HeldConnectionsTest : public testing::TestWithParam<HeldConnections> {};

// Anyone on the machine may open connections to the page; none may hold it.
TEST_P(HeldConnectionsTest, AScrapeStillAnswersPromptly) {
    const HeldConnections& c = GetParam();
    RecorderMetrics metrics(QStringLiteral("127.0.0.1"), 0, QStringLiteral("COM1"));
    // Filled completely before the thread starts and left alone until it is joined, so the thread
    // reads it without a lock. The ASSERT in the loop may return early for the same reason: no
    // thread is running yet.
    std::vector<UniqueFd> held;
    for (int i = 0; i < c.idle + c.trickling; ++i) {
        held.push_back(ConnectLoopback(metrics.ListeningPort()));
        ASSERT_TRUE(held.back().Valid());
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const char request[] = "GET /metrics HTTP/1.0\r\n\r\n";
        // The final null is not sent. The request's 25 bytes at two seconds each would take about
        // 50 seconds, so it is still incomplete during the scrapes.
        for (std::size_t at = 0; !done && at < sizeof request - 1; ++at) {
            // Once the server has dropped a connection, sending on it fails; MSG_NOSIGNAL keeps
            // that from killing the test with SIGPIPE, and the result is ignored.
            for (int i = c.idle; i < c.idle + c.trickling; ++i)
                [[maybe_unused]] const ssize_t n =
                    ::send(held[i].Get(), request + at, 1, MSG_NOSIGNAL);
            // A byte every two seconds, in short waits so that the test may end.
            for (int w = 0; w < 40 && !done; ++w)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    QElapsedTimer overall;
    overall.start();
    // Scrapes through the held connections until the request time-out has dropped them, and
    // half a second more.
    constexpr int windowMs = RecorderMetrics::RequestTimeoutMs + 500;
    FixedWaitMs() += windowMs;
    while (overall.elapsed() < windowMs) {
        QElapsedTimer one;
        one.start();
        const QByteArray page = scrape(metrics.ListeningPort());
        const qint64 took = one.elapsed();
        // EXPECT and a break rather than ASSERT: returning from here would destroy a thread not
        // yet joined, which ends the whole process.
        EXPECT_TRUE(page.startsWith("HTTP/1.1 200")) << page.toStdString();
        EXPECT_LT(took, c.boundMs) << "a scrape waited for the held connections";
        if (took >= c.boundMs || !page.startsWith("HTTP/1.1 200"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Must be set before the join, which would otherwise wait for the rest of the request; the
    // thread notices it after its current 50 ms wait.
    done = true;
    trickle.join();
}

INSTANTIATE_TEST_SUITE_P(
    Metrics, HeldConnectionsTest,
    testing::Values(HeldConnections{"OneIdle", 1, 0, 2000},
                    HeldConnections{"OneTrickling", 0, 1, 2000},
                    HeldConnections{"OneOfEach", 1, 1, 2000},
                    // Far more than a server with a thread per connection would have threads.
                    HeldConnections{"TwoHundredIdle", 200, 0, 2000},
                    HeldConnections{"FortyTrickling", 0, 40, 2000}),
    [](const auto& info) { return std::string(info.param.name); });

// The first server stays alive throughout, so its port is still held when the second constructor
// asks for it and has to throw.
TEST(RecorderMetricsTest, AnAddressInUseIsAnError) {
    RecorderMetrics first(QStringLiteral("127.0.0.1"), 0, QStringLiteral("COM1"));
    EXPECT_ANY_THROW(RecorderMetrics(QStringLiteral("127.0.0.1"), first.ListeningPort(),
                                     QStringLiteral("COM1")));
}

} // namespace
