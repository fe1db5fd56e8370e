/*
 * Builds the topic names of one board and the JSON configs that announce it to Home Assistant,
 * from the settings alone and without any network. DiscoveryMessages layers small shared objects
 * (name and device, unit, availability) into one body per sensor, then pairs each body with its
 * config topic. The state topics it announces come from MqttTopics, so publisher and configs agree
 * as long as both use that type.
 */
#include "MqttDiscovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

MqttTopics::MqttTopics(const QString& clientId) {
    // The identifier "salon" gives "korvanel/salon/temperature". It has to fit in Latin-1, as
    // toLatin1 loses anything else.
    const QByteArray base = "korvanel/" + clientId.toLatin1() + '/';
    Temperature = base + "temperature";
    Link = base + "liaison";
    High = base + "seuil_haut";
    Low = base + "seuil_bas";
    Availability = base + "disponibilite";
}

QByteArray HomeAssistantStatusTopic(const MqttSettings& settings) {
    return settings.DiscoveryPrefix.toUtf8() + "/status";
}

QString MqttDeviceName(const MqttSettings& settings) {
    if (!settings.Room.isEmpty())
        return QStringLiteral("Korvanel %1").arg(settings.Room);
    const QString port = settings.PortName.section(u'/', -1);
    // "/dev/ttyUSB0" gives "ttyUSB0". An empty port name, or one ending with '/', leaves nothing
    // after the last slash, so the identifier is used.
    return QStringLiteral("Korvanel %1").arg(port.isEmpty() ? settings.ClientId : port);
}

namespace {

QJsonObject availabilityOn(std::initializer_list<QByteArray> topics) {
    QJsonArray list;
    for (const QByteArray& topic : topics)
        list.append(QJsonObject{{QStringLiteral("topic"), QString::fromLatin1(topic)},
                                {QStringLiteral("payload_available"), MqttOnline},
                                {QStringLiteral("payload_not_available"), MqttOffline}});
    // Every listed topic must say online: the recorder runs and the board answers.
    return {{QStringLiteral("availability"), list},
            {QStringLiteral("availability_mode"), QStringLiteral("all")}};
}

// Where both objects have a key, the value of `more` wins. `into` is a copy, so fragments such as
// `celsius` can be reused unchanged.
QJsonObject merged(QJsonObject into, const QJsonObject& more) {
    for (auto it = more.begin(); it != more.end(); ++it)
        into.insert(it.key(), it.value());
    return into;
}

} // namespace

std::vector<MqttMessage> DiscoveryMessages(const MqttSettings& settings) {
    const MqttTopics topics(settings.ClientId);
    const QString id = settings.ClientId;
    const QByteArray prefix = settings.DiscoveryPrefix.toUtf8();
    // The same block goes into each config: its shared identifier is what makes Home Assistant
    // group the sensors as one device.
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("korvanel_") + id}},
        {QStringLiteral("name"), MqttDeviceName(settings)},
        {QStringLiteral("manufacturer"), QStringLiteral("Korvanel")},
        {QStringLiteral("model"), QStringLiteral("PIC16F628A + DS1620")},
        {QStringLiteral("sw_version"), settings.Version},
    };
    // The unique_id joins identifier and object, as in "korvanel_salon_temperature". Home
    // Assistant knows an entity by it, so changing the pattern would make new entities.
    const auto common = [&](const char* object, const QString& name) {
        return QJsonObject{
            {QStringLiteral("name"), name},
            {QStringLiteral("unique_id"), QStringLiteral("korvanel_%1_%2").arg(id, object)},
            {QStringLiteral("device"), device},
        };
    };
    const QJsonObject celsius{
        {QStringLiteral("device_class"), QStringLiteral("temperature")},
        {QStringLiteral("unit_of_measurement"), QStringLiteral("°C")},
        {QStringLiteral("suggested_display_precision"), 1},
    };
    const QJsonObject both = availabilityOn({topics.Availability, topics.Link});

    // expire_after makes the sensor unavailable after three periods without a value. It is rounded
    // up to whole seconds: a period of 2.5 s gives 7.5, sent as 8.
    const QJsonObject temperature =
        merged(merged(merged(common("temperature", QStringLiteral("Température")), celsius), both),
               {{QStringLiteral("state_topic"), QString::fromLatin1(topics.Temperature)},
                {QStringLiteral("state_class"), QStringLiteral("measurement")},
                {QStringLiteral("expire_after"),
                 static_cast<qint64>(std::ceil(3 * settings.PeriodSeconds))}});
    // The link sensor must stay available while the board is away, or it could never say so.
    const QJsonObject link =
        merged(merged(common("liaison", QStringLiteral("Liaison avec la carte")),
                      availabilityOn({topics.Availability})),
               {{QStringLiteral("state_topic"), QString::fromLatin1(topics.Link)},
                {QStringLiteral("device_class"), QStringLiteral("connectivity")},
                {QStringLiteral("payload_on"), MqttOnline},
                {QStringLiteral("payload_off"), MqttOffline},
                {QStringLiteral("entity_category"), QStringLiteral("diagnostic")}});
    // Unlike the temperature, a threshold gets no expire_after, so its last value stands however
    // long ago it was sent.
    const auto threshold = [&](const char* object, const QString& name, const QByteArray& state) {
        return merged(merged(merged(common(object, name), celsius), both),
                      {{QStringLiteral("state_topic"), QString::fromLatin1(state)},
                       {QStringLiteral("entity_category"), QStringLiteral("diagnostic")}});
    };

    // With the prefix "homeassistant" and the identifier "salon", the topic is
    // "homeassistant/sensor/salon/temperature/config". The clear-up in MqttForget.cpp finds these
    // topics by the identifier in third place here, so the two layouts must change together.
    const auto config = [&](const char* component, const char* object, const QJsonObject& body) {
        return MqttMessage{prefix + '/' + component + '/' + id.toLatin1() + '/' + object +
                               "/config",
                           QJsonDocument(body).toJson(QJsonDocument::Compact)};
    };
    return {
        config("sensor", "temperature", temperature),
        config("binary_sensor", "liaison", link),
        config("sensor", "seuil_haut",
               threshold("seuil_haut", QStringLiteral("Seuil haut (TH)"), topics.High)),
        config("sensor", "seuil_bas",
               threshold("seuil_bas", QStringLiteral("Seuil bas (TL)"), topics.Low)),
    };
}
