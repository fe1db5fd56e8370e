/*
 * Checks over real HTTP that the thermostat's thresholds are served as Nan until UpdateThresholds
 * gives them, then with the values given. RecorderMetrics lives in the test's own process, on port
 * 0: the system picks a free port and ListeningPort() tells it. The scrape blocks the test's
 * thread, so the page has to be served from another one.
 */
#include "RecorderMetrics.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Returns an empty reply when the connection or the request fails, which the contains() checks
// then report.
QByteArray scrape(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const QByteArray request = "GET /metrics HTTP/1.0\r\n\r\n";
        if (::write(fd, request.constData(), static_cast<size_t>(request.size())) ==
            request.size()) {
            char buffer[4096];
            ssize_t n = 0;
            // Reads until the server closes the connection, as HTTP/1.0 does after a reply.
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                reply.append(buffer, n);
        }
    }
    ::close(fd);
    return reply;
}

// The alert on the thresholds compares series with the temperature's labels.
TEST(RecorderThresholdMetricsTest, ThresholdsAreUnknownUntilReadThenServed) {
    RecorderMetrics metrics(QStringLiteral("127.0.0.1"), 0, QStringLiteral("/dev/ttyUSB0"));
    QByteArray page = scrape(metrics.ListeningPort());
    EXPECT_TRUE(page.contains("korvanel_thermostat_high_celsius{port=\"/dev/ttyUSB0\"} Nan"))
        << page.toStdString();
    EXPECT_TRUE(page.contains("korvanel_thermostat_low_celsius{port=\"/dev/ttyUSB0\"} Nan"));

    metrics.UpdateThresholds(25, -10.5);
    page = scrape(metrics.ListeningPort());
    EXPECT_TRUE(page.contains("# TYPE korvanel_thermostat_high_celsius gauge"));
    // The line break ends the value: without it, 25.5 would pass for 25.
    EXPECT_TRUE(page.contains("korvanel_thermostat_high_celsius{port=\"/dev/ttyUSB0\"} 25\n"))
        << page.toStdString();
    EXPECT_TRUE(page.contains("korvanel_thermostat_low_celsius{port=\"/dev/ttyUSB0\"} -10.5\n"));
}

} // namespace
