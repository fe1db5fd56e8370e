#pragma once

#include "EventLoop.h"
#include "MosquittoSetup.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <mosquitto.h>
#include <mutex>
#include <thread>

// A subscriber of our own in the test, driven by a thread the probe owns (libmosquitto's loop,
// which reconnects, run there until the probe disconnects): it keeps the last payload
// of each topic, whether the first one came as retained (what a subscriber arriving later is
// given; a live publication after it never is), and how many came.
class MqttProbe {
public:
    struct Seen {
        QByteArray Payload;
        bool FirstRetained = false;
        int Count = 0;
    };

    explicit MqttProbe(quint16 port, const QStringList& filters = {QStringLiteral("#")},
                       const QString& user = {}, const QString& password = {})
        : filters(filters) {
        static int serial = 0;
        client = mosquitto_new(QStringLiteral("probe-%1").arg(++serial).toLatin1().constData(),
                               true, this);
        if (!user.isEmpty())
            mosquitto_username_pw_set(client, user.toUtf8().constData(),
                                      password.toUtf8().constData());
        mosquitto_connect_callback_set(client, [](mosquitto* c, void* self, int rc) {
            auto* probe = static_cast<MqttProbe*>(self);
            if (rc != 0)
                return;
            for (const QString& filter : probe->filters)
                mosquitto_subscribe(c, nullptr, filter.toUtf8().constData(), 1);
        });
        mosquitto_subscribe_callback_set(client, [](mosquitto*, void* self, int, int, const int*) {
            auto* probe = static_cast<MqttProbe*>(self);
            std::lock_guard lock(probe->mutex);
            ++probe->subscribed;
        });
        mosquitto_message_callback_set(
            client, [](mosquitto*, void* self, const mosquitto_message* message) {
                auto* probe = static_cast<MqttProbe*>(self);
                std::lock_guard lock(probe->mutex);
                Seen& seen = probe->seen[QByteArray(message->topic)];
                seen.Payload =
                    QByteArray(static_cast<const char*>(message->payload), message->payloadlen);
                if (seen.Count == 0)
                    seen.FirstRetained = message->retain;
                ++seen.Count;
            });
        // Publish is called from the test's thread while the loop runs on the probe's.
        mosquitto_threaded_set(client, true);
        mosquitto_connect_async(client, "127.0.0.1", port, 10);
        loop = std::thread([this] { mosquitto_loop_forever(client, 100, 1); });
    }
    ~MqttProbe() {
        // The loop leaves once the client is disconnecting, connected or not.
        mosquitto_disconnect(client);
        loop.join();
        mosquitto_destroy(client);
    }
    MqttProbe(const MqttProbe&) = delete;
    MqttProbe& operator=(const MqttProbe&) = delete;

    // Connected and every filter subscribed: from now on nothing published is missed.
    bool WaitUntilSubscribed(int timeoutMs = 5000) {
        return RunEventLoopUntil(
            [this] {
                std::lock_guard lock(mutex);
                return subscribed >= filters.size();
            },
            timeoutMs);
    }

    Seen Get(const QByteArray& topic) {
        std::lock_guard lock(mutex);
        const auto it = seen.find(topic);
        return it == seen.end() ? Seen{} : it->second;
    }
    std::map<QByteArray, Seen> All() {
        std::lock_guard lock(mutex);
        return seen;
    }
    void Forget() {
        std::lock_guard lock(mutex);
        seen.clear();
    }

    bool WaitFor(const QByteArray& topic, const QByteArray& payload, int timeoutMs = 5000) {
        return RunEventLoopUntil([&] { return Get(topic).Payload == payload; }, timeoutMs);
    }
    bool WaitForCount(const QByteArray& topic, int count, int timeoutMs = 5000) {
        return RunEventLoopUntil([&] { return Get(topic).Count >= count; }, timeoutMs);
    }

    void Publish(const QByteArray& topic, const QByteArray& payload, bool retain = false) {
        mosquitto_publish(client, nullptr, topic.constData(), static_cast<int>(payload.size()),
                          payload.constData(), 1, retain);
    }

private:
    // The product's way: the library is set up once for every user in the process.
    const MosquittoLibrary library;
    // Read by the client's thread as it subscribes: never changed, so never detached there.
    const QStringList filters;
    mosquitto* client = nullptr;
    std::thread loop;
    std::mutex mutex;
    qsizetype subscribed = 0;
    std::map<QByteArray, Seen> seen;
};
