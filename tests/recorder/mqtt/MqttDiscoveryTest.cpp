/*
 * Checks the discovery messages that describe one board to Home Assistant, with no broker
 * involved. Settings go through DiscoveryMessages(), and a helper parses each payload and files it
 * under its topic, so the tests read fields from JSON objects. The tests share one set of settings
 * and alter a copy when a case needs it. Topics, names and ids are compared as literal text,
 * because a change in them would break the link with entities Home Assistant already knows.
 */
#include "MqttDiscovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <map>

namespace {

MqttSettings cellar() {
    MqttSettings settings;
    settings.ClientId = QStringLiteral("cave-ttyUSB0");
    settings.PortName = QStringLiteral("/dev/ttyUSB0");
    // Not a whole number, so that the rounding shows: 3 times 19.6 is 58.8, announced as 59 where
    // cutting the decimals would give 58.
    settings.PeriodSeconds = 19.6;
    settings.Version = QStringLiteral("1.0.4");
    // Differs from the default, so a prefix written in the code instead of taken from the settings
    // would be caught.
    settings.DiscoveryPrefix = QStringLiteral("ha");
    return settings;
}

// Two messages on one topic would fall into a single entry, which the count of four in the next
// tests would show.
std::map<QByteArray, QJsonObject> configsByTopic(const MqttSettings& settings) {
    std::map<QByteArray, QJsonObject> configs;
    for (const MqttMessage& message : DiscoveryMessages(settings)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(message.Payload, &error);
        // Does not stop on a bad payload: a fatal assertion cannot be used in a function that
        // returns a value. The entry then holds an empty object, and the field checks fail too.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << message.Topic.constData();
        configs[message.Topic] = document.object();
    }
    return configs;
}

// Keeps the order of the array. A config without "availability" gives an empty list.
QStringList availabilityTopics(const QJsonObject& config) {
    QStringList topics;
    for (const QJsonValue& entry : config[QStringLiteral("availability")].toArray())
        topics << entry.toObject()[QStringLiteral("topic")].toString();
    return topics;
}

TEST(MqttDiscoveryTest, TemperatureSensorCarriesEveryField) {
    const auto configs = configsByTopic(cellar());
    // Fatal, because at() below would throw on a missing topic.
    ASSERT_TRUE(configs.count("ha/sensor/cave-ttyUSB0/temperature/config"));
    const QJsonObject t = configs.at("ha/sensor/cave-ttyUSB0/temperature/config");
    EXPECT_EQ(t["state_topic"].toString(), QStringLiteral("korvanel/cave-ttyUSB0/temperature"));
    EXPECT_EQ(t["device_class"].toString(), QStringLiteral("temperature"));
    EXPECT_EQ(t["state_class"].toString(), QStringLiteral("measurement"));
    EXPECT_EQ(t["unit_of_measurement"].toString(), QStringLiteral("°C"));
    EXPECT_EQ(t["suggested_display_precision"].toInt(), 1);
    // Three periods of 19.6 s, in the whole seconds Home Assistant takes.
    EXPECT_EQ(t["expire_after"].toInt(), 59);
    EXPECT_EQ(t["unique_id"].toString(), QStringLiteral("korvanel_cave-ttyUSB0_temperature"));
    // With "all", Home Assistant shows the sensor as available only when both topics say "online",
    // so a lost board hides the reading even while the recorder runs.
    EXPECT_EQ(t["availability_mode"].toString(), QStringLiteral("all"));
    EXPECT_EQ(availabilityTopics(t),
              (QStringList{QStringLiteral("korvanel/cave-ttyUSB0/disponibilite"),
                           QStringLiteral("korvanel/cave-ttyUSB0/liaison")}));
}

TEST(MqttDiscoveryTest, OneDeviceWithDistinctEntities) {
    const auto configs = configsByTopic(cellar());
    // The temperature, the link and the two thresholds.
    ASSERT_EQ(configs.size(), 4u);
    QStringList uniqueIds;
    for (const auto& [topic, config] : configs) {
        EXPECT_TRUE(topic.startsWith("ha/")) << topic.constData();
        EXPECT_TRUE(topic.endsWith("/config")) << topic.constData();
        const QJsonObject device = config["device"].toObject();
        // The same identifier in all four configs is what makes Home Assistant group them under
        // one device.
        EXPECT_EQ(device["identifiers"].toArray().first().toString(),
                  QStringLiteral("korvanel_cave-ttyUSB0"));
        // With no room set, the name comes from the end of the port path: /dev/ttyUSB0 gives
        // ttyUSB0.
        EXPECT_EQ(device["name"].toString(), QStringLiteral("Korvanel ttyUSB0"));
        EXPECT_EQ(device["sw_version"].toString(), QStringLiteral("1.0.4"));
        EXPECT_FALSE(config["name"].toString().isEmpty());
        EXPECT_TRUE(
            config["state_topic"].toString().startsWith(QStringLiteral("korvanel/cave-ttyUSB0/")));
        uniqueIds << config["unique_id"].toString();
    }
    // Four ids must remain once repeats are dropped; Home Assistant ignores a second entity with
    // an id it already has.
    uniqueIds.removeDuplicates();
    EXPECT_EQ(uniqueIds.size(), 4);
}

TEST(MqttDiscoveryTest, TheRoomNamesTheDeviceNotThePort) {
    // A by-id path would make a long, unreadable name, and both room and port are set here to show
    // that the room wins.
    MqttSettings settings = cellar();
    settings.PortName =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    settings.Room = QStringLiteral("salon");
    for (const auto& [topic, config] : configsByTopic(settings))
        EXPECT_EQ(config["device"].toObject()["name"].toString(), QStringLiteral("Korvanel salon"))
            << topic.constData();
}

TEST(MqttDiscoveryTest, LinkAndThresholdsAreDiagnostics) {
    const auto configs = configsByTopic(cellar());
    const QJsonObject link = configs.at("ha/binary_sensor/cave-ttyUSB0/liaison/config");
    EXPECT_EQ(link["device_class"].toString(), QStringLiteral("connectivity"));
    EXPECT_EQ(link["payload_on"].toString(), QStringLiteral("online"));
    EXPECT_EQ(link["payload_off"].toString(), QStringLiteral("offline"));
    // Available while the recorder runs, so that it can say the board is gone.
    EXPECT_EQ(availabilityTopics(link),
              QStringList{QStringLiteral("korvanel/cave-ttyUSB0/disponibilite")});
    for (const char* name : {"seuil_haut", "seuil_bas"}) {
        const QJsonObject threshold =
            configs.at(QByteArray("ha/sensor/cave-ttyUSB0/") + name + "/config");
        EXPECT_EQ(threshold["entity_category"].toString(), QStringLiteral("diagnostic"));
        EXPECT_EQ(threshold["unit_of_measurement"].toString(), QStringLiteral("°C"));
        EXPECT_EQ(threshold["state_topic"].toString(),
                  QStringLiteral("korvanel/cave-ttyUSB0/") + QString::fromLatin1(name));
        // The recorder and the link, as for the temperature: a threshold is not shown as current
        // once the board is gone.
        EXPECT_EQ(availabilityTopics(threshold).size(), 2);
    }
}

TEST(MqttDiscoveryTest, TopicsAndStatusFollowTheSettings) {
    const MqttTopics topics(QStringLiteral("serre"));
    EXPECT_EQ(topics.Temperature, QByteArray("korvanel/serre/temperature"));
    EXPECT_EQ(topics.Link, QByteArray("korvanel/serre/liaison"));
    EXPECT_EQ(topics.High, QByteArray("korvanel/serre/seuil_haut"));
    EXPECT_EQ(topics.Low, QByteArray("korvanel/serre/seuil_bas"));
    EXPECT_EQ(topics.Availability, QByteArray("korvanel/serre/disponibilite"));
    EXPECT_EQ(HomeAssistantStatusTopic(cellar()), QByteArray("ha/status"));
    // Settings left untouched fall back to the prefix homeassistant.
    EXPECT_EQ(HomeAssistantStatusTopic(MqttSettings{}), QByteArray("homeassistant/status"));
}

} // namespace
