/*
 * Declares an output that keeps its settings from construction and opens its server only in
 * Prepare, so a failure can be returned as a refusal, which a constructor could not do.
 */
#pragma once

#include "RecorderMetrics.h"
#include "RecorderOutput.h"

#include <QString>
#include <memory>
#include <optional>

// The metrics page as one of the recorder's outputs: its server listens once prepared.
class MetricsOutput : public RecorderOutput {
public:
    struct Address {
        QString Host;
        quint16 Port = 0;
    };
    MetricsOutput(Address address, QString portName, QString room, std::optional<double> alertLow,
                  std::optional<double> alertHigh);

    std::optional<OutputRefusal> Prepare() override;
    void Alive(const RecorderCounters& counters, bool boardAnswers) override;
    void Temperature(double mean) override;
    void AnswersChanged(bool answers, const RecorderCounters& counters) override;
    void Thresholds(double th, double tl) override;

private:
    const Address address;
    const QString portName;
    const QString room;
    const std::optional<double> alertLow;
    const std::optional<double> alertHigh;
    // Null until Prepare succeeds; owned here, so it goes away with this output.
    std::unique_ptr<RecorderMetrics> metrics;
};
