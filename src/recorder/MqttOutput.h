#pragma once

#include "MqttPublisher.h"
#include "MqttSettings.h"
#include "RecorderOutput.h"

#include <functional>
#include <memory>
#include <optional>

// Why the files the MQTT options name cannot serve (a password file that cannot be read, a CA
// file that is unreadable or holds no certificate), as the command line's own errors are said.
std::optional<OutputRefusal> MqttFilesRefusal(const MqttSettings& settings);

// The MQTT broker as one of the recorder's outputs: it connects once prepared, and its own news
// (the broker lost, then back) is said through `say`, like the recorder's.
class MqttOutput : public RecorderOutput {
public:
    MqttOutput(MqttSettings settings, std::function<void(const QString&)> say);

    std::optional<OutputRefusal> Prepare() override;
    void Temperature(double mean) override;
    void AnswersChanged(bool answers, const RecorderCounters& counters) override;
    void Thresholds(double th, double tl) override;

private:
    const MqttSettings settings;
    const std::function<void(const QString&)> say;
    std::unique_ptr<MqttPublisher> publisher;
};
