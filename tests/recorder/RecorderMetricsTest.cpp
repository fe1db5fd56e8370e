#include "RecorderMetrics.h"
#include "Recorder.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// GET /metrics on loopback, the reply whole.
QByteArray scrape(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const QByteArray request = "GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n";
        if (::write(fd, request.constData(), static_cast<size_t>(request.size())) ==
            request.size()) {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                reply.append(buffer, n);
        }
    }
    ::close(fd);
    return reply;
}

TEST(RecorderMetricsTest, ServesTheRecordersFiguresInPrometheusTextFormat) {
    RecorderMetrics metrics(QStringLiteral("127.0.0.1"), 0, QStringLiteral("/dev/ttyUSB0"));
    ASSERT_NE(metrics.ListeningPort(), 0);

    QByteArray page = scrape(metrics.ListeningPort());
    ASSERT_TRUE(page.startsWith("HTTP/1.1 200")) << page.toStdString();
    EXPECT_TRUE(page.contains("korvanel_temperature_celsius{port=\"/dev/ttyUSB0\"} Nan"))
        << "no reading yet: " << page.toStdString();
    EXPECT_TRUE(page.contains("korvanel_link_up{port=\"/dev/ttyUSB0\"} 0"));

    RecorderCounters counters;
    counters.Readings = 58;
    counters.Ticks = 60;
    counters.EmptyTicks = 2;
    counters.Records = 57;
    counters.WriteFailures = 1;
    counters.LastReading = -3.5;
    counters.LastReadingAt = std::chrono::steady_clock::now() - std::chrono::seconds(5);
    metrics.Update(counters, true);
    counters.Readings = 59;
    metrics.Update(counters, true);

    page = scrape(metrics.ListeningPort());
    for (const char* line : {"# TYPE korvanel_readings_total counter",
                             "korvanel_readings_total{port=\"/dev/ttyUSB0\"} 59",
                             "korvanel_ticks_total{port=\"/dev/ttyUSB0\"} 60",
                             "korvanel_empty_ticks_total{port=\"/dev/ttyUSB0\"} 2",
                             "korvanel_records_total{port=\"/dev/ttyUSB0\"} 57",
                             "korvanel_write_failures_total{port=\"/dev/ttyUSB0\"} 1",
                             "korvanel_temperature_celsius{port=\"/dev/ttyUSB0\"} -3.5",
                             "korvanel_link_up{port=\"/dev/ttyUSB0\"} 1",
                             "korvanel_seconds_since_last_reading{port=\"/dev/ttyUSB0\"} 5"})
        EXPECT_TRUE(page.contains(line)) << line << "\n" << page.toStdString();
}

TEST(RecorderMetricsTest, AnAddressInUseIsAnError) {
    RecorderMetrics first(QStringLiteral("127.0.0.1"), 0, QStringLiteral("COM1"));
    EXPECT_ANY_THROW(RecorderMetrics(QStringLiteral("127.0.0.1"), first.ListeningPort(),
                                     QStringLiteral("COM1")));
}

} // namespace
