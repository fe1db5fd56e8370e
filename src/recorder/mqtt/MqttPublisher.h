#pragma once

#include "MqttDiscovery.h"
#include "MqttSettings.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// The recording's follower on an MQTT broker: it keeps the latest state of the board and hands
// it to a thread of its own, which owns the libmosquitto client, connects, retries, and
// publishes. The calls below only store a value under a short lock: a broker that is down,
// slow or refusing never holds back the thread that records.
class MqttPublisher : public QObject {
    Q_OBJECT
public:
    explicit MqttPublisher(MqttSettings settings, QObject* parent = nullptr);
    // Says "offline" on the availability topic and disconnects, waiting at most about a second
    // for a broker that is there.
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts connecting in the background. Set Report first.
    void Start();

    // The tick's mean, the value of the record.
    void PublishTemperature(double mean);
    // The board answers on an open port; sent when it changes.
    void PublishLink(bool up);
    // The thermostat's TH and TL as read from the board; sent when they change.
    void PublishThresholds(double high, double low);

    // A session is open with the broker (it accepted us).
    bool Connected() const;
    const MqttTopics& Topics() const { return topics; }

    // One French line for standard error, without its end of line, called on the thread that
    // made the publisher: the loss of the broker once per outage, then its return.
    std::function<void(const QString&)> Report;

private:
    class Worker;
    void say(const QString& line);

    MqttTopics topics;
    std::unique_ptr<Worker> worker;
};
