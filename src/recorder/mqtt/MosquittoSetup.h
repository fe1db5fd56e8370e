#pragma once

#include "MqttSettings.h"

#include <QString>
#include <memory>

struct mosquitto;

// Every message of ours is sent at least once; a client's loop looks at its work this often.
inline constexpr int MqttQos = 1;
inline constexpr int MqttLoopSliceMs = 100;

// How the recorder's publisher and its one-shot clear-up set up libmosquitto and its clients,
// and say its failures in French.

// libmosquitto's process-wide set-up, which its header says is not thread-safe: whoever uses the
// library holds one of these. The first made initialises it and the last gone cleans it up, both
// under one lock, whatever the threads that make and destroy them.
class MosquittoLibrary {
public:
    MosquittoLibrary();
    ~MosquittoLibrary();
    MosquittoLibrary(const MosquittoLibrary&) = delete;
    MosquittoLibrary& operator=(const MosquittoLibrary&) = delete;
};

struct MosquittoDeleter {
    void operator()(mosquitto* client) const;
};
using MosquittoHandle = std::unique_ptr<mosquitto, MosquittoDeleter>;

// MQTT 5 with the settings' maximum incoming packet size, the user and password read afresh
// from their file, and TLS when a CA file is named. False with a French reason, ending with a
// full stop, when the client cannot be set up so.
bool PrepareMqttClient(mosquitto* client, const MqttSettings& settings, QString* reason);

// What a libmosquitto status means, in French, ending with a full stop; `error` is the errno
// read right after the call.
QString MqttFailureReason(int rc, int error);
// A CONNACK refusal code (MQTT 3 or 5), in French, ending with a full stop.
QString MqttRefusalReason(int code);
QString WithFullStop(QString text);
