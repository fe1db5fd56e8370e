#include "RecorderMetrics.h"

#include "Recorder.h"

#include <chrono>
#include <civetweb.h>
#include <cmath>
#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <string>
#include <vector>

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

// Nobody on the machine can hold the page: a connection that sends no whole request within the
// time-out is dropped, and while a few do so the other threads still answer.
std::vector<std::string> serverOptions(const std::string& address) {
    return {"listening_ports",    address,
            "num_threads",        std::to_string(RecorderMetrics::Threads),
            "request_timeout_ms", std::to_string(RecorderMetrics::RequestTimeoutMs),
            "enable_keep_alive",  "no"};
}

} // namespace

struct RecorderMetrics::Families {
    Families(const std::string& address, const prometheus::Labels& labels)
        : Labels(labels), Exposer(serverOptions(address)),
          Registry(std::make_shared<prometheus::Registry>()),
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
          // Samples added once there is a value: none stands for "not yet".
          LastReadingTime(prometheus::BuildGauge()
                              .Name("korvanel_last_reading_timestamp_seconds")
                              .Help("Heure de la dernière lecture, en secondes depuis le "
                                    "1er janvier 1970 UTC (absente avant la première)")
                              .Register(*Registry)),
          High(prometheus::BuildGauge()
                   .Name("korvanel_thermostat_high_celsius")
                   .Help("Seuil haut du thermostat de la carte (TH), en degrés Celsius")
                   .Register(*Registry)),
          Low(prometheus::BuildGauge()
                  .Name("korvanel_thermostat_low_celsius")
                  .Help("Seuil bas du thermostat de la carte (TL), en degrés Celsius")
                  .Register(*Registry)) {
        Temperature.Set(std::nan(""));
        prometheus::BuildGauge()
            .Name("korvanel_build_info")
            .Help("Version du programme, dans l'étiquette version ; toujours 1")
            .Register(*Registry)
            .Add({{"version", KORVANEL_VERSION}})
            .Set(1);
        Exposer.RegisterCollectable(Registry);
    }

    prometheus::Labels Labels;
    prometheus::Exposer Exposer;
    std::shared_ptr<prometheus::Registry> Registry;
    prometheus::Gauge& Temperature;
    CounterCopy Readings;
    CounterCopy Ticks;
    CounterCopy EmptyTicks;
    CounterCopy Records;
    CounterCopy WriteFailures;
    prometheus::Gauge& LinkUp;
    prometheus::Family<prometheus::Gauge>& LastReadingTime;
    prometheus::Family<prometheus::Gauge>& High;
    prometheus::Family<prometheus::Gauge>& Low;
    std::uint64_t ReadingsSeen = 0;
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
    if (counters.LastReading)
        families->Temperature.Set(*counters.LastReading);
    // The reading's own moment on the calendar clock, set when it is new: an alert subtracts it
    // from the time of its query, so the age grows even while the recorder is stuck.
    if (counters.Readings != families->ReadingsSeen && counters.LastReading) {
        families->ReadingsSeen = counters.Readings;
        const auto at = std::chrono::system_clock::now() -
                        (std::chrono::steady_clock::now() - counters.LastReadingAt);
        const std::chrono::duration<double> sinceEpoch = at.time_since_epoch();
        families->LastReadingTime.Add(families->Labels).Set(sinceEpoch.count());
    }
}

bool RecorderMetrics::ListensOnIpv6() {
    constexpr unsigned ipv6Feature = 8;
    return mg_check_feature(ipv6Feature) != 0;
}

void RecorderMetrics::UpdateThresholds(double th, double tl) {
    families->High.Add(families->Labels).Set(th);
    families->Low.Add(families->Labels).Set(tl);
}

quint16 RecorderMetrics::ListeningPort() const {
    const std::vector<int> ports = families->Exposer.GetListeningPorts();
    return ports.empty() ? 0 : static_cast<quint16>(ports.front());
}
