#pragma once

#include <QString>
#include <memory>
#include <optional>

struct RecorderCounters;

// The recorder's figures in Prometheus' text format at http://ADDRESS/metrics, written by
// prometheus-cpp's serializer and served by libmicrohttpd on one thread of its own that waits on
// every connection at once; the figures are copied in on the event loop's thread. Before the first
// reading the temperature is NaN and the reading's timestamp has no sample.
class RecorderMetrics {
public:
    // Throws std::exception when the address cannot be listened on. The room, when named, is a
    // label of korvanel_build_info only: the scrape configuration gives it to every series.
    RecorderMetrics(const QString& host, quint16 port, const QString& portName,
                    const QString& room = {});
    ~RecorderMetrics();
    RecorderMetrics(const RecorderMetrics&) = delete;
    RecorderMetrics& operator=(const RecorderMetrics&) = delete;

    void Update(const RecorderCounters& counters, bool linkUp);
    // The mean of a tick that had readings.
    void UpdateTemperature(double tickMean);
    // The user's alert bounds, served as they are; once, at the start.
    void SetAlertBounds(std::optional<double> low, std::optional<double> high);
    // The board's thermostat thresholds TH and TL, once known.
    void UpdateThresholds(double th, double tl);
    // The port listened on: the one asked for, or the one the system chose for port 0.
    quint16 ListeningPort() const;

    // Whether the server can listen on an IPv6 address ([::1]:9860).
    static bool ListensOnIpv6();

    // How long a connection may stay silent, and how many may be open at once.
    static constexpr int RequestTimeoutMs = 1000;
    static constexpr int MaxConnections = 900;

private:
    struct Families;
    std::unique_ptr<Families> families;
};
