#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What the MQTT follower of a recording needs to know. Nothing here is ever printed whole: the
// password stays in its file until a connection needs it.
struct MqttSettings {
    QString Host; // a name or an address, an IPv6 one without its brackets
    quint16 Port = 1883;
    QString ClientId;     // also the ID in korvanel/ID/..., restricted to [a-zA-Z0-9_-]
    QString User;         // empty: no user name is sent
    QString PasswordFile; // empty: no password; read again before each connection
    QString CaFile;       // empty: plain TCP; otherwise TLS checked against this authority
    QString DiscoveryPrefix = QStringLiteral("homeassistant");
    double PeriodSeconds = 60; // the record's period; the temperature expires after three
    QString PortName;          // the board's port as typed, named in the device block
    QString Room;              // the room's name, when given: the device's name
    QString Version;

    // Waits between two connection attempts: doubled from the first to the last.
    int RetryFirstMs = 1000;
    int RetryLastMs = 8000;
    // A session that ends sooner than this after it opened is no return: the back-off goes on
    // growing across such sessions, up to the longer wait, and the return is said only once a
    // session has lasted this long.
    int StableSessionMs = 60000;
    int ShortSessionRetryLastMs = 64000;
    // Brief sessions closed by the broker in a row after which another client with the same
    // identifier is the likely cause (the broker closes the older session of an identifier).
    int DuplicateAfterSessions = 3;
    // The largest packet the broker may send us (MQTT 5): a larger retained message is dropped
    // by the broker instead of filling our memory.
    int MaxIncomingPacketBytes = 4096;
    // A broker that took the connection but has not accepted the session by then is slow.
    int ConnectTimeoutMs = 10000;
    int KeepAliveSeconds = 30;
    // Home Assistant coming back online is answered after a random wait in this range, so that
    // many publishers do not answer at once.
    int RediscoveryFirstMs = 1000;
    int RediscoveryLastMs = 3000;
};

struct BrokerAddress {
    QString Host; // without brackets
    quint16 Port = 1883;
};

// HOST, HOST:PORT, [IPv6] or [IPv6]:PORT; the port defaults to MQTT's 1883.
std::optional<BrokerAddress> ParseBrokerAddress(const QString& text);
// The address as a person reads it back: brackets around an IPv6 host.
QString BrokerAddressText(const QString& host, quint16 port);

// The default identifier: the machine's name and the room's name, or without a room the last
// part of the port's name, with every run of characters outside [a-zA-Z0-9_-] made one '_'.
// Two boards on one machine, or one board name on two machines, get different identifiers.
QString DefaultMqttClientId(const QString& hostName, const QString& roomOrPortName);
bool IsValidMqttClientId(const QString& id);
// Topic levels that are not empty and hold no wildcard (+ #) nor NUL, at most this long whole.
inline constexpr int MaxDiscoveryPrefixLength = 200;
bool IsValidDiscoveryPrefix(const QString& prefix);
// Whether the file holds at least one certificate that OpenSSL (libmosquitto's TLS) can load.
bool CaFileParses(const QString& path);

// The password file's first line, without its line end. An empty, unreadable or unusual file
// gives nullopt and a French reason in `error`, which never holds the file's content.
std::optional<QByteArray> ReadMqttPassword(const QString& path, QString* error);

// A reading as the topics carry it: the record's two decimals, rounded the same way, with a
// '.' and without trailing zeros ("22.5", "-3", "0.25"), which Home Assistant reads as a number.
QByteArray MqttNumberPayload(double value);
