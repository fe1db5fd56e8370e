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
        : Exposer(address, 1), Registry(std::make_shared<prometheus::Registry>()),
          Temperature(gauge(*Registry, labels, "korvanel_temperature_celsius",
                            "Dernière lecture de la carte, en degrés Celsius")),
          Readings(
              counter(*Registry, labels, "korvanel_readings_total", "Lectures reçues de la carte")),
          Ticks(counter(*Registry, labels, "korvanel_ticks_total", "Périodes écoulées")),
          EmptyTicks(counter(*Registry, labels, "korvanel_empty_ticks_total",
                             "Périodes sans aucune lecture")),
          Records(counter(*Registry, labels, "korvanel_records_total",
                          "Lignes écrites dans le journal")),
          WriteFailures(counter(*Registry, labels, "korvanel_write_failures_total",
                                "Lignes que le journal n'a pas pu recevoir")),
          LinkUp(gauge(*Registry, labels, "korvanel_link_up",
                       "1 quand la carte répond sur un port ouvert, 0 sinon")),
          SinceReading(gauge(*Registry, labels, "korvanel_seconds_since_last_reading",
                             "Secondes depuis la dernière lecture (NaN avant la première)")),
          ThermostatHigh(gauge(*Registry, labels, "korvanel_thermostat_high_celsius",
                               "Seuil haut TH du thermostat, lu sur la carte (NaN avant)")),
          ThermostatLow(gauge(*Registry, labels, "korvanel_thermostat_low_celsius",
                              "Seuil bas TL du thermostat, lu sur la carte (NaN avant)")) {
        Temperature.Set(std::nan(""));
        SinceReading.Set(std::nan(""));
        ThermostatHigh.Set(std::nan(""));
        ThermostatLow.Set(std::nan(""));
        Exposer.RegisterCollectable(Registry);
    }

    prometheus::Exposer Exposer;
    std::shared_ptr<prometheus::Registry> Registry;
    prometheus::Gauge& Temperature;
    CounterCopy Readings;
    CounterCopy Ticks;
    CounterCopy EmptyTicks;
    CounterCopy Records;
    CounterCopy WriteFailures;
    prometheus::Gauge& LinkUp;
    prometheus::Gauge& SinceReading;
    prometheus::Gauge& ThermostatHigh;
    prometheus::Gauge& ThermostatLow;
};

RecorderMetrics::RecorderMetrics(const QString& host, quint16 port, const QString& portName)
    : families(std::make_unique<Families>(QStringLiteral("%1:%2").arg(host).arg(port).toStdString(),
                                          prometheus::Labels{{"port", portName.toStdString()}})) {}

RecorderMetrics::~RecorderMetrics() = default;

void RecorderMetrics::Update(const RecorderCounters& counters, bool linkUp) {
    families->Readings.Follow(counters.Readings);
    families->Ticks.Follow(counters.Ticks);
    families->EmptyTicks.Follow(counters.EmptyTicks);
    families->Records.Follow(counters.Records);
    families->WriteFailures.Follow(counters.WriteFailures);
    families->LinkUp.Set(linkUp ? 1 : 0);
    if (counters.LastReading) {
        families->Temperature.Set(*counters.LastReading);
        const std::chrono::duration<double> since =
            std::chrono::steady_clock::now() - counters.LastReadingAt;
        families->SinceReading.Set(std::floor(since.count()));
    }
}

void RecorderMetrics::UpdateThresholds(double high, double low) {
    families->ThermostatHigh.Set(high);
    families->ThermostatLow.Set(low);
}

quint16 RecorderMetrics::ListeningPort() const {
    const std::vector<int> ports = families->Exposer.GetListeningPorts();
    return ports.empty() ? 0 : static_cast<quint16>(ports.front());
}
