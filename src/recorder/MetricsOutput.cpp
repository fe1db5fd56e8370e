/*
 * Passes the recorder's events on to a RecorderMetrics object, which Prepare creates. The event
 * methods use that object without testing it, so they may be called only after Prepare has
 * returned nullopt.
 */
#include "MetricsOutput.h"

#include "RecorderOptions.h"

#include <exception>

MetricsOutput::MetricsOutput(Address address, QString portName, QString room,
                             std::optional<double> alertLow, std::optional<double> alertHigh)
    : address(std::move(address)), portName(std::move(portName)), room(std::move(room)),
      alertLow(alertLow), alertHigh(alertHigh) {}

std::optional<OutputRefusal> MetricsOutput::Prepare() {
    try {
        // Construction throws when the address cannot be served; metrics then stays null and the
        // exception becomes a refusal the caller can show.
        metrics = std::make_unique<RecorderMetrics>(address.Host, address.Port, portName, room);
    } catch (const std::exception&) {
        // The library's own words say no more than this, and in English.
        return OutputRefusal{FatalExitCode,
                             QStringLiteral("impossible de servir les métriques sur %1:%2 : "
                                            "l'adresse est déjà utilisée, ou n'est pas une "
                                            "adresse de cette machine")
                                 .arg(address.Host)
                                 .arg(address.Port),
                             {}};
    }
    // Set before any event can arrive, since the object has only just been made. Either bound may
    // be absent.
    metrics->SetAlertBounds(alertLow, alertHigh);
    return std::nullopt;
}

void MetricsOutput::Alive(const RecorderCounters& counters, bool boardAnswers) {
    metrics->Update(counters, boardAnswers);
}

void MetricsOutput::Temperature(double mean) {
    metrics->UpdateTemperature(mean);
}

// Does the same update as Alive, so a change shows without waiting for the next one.
void MetricsOutput::AnswersChanged(bool answers, const RecorderCounters& counters) {
    metrics->Update(counters, answers);
}

void MetricsOutput::Thresholds(double th, double tl) {
    metrics->UpdateThresholds(th, tl);
}
