/*
 * Keeps one broker session alive on a background thread and publishes to it the latest
 * temperature, link state and thresholds as retained messages. The publisher's calls store a value
 * and a dirty flag under a mutex; the thread connects, drives the libmosquitto loop and, between
 * two turns of it, sends what is dirty. The libmosquitto callbacks run inside those turns, so they
 * share fields with the thread without a lock. A lost or refused session ends one attempt, and the
 * thread tries again after a growing wait. Nothing is sent before Start, and destruction stops and
 * joins the thread.
 */
#include "MqttPublisher.h"

#include "MosquittoSetup.h"

#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Messages sent but not yet acknowledged beyond which new values wait for the broker: a slow
// broker gets the latest state later instead of a growing queue.
constexpr int maxUnacknowledged = 64;
// How long leave() goes on driving the loop to get the last messages out, so that a silent broker
// does not hold the destructor.
constexpr int stopFlushMs = 1000;

} // namespace

class MqttPublisher::Worker {
public:
    // The parameter is moved into the member first, so the later initializers must read
    // this->settings. That relies on `settings` being declared before `topics` and `address`.
    Worker(MqttPublisher& owner, MqttSettings settings)
        : owner(owner), settings(std::move(settings)), topics(this->settings.ClientId),
          address(BrokerAddressText(this->settings.Host, this->settings.Port)),
          random(std::random_device{}()) {}

    void Start() {
        // A second call finds the thread joinable and does nothing.
        if (!thread.joinable())
            thread = std::thread([this] { run(); });
    }

    // Asks the thread to leave and waits for it.
    void Stop() {
        {
            // The lock is released before the join: the thread takes the same mutex in stopping()
            // and could not leave otherwise.
            std::lock_guard lock(mutex);
            shared.Stop = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void SetTemperature(double mean) {
        std::lock_guard lock(mutex);
        shared.Temperature = mean;
        // Marked even when the mean has not changed, unlike the link and the thresholds: the
        // temperature expires after three periods, so an equal reading must still be sent.
        shared.TemperatureDirty = true;
    }

    void SetLink(bool up) {
        std::lock_guard lock(mutex);
        // An optional without a value equals neither true nor false, so the first call gets
        // through whatever it says.
        if (shared.Link == up)
            return;
        shared.Link = up;
        shared.LinkDirty = true;
    }

    void SetThresholds(double high, double low) {
        std::lock_guard lock(mutex);
        const std::pair<double, double> both{high, low};
        if (shared.Thresholds == both)
            return;
        shared.Thresholds = both;
        shared.ThresholdsDirty = true;
    }

    bool Connected() const { return connected; }

private:
    // Shared with the caller's thread, under `mutex`.
    struct State {
        std::optional<double> Temperature;
        // A dirty flag means the value beside it is set and still has to be sent. Several changes
        // between two passes leave only the last one to send.
        bool TemperatureDirty = false;
        std::optional<bool> Link;
        bool LinkDirty = false;
        std::optional<std::pair<double, double>> Thresholds;
        bool ThresholdsDirty = false;
        bool Stop = false;
    };

    MqttPublisher& owner;
    // Taken on the owner's thread, before the worker's runs, and kept until it is joined.
    const MosquittoLibrary library;
    const MqttSettings settings;
    const MqttTopics topics;
    const QString address;
    std::mutex mutex;
    std::condition_variable wake;
    State shared;
    // Atomic because the owner's thread reads it without taking the mutex.
    std::atomic<bool> connected{false};
    std::thread thread;

    // Only the worker's thread touches what follows.
    std::mt19937 random;
    // Declared after `library`, so it is destroyed before it.
    MosquittoHandle client;
    std::optional<int> refusal;  // CONNACK's refusal code for the current attempt
    bool takenOver = false;      // the broker gave our session to another client of our name
    bool sessionStarted = false; // CONNACK accepted, not yet acted on
    std::optional<SteadyClock::time_point> rediscoverAt;
    // Raised by send() and lowered by the publish callback; publishPending() compares it with
    // maxUnacknowledged.
    int unacknowledged = 0;
    bool everConnected = false;
    // True from the line announcing a loss until the line announcing the return, across all the
    // failed attempts and brief sessions in between.
    bool outage = false;
    SteadyClock::time_point outageSince{};
    SteadyClock::time_point sessionOpenedAt{};
    // Moved forward when a session opens and at each acknowledged publish; it dates the start of
    // an outage.
    SteadyClock::time_point lastHeard{};
    int shortSessions = 0; // brief sessions closed by the broker, in a row
    bool duplicateSaid = false;

    bool stopping() {
        std::lock_guard lock(mutex);
        return shared.Stop;
    }

    // Waits, unless asked to stop; says whether to go on.
    bool pause(int ms) {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, so true means a stop. A stop asked before the
        // wait began is seen at once, because the predicate is tested first.
        return !wake.wait_for(lock, milliseconds(ms), [this] { return shared.Stop; });
    }

    void run() {
        int retryMs = settings.RetryFirstMs;
        int lastRetryMs = settings.RetryLastMs;
        while (!stopping()) {
            QString reason;
            bool closedByBroker = false;
            const bool sessionWasUp = attempt(&reason, &closedByBroker);
            // attempt() leaves this set when a session is lost, so it is cleared here for each way
            // out.
            connected = false;
            if (stopping())
                break;
            if (sessionWasUp) {
                const bool brief =
                    SteadyClock::now() - sessionOpenedAt < milliseconds(settings.StableSessionMs);
                // Once per episode: sessions that keep failing are one loss, said once.
                if (!outage) {
                    owner.say(QStringLiteral("MQTT : connexion perdue avec le courtier %1 : %2 "
                                             "Nouvel essai en arrière-plan.")
                                  .arg(address, reason));
                    outage = true;
                    // The loss began when the broker was last heard from, not when it was seen.
                    outageSince = lastHeard;
                }
                // With the default of 60000 ms, a session lost after 20 s is brief: the wait keeps
                // its current value and may now grow to 64 s. One lost after 90 s puts the wait
                // back to 1 s.
                if (brief) {
                    // Only an unbroken run of closures by the broker points to a shared
                    // identifier, so a brief session ended otherwise restarts the count. An
                    // attempt that never opened a session leaves it as it is.
                    shortSessions = closedByBroker ? shortSessions + 1 : 0;
                    lastRetryMs = settings.ShortSessionRetryLastMs;
                    if ((takenOver || shortSessions >= settings.DuplicateAfterSessions) &&
                        !duplicateSaid) {
                        duplicateSaid = true;
                        owner.say(QStringLiteral(
                                      "MQTT : le courtier %1 ferme la session peu après chaque "
                                      "connexion : un autre client utilise probablement le même "
                                      "identifiant « %2 » ; donnez à chaque enregistreur le sien "
                                      "(--mqtt-identifiant).")
                                      .arg(address, settings.ClientId));
                    }
                } else {
                    retryMs = settings.RetryFirstMs;
                    lastRetryMs = settings.RetryLastMs;
                    shortSessions = 0;
                }
            } else if (!outage) {
                owner.say(QStringLiteral("MQTT : courtier %1 injoignable : %2 Nouvel essai en "
                                         "arrière-plan ; l'enregistrement continue sans lui.")
                              .arg(address, reason));
                outage = true;
                outageSince = SteadyClock::now();
            }
            if (!pause(retryMs))
                break;
            // Doubled after the wait, so the first retry uses the first value. By default the
            // waits are 1, 2, 4, 8, 8 s, and after a brief session they go on to 16, 32 and 64 s.
            retryMs = std::min(retryMs * 2, lastRetryMs);
        }
        client.reset();
    }

    // One connection, from the first packet to its loss; says whether a session was open, and
    // whether the broker closed it.
    bool attempt(QString* reason, bool* closedByBroker) {
        if (!makeClient(reason))
            return false;
        // Only starts the connection; the broker's answer arrives through the loop below, which is
        // why the deadline is checked there.
        int rc = mosquitto_connect_async(client.get(), settings.Host.toUtf8().constData(),
                                         settings.Port, settings.KeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            *reason = MqttFailureReason(rc, errno);
            return false;
        }
        const SteadyClock::time_point deadline =
            SteadyClock::now() + milliseconds(settings.ConnectTimeoutMs);
        bool up = false;
        while (true) {
            if (stopping()) {
                // Only an accepted session has an availability to withdraw. The caller tests
                // stopping() right after, so no loss is announced.
                if (up)
                    leave();
                return up;
            }
            rc = mosquitto_loop(client.get(), MqttLoopSliceMs, 1);
            // Copied at once, since any later call may overwrite errno.
            const int error = errno;
            // Tested before `rc`, because the loop can also report an error when the broker
            // refuses, and the refusal is the more precise reason.
            if (refusal) {
                *reason = QStringLiteral("le courtier refuse la connexion : %1")
                              .arg(MqttRefusalReason(*refusal));
                return false;
            }
            // A lost connection, a reset or a broken pipe counts as closed by the broker, as does
            // a takeover. Other errors leave the flag false and so do not feed the count of short
            // sessions.
            if (rc != MOSQ_ERR_SUCCESS) {
                *reason = MqttFailureReason(rc, error);
                *closedByBroker = takenOver || rc == MOSQ_ERR_CONN_LOST ||
                                  (rc == MOSQ_ERR_ERRNO && (error == ECONNRESET || error == EPIPE));
                return up;
            }
            // The callback only raises the flag; subscribing and publishing happen here, once the
            // loop call has returned.
            if (sessionStarted) {
                sessionStarted = false;
                up = true;
                opened();
            }
            if (!up && SteadyClock::now() > deadline) {
                *reason = QStringLiteral("aucune réponse du courtier en %1 s.")
                              .arg(settings.ConnectTimeoutMs / 1000.0);
                return false;
            }
            if (up) {
                sayReturnOnceStable();
                publishPending();
            }
        }
    }

    // The return of an episode is said once a session has held, with the time it was lost.
    void sayReturnOnceStable() {
        if (!outage ||
            SteadyClock::now() - sessionOpenedAt < milliseconds(settings.StableSessionMs))
            return;
        // Measured up to the opening of the session, not up to now. Lost at second 0 and reopened
        // at second 45, the return is said at about second 105 and gives 45 s.
        const auto down =
            std::chrono::duration_cast<std::chrono::seconds>(sessionOpenedAt - outageSince).count();
        owner.say(QStringLiteral("MQTT : connexion rétablie avec le courtier %1 après %2 s")
                      .arg(address)
                      .arg(down));
        outage = false;
        duplicateSaid = false;
        shortSessions = 0;
    }

    bool makeClient(QString* reason) {
        // Each attempt gets a new client, so the state left by the previous one is cleared with
        // it. The session is a clean one: the broker keeps no subscription, and opened()
        // subscribes again. `this` comes back to the callbacks as `self`.
        client.reset(mosquitto_new(settings.ClientId.toLatin1().constData(), true, this));
        refusal.reset();
        takenOver = false;
        sessionStarted = false;
        rediscoverAt.reset();
        unacknowledged = 0;
        if (!client) {
            *reason = QStringLiteral("impossible de créer le client MQTT.");
            return false;
        }
        mosquitto* c = client.get();
        if (!PrepareMqttClient(c, settings, reason))
            return false;
        mosquitto_connect_callback_set(c, [](mosquitto*, void* self, int code) {
            auto* worker = static_cast<Worker*>(self);
            if (code == 0)
                worker->sessionStarted = true;
            else
                worker->refusal = code;
        });
        mosquitto_publish_callback_set(c, [](mosquitto*, void* self, int) {
            auto* worker = static_cast<Worker*>(self);
            // Clamped at zero so that the count never goes negative.
            worker->unacknowledged = std::max(0, worker->unacknowledged - 1);
            worker->lastHeard = SteadyClock::now();
        });
        mosquitto_disconnect_v5_callback_set(
            c, [](mosquitto*, void* self, int code, const mosquitto_property*) {
                if (code == MQTT_RC_SESSION_TAKEN_OVER)
                    static_cast<Worker*>(self)->takenOver = true;
            });
        mosquitto_message_callback_set(
            c, [](mosquitto*, void* self, const mosquitto_message* message) {
                static_cast<Worker*>(self)->received(message);
            });
        // Must be set before connecting, as the will travels in the CONNECT packet. It is
        // retained, so the topic reads offline for later subscribers too after an unclean loss.
        mosquitto_will_set(c, topics.Availability.constData(),
                           static_cast<int>(qstrlen(MqttOffline)), MqttOffline, MqttQos, true);
        return true;
    }

    void received(const mosquitto_message* message) {
        const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
        // The status topic is the only subscription, so the payload alone is enough to decide.
        if (payload != MqttOnline)
            return;
        // The upper bound is raised to the lower one if the settings are reversed, since the
        // distribution requires an ordered range. Another "online" during the wait draws a new
        // delay and replaces the old one.
        std::uniform_int_distribution<int> delay(
            settings.RediscoveryFirstMs,
            std::max(settings.RediscoveryFirstMs, settings.RediscoveryLastMs));
        rediscoverAt = SteadyClock::now() + milliseconds(delay(random));
    }

    // The broker has accepted the session: everything it should hold, again.
    void opened() {
        connected = true;
        // Both start together, so a session lost before any acknowledgement dates its outage from
        // its opening.
        sessionOpenedAt = lastHeard = SteadyClock::now();
        // After an outage, the return is said once the session has held.
        if (!everConnected && !outage)
            owner.say(QStringLiteral("MQTT : connecté au courtier %1, sujets sous korvanel/%2/")
                          .arg(address, settings.ClientId));
        everConnected = true;
        mosquitto_subscribe(client.get(), nullptr, HomeAssistantStatusTopic(settings).constData(),
                            MqttQos);
        publishEverything();
    }

    // The discovery configs go first, then the values, and the availability last. Values never
    // received stay unmarked, so nothing is published for them.
    void publishEverything() {
        for (const MqttMessage& message : DiscoveryMessages(settings))
            send(message.Topic, message.Payload);
        {
            // The lock covers the flags alone: publishPending() takes the same non-recursive mutex
            // and would deadlock inside this block.
            std::lock_guard lock(mutex);
            shared.TemperatureDirty = shared.Temperature.has_value();
            shared.LinkDirty = shared.Link.has_value();
            shared.ThresholdsDirty = shared.Thresholds.has_value();
        }
        publishPending();
        send(topics.Availability, MqttOnline);
    }

    void publishPending() {
        if (rediscoverAt && SteadyClock::now() >= *rediscoverAt) {
            // Cleared before the call, because publishEverything() comes back here and would
            // otherwise recurse without end.
            rediscoverAt.reset();
            publishEverything();
            return;
        }
        // The flags stay set, so the newest values go out on a later pass.
        if (unacknowledged >= maxUnacknowledged)
            return;
        State now;
        {
            // Copied and cleared in one locked step, then sent without the lock, so the recording
            // thread never waits on the network. A value set during the sends marks its flag again
            // for the next pass.
            std::lock_guard lock(mutex);
            now = shared;
            shared.TemperatureDirty = shared.LinkDirty = shared.ThresholdsDirty = false;
        }
        if (now.TemperatureDirty)
            send(topics.Temperature, MqttNumberPayload(*now.Temperature));
        if (now.LinkDirty)
            send(topics.Link, *now.Link ? MqttOnline : MqttOffline);
        if (now.ThresholdsDirty) {
            send(topics.High, MqttNumberPayload(now.Thresholds->first));
            send(topics.Low, MqttNumberPayload(now.Thresholds->second));
        }
    }

    void send(const QByteArray& topic, const QByteArray& payload) {
        // The last argument retains the message, so a later subscriber gets the latest value. Only
        // messages the library accepted are counted.
        if (mosquitto_publish(client.get(), nullptr, topic.constData(),
                              static_cast<int>(payload.size()), payload.constData(), MqttQos,
                              true) == MOSQ_ERR_SUCCESS)
            ++unacknowledged;
    }

    // A clean stop: the availability says so at once instead of when the will fires.
    void leave() {
        connected = false;
        // Sent before the disconnect, because a clean DISCONNECT makes the broker discard the
        // will.
        send(topics.Availability, MqttOffline);
        mosquitto_disconnect(client.get());
        const SteadyClock::time_point end = SteadyClock::now() + milliseconds(stopFlushMs);
        // The loop still has to run for the queued packets to leave; a closed socket, an error or
        // the time limit ends it.
        while (SteadyClock::now() < end && mosquitto_socket(client.get()) >= 0) {
            if (mosquitto_loop(client.get(), MqttLoopSliceMs, 1) != MOSQ_ERR_SUCCESS)
                break;
        }
    }
};

// `topics` is declared before `worker`, so it reads the identifier before the settings are moved
// away.
MqttPublisher::MqttPublisher(MqttSettings settings, QObject* parent)
    : QObject(parent), topics(settings.ClientId),
      worker(std::make_unique<Worker>(*this, std::move(settings))) {}

MqttPublisher::~MqttPublisher() {
    // The thread calls say() on this object, so it must be joined while the object is whole.
    worker->Stop();
}

void MqttPublisher::Start() {
    worker->Start();
}

void MqttPublisher::PublishTemperature(double mean) {
    // A tick without a reading has no mean to say; the topic keeps the last one.
    if (std::isfinite(mean))
        worker->SetTemperature(mean);
}

void MqttPublisher::PublishLink(bool up) {
    worker->SetLink(up);
}

void MqttPublisher::PublishThresholds(double high, double low) {
    // One value that is not finite drops the pair. A NaN never equals itself, so it would also
    // defeat the comparison in SetThresholds().
    if (std::isfinite(high) && std::isfinite(low))
        worker->SetThresholds(high, low);
}

bool MqttPublisher::Connected() const {
    return worker->Connected();
}

// The line is copied into the queued call, and Report is looked up only when that call runs.
// Delivery needs the owner's event loop; calls still queued when the publisher is destroyed are
// dropped.
void MqttPublisher::say(const QString& line) {
    // From the worker's thread to the owner's: Report runs where the recorder's lines are said.
    QMetaObject::invokeMethod(
        this,
        [this, line] {
            if (Report)
                Report(line);
        },
        Qt::QueuedConnection);
}
