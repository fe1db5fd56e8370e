#pragma once

#include <QString>
#include <memory>

struct RecorderCounters;

// The recorder's figures in Prometheus' text format at http://ADDRESS/metrics, served by
// prometheus-cpp's own server on threads of its own; the figures are copied in on the event
// loop's thread.
class RecorderMetrics {
public:
    // Throws std::exception when the address cannot be listened on.
    RecorderMetrics(const QString& host, quint16 port, const QString& portName);
    ~RecorderMetrics();
    RecorderMetrics(const RecorderMetrics&) = delete;
    RecorderMetrics& operator=(const RecorderMetrics&) = delete;

    void Update(const RecorderCounters& counters, bool linkUp);
    // The thermostat's TH and TL, each time they are read from the board.
    void UpdateThresholds(double high, double low);
    // The port listened on: the one asked for, or the one the system chose for port 0.
    quint16 ListeningPort() const;

private:
    struct Families;
    std::unique_ptr<Families> families;
};
