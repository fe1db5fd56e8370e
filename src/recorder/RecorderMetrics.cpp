#include "RecorderMetrics.h"

#include "Recorder.h"

#include <cmath>
#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>

namespace {

// A counter only goes up by steps: hand it what has been added since the last update.
struct CounterCopy {
    prometheus::Counter& Metric;
    std::uint64_t Sent = 0;
    void Follow(std::uint64_t value) {
        if (value > Sent)
            Metric.Increment(static_cast<double>(value - Sent));
        Sent = value;
    }
};

CounterCopy counter(prometheus::Registry& registry, const prometheus::Labels& labels,
                    const char* name, const char* help) {
    return {prometheus::BuildCounter().Name(name).Help(help).Register(registry).Add(labels)};
}

prometheus::Gauge& gauge(prometheus::Registry& registry, const prometheus::Labels& labels,
                         const char* name, const char* help) {
    return prometheus::BuildGauge().Name(name).Help(help).Register(registry).Add(labels);
}

} // namespace

struct RecorderMetrics::Families {
    Families(const std::string& address, const prometheus::Labels& labels)
        : exposer(address, 1), registry(std::make_shared<prometheus::Registry>()),
          temperature(gauge(*registry, labels, "korvanel_temperature_celsius",
                            "Dernière lecture de la carte, en degrés Celsius")),
          readings(
              counter(*registry, labels, "korvanel_readings_total", "Lectures reçues de la carte")),
          ticks(counter(*registry, labels, "korvanel_ticks_total", "Périodes écoulées")),
          emptyTicks(counter(*registry, labels, "korvanel_empty_ticks_total",
                             "Périodes sans aucune lecture")),
          records(counter(*registry, labels, "korvanel_records_total",
                          "Lignes écrites dans le journal")),
          writeFailures(counter(*registry, labels, "korvanel_write_failures_total",
                                "Lignes que le journal n'a pas pu recevoir")),
          linkUp(gauge(*registry, labels, "korvanel_link_up",
                       "1 quand la carte répond sur un port ouvert, 0 sinon")),
          sinceReading(gauge(*registry, labels, "korvanel_seconds_since_last_reading",
                             "Secondes depuis la dernière lecture (NaN avant la première)")) {
        temperature.Set(std::nan(""));
        sinceReading.Set(std::nan(""));
        exposer.RegisterCollectable(registry);
    }

    prometheus::Exposer exposer;
    std::shared_ptr<prometheus::Registry> registry;
    prometheus::Gauge& temperature;
    CounterCopy readings;
    CounterCopy ticks;
    CounterCopy emptyTicks;
    CounterCopy records;
    CounterCopy writeFailures;
    prometheus::Gauge& linkUp;
    prometheus::Gauge& sinceReading;
};

RecorderMetrics::RecorderMetrics(const QString& host, quint16 port, const QString& portName)
    : families(std::make_unique<Families>(QStringLiteral("%1:%2").arg(host).arg(port).toStdString(),
                                          prometheus::Labels{{"port", portName.toStdString()}})) {}

RecorderMetrics::~RecorderMetrics() = default;

void RecorderMetrics::Update(const RecorderCounters& counters, bool linkUp) {
    families->readings.Follow(counters.Readings);
    families->ticks.Follow(counters.Ticks);
    families->emptyTicks.Follow(counters.EmptyTicks);
    families->records.Follow(counters.Records);
    families->writeFailures.Follow(counters.WriteFailures);
    families->linkUp.Set(linkUp ? 1 : 0);
    if (counters.LastReading) {
        families->temperature.Set(*counters.LastReading);
        const std::chrono::duration<double> since =
            std::chrono::steady_clock::now() - counters.LastReadingAt;
        families->sinceReading.Set(std::floor(since.count()));
    }
}

quint16 RecorderMetrics::ListeningPort() const {
    const std::vector<int> ports = families->exposer.GetListeningPorts();
    return ports.empty() ? 0 : static_cast<quint16>(ports.front());
}
