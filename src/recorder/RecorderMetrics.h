#pragma once

#include <QString>
#include <memory>

struct RecorderCounters;

// The recorder's figures in Prometheus' text format at http://ADDRESS/metrics, served by
// prometheus-cpp's own server on threads of its own; the figures are copied in on the event
// loop's thread. Before the first reading the temperature is NaN and the reading's timestamp
// has no sample.
class RecorderMetrics {
public:
    // Throws std::exception when the address cannot be listened on.
    RecorderMetrics(const QString& host, quint16 port, const QString& portName);
    ~RecorderMetrics();
    RecorderMetrics(const RecorderMetrics&) = delete;
    RecorderMetrics& operator=(const RecorderMetrics&) = delete;

    void Update(const RecorderCounters& counters, bool linkUp);
    // The board's thermostat thresholds TH and TL, once known.
    void UpdateThresholds(double th, double tl);
    // The port listened on: the one asked for, or the one the system chose for port 0.
    quint16 ListeningPort() const;

    // Whether the server can listen on an IPv6 address ([::1]:9860); Debian's is built without.
    static bool ListensOnIpv6();

    // Server threads, and how long a connection may take to send its request.
    static constexpr int Threads = 4;
    static constexpr int RequestTimeoutMs = 1000;

private:
    struct Families;
    std::unique_ptr<Families> families;
};
