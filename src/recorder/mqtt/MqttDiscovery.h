#pragma once

#include "MqttSettings.h"

#include <QByteArray>
#include <vector>

// One retained message, as the broker keeps it for whoever subscribes later.
struct MqttMessage {
    QByteArray Topic;
    QByteArray Payload;
};

// The board's own topics under korvanel/ID/.
struct MqttTopics {
    explicit MqttTopics(const QString& clientId);
    QByteArray Temperature;  // the tick's mean
    QByteArray Link;         // "online" / "offline": the board answers
    QByteArray High;         // TH
    QByteArray Low;          // TL
    QByteArray Availability; // "online" / "offline": the recorder runs (the last will)
};

inline constexpr char MqttOnline[] = "online";
inline constexpr char MqttOffline[] = "offline";

// The device's name in Home Assistant: "Korvanel ROOM", or without a room the port's last part.
QString MqttDeviceName(const MqttSettings& settings);

// Where Home Assistant says "online" when it starts.
QByteArray HomeAssistantStatusTopic(const MqttSettings& settings);

// Home Assistant's discovery configs for one board: the temperature, the link as a
// connectivity sensor, TH and TL as diagnostic sensors, all in one device.
std::vector<MqttMessage> DiscoveryMessages(const MqttSettings& settings);
