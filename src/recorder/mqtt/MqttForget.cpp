/*
 * Erases what the broker retains for one identifier, in a single synchronous session. Forgetting
 * connects, subscribes to the board's state and discovery topics, collects the retained messages
 * until a marker of its own comes back, stops if the recorder is still online, then publishes an
 * empty retained message on each topic found. The callbacks only record facts in Session; runUntil
 * drives the network loop and waits for those facts. Since both happen on one thread, Session
 * needs no lock. One deadline covers all the steps, and the first failure leaves its reason in the
 * outcome.
 */
#include "MqttForget.h"

#include "MosquittoSetup.h"
#include "MqttDiscovery.h"

#include <QUuid>
#include <cerrno>
#include <chrono>
#include <map>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <optional>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// One synchronous session: every callback runs inside mosquitto_loop on this thread.
struct Session {
    // Refusal stays empty until the broker answers with a non-zero code; before any answer
    // Accepted is false as well.
    std::optional<int> Refusal;
    bool Accepted = false;
    std::vector<int> SubscriptionsPending;
    bool SubscriptionRefused = false;
    QByteArray MarkerTopic;
    QByteArray MarkerPayload;
    int MarkerId = -1;
    bool MarkerBack = false;
    bool MarkerRefused = false;
    // Retained messages in the order they came, the topics only once.
    std::vector<QByteArray> Order;
    std::map<QByteArray, QByteArray> Retained;
    // Message id to topic, for the clearing messages not yet acknowledged.
    std::map<int, QByteArray> PublishPending;
    QStringList PublishRefused;
};

// The lambdas capture nothing, as the C interface requires; `self` is the Session pointer given to
// mosquitto_new.
void setCallbacks(mosquitto* client) {
    mosquitto_connect_callback_set(client, [](mosquitto*, void* self, int code) {
        auto* session = static_cast<Session*>(self);
        if (code == 0)
            session->Accepted = true;
        else
            session->Refusal = code;
    });
    mosquitto_subscribe_callback_set(
        client, [](mosquitto*, void* self, int mid, int count, const int* granted) {
            auto* session = static_cast<Session*>(self);
            std::erase(session->SubscriptionsPending, mid);
            // One acknowledgement carries a result per filter: 0 to 2 is the granted QoS, 0x80 and
            // above a refusal.
            for (int i = 0; i < count; ++i)
                if (granted[i] >= 0x80)
                    session->SubscriptionRefused = true;
        });
    mosquitto_message_callback_set(client, [](mosquitto*, void* self,
                                              const mosquitto_message* message) {
        auto* session = static_cast<Session*>(self);
        // Topic and payload are copied, because the library frees the message once the callback
        // returns.
        const QByteArray topic(message->topic);
        const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
        // The payload is compared too: another run for the same identifier uses the same marker
        // topic with a different UUID.
        if (topic == session->MarkerTopic && payload == session->MarkerPayload) {
            session->MarkerBack = true;
            return;
        }
        // Only what the broker keeps: live messages of a running recorder are not its store.
        if (!message->retain || payload.isEmpty())
            return;
        // Tested before the map is written, which would make the topic known. A topic delivered
        // twice keeps its first place in Order and its latest payload.
        if (!session->Retained.contains(topic))
            session->Order.push_back(topic);
        session->Retained[topic] = payload;
    });
    // The v5 form is used because it brings the reason code; 0x80 and above means the broker
    // refused the message.
    mosquitto_publish_v5_callback_set(
        client, [](mosquitto*, void* self, int mid, int reason, const mosquitto_property*) {
            auto* session = static_cast<Session*>(self);
            if (mid == session->MarkerId && reason >= 0x80)
                session->MarkerRefused = true;
            const auto it = session->PublishPending.find(mid);
            // The marker ends here: it is never entered in PublishPending.
            if (it == session->PublishPending.end())
                return;
            if (reason >= 0x80)
                session->PublishRefused << QString::fromUtf8(it->second);
            // A refused topic is removed as well, or the wait for an empty map would run to the
            // deadline.
            session->PublishPending.erase(it);
        });
}

// The clear-up of one room, step by step; each step says whether to go on, and otherwise leaves
// the reason in the outcome.
class Forgetting {
public:
    // The deadline is fixed here, so the steps share timeoutMs instead of each having it in full.
    Forgetting(const MqttSettings& settings, int timeoutMs)
        : settings(settings), timeoutMs(timeoutMs),
          address(BrokerAddressText(settings.Host, settings.Port)), topics(settings.ClientId),
          deadline(SteadyClock::now() + std::chrono::milliseconds(timeoutMs)) {}

    // Each step needs what the one before established, and && skips the rest after a failure.
    MqttForgetOutcome Run() {
        if (makeClient() && connect() && readRetained() && refuseWhileOnline() && clear())
            summarise();
        return outcome;
    }

private:
    // A reference, so the settings must outlive this object.
    const MqttSettings& settings;
    const int timeoutMs;
    const QString address;
    const MqttTopics topics;
    const SteadyClock::time_point deadline;
    // The order of these members matters: they are destroyed in reverse, so the client goes first,
    // while the Session it points to and the library it needs still exist.
    const MosquittoLibrary library;
    Session session;
    MosquittoHandle client;
    std::vector<QByteArray> toClear;
    MqttForgetOutcome outcome;

    // Returns false so that a step can record its reason and give up in one statement.
    bool fail(const QString& why) {
        outcome.Error = QStringLiteral("courtier %1 : %2").arg(address, why);
        return false;
    }

    bool makeClient() {
        // A name of its own: the room's identifier would close a session of the room's recorder.
        const QByteArray clientId = settings.ClientId.toLatin1() + "-oubli";
        // `true` asks for a clean session: the broker keeps no subscriptions for this name
        // afterwards.
        client.reset(mosquitto_new(clientId.constData(), true, &session));
        if (!client) {
            outcome.Error = QStringLiteral("impossible de créer le client MQTT.");
            return false;
        }
        QString reason;
        if (!PrepareMqttClient(client.get(), settings, &reason)) {
            outcome.Error = reason;
            return false;
        }
        setCallbacks(client.get());
        return true;
    }

    // Runs the session until `done` holds.
    template <class Done> bool runUntil(Done done, const QString& waitingFor) {
        // `done` is tested first, so a condition that already holds costs no turn of the loop.
        while (!done()) {
            // Waits at most 100 ms for traffic, so that the deadline is looked at regularly even
            // when the broker is silent.
            const int rc = mosquitto_loop(client.get(), MqttLoopSliceMs, 1);
            // Saved at once, before building any text can change errno.
            const int error = errno;
            // Looked at before `rc`: a broker closes the connection after refusing it, and a lost
            // connection would hide the real reason.
            if (session.Refusal)
                return fail(QStringLiteral("le courtier refuse la connexion : %1")
                                .arg(MqttRefusalReason(*session.Refusal)));
            if (rc != MOSQ_ERR_SUCCESS)
                return fail(MqttFailureReason(rc, error));
            if (SteadyClock::now() > deadline)
                return fail(QStringLiteral("aucune réponse en %1 s %2.")
                                .arg(timeoutMs / 1000.0)
                                .arg(waitingFor));
        }
        return true;
    }

    bool connect() {
        // This only starts the connection; the broker's answer arrives through the connect
        // callback while runUntil loops.
        const int rc = mosquitto_connect_async(client.get(), settings.Host.toUtf8().constData(),
                                               settings.Port, settings.KeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(MqttFailureReason(rc, errno));
        return runUntil([this] { return session.Accepted; }, QStringLiteral("à la connexion"));
    }

    bool subscribe() {
        // For "salon" and the prefix "homeassistant", the filters are "korvanel/salon/#" and
        // "homeassistant/+/salon/#", the '+' standing for sensor or binary_sensor.
        const QByteArray stateFilter = "korvanel/" + settings.ClientId.toLatin1() + "/#";
        const QByteArray discoveryFilter =
            settings.DiscoveryPrefix.toUtf8() + "/+/" + settings.ClientId.toLatin1() + "/#";
        for (const QByteArray& filter : {stateFilter, discoveryFilter}) {
            int mid = 0;
            if (mosquitto_subscribe(client.get(), &mid, filter.constData(), MqttQos) !=
                MOSQ_ERR_SUCCESS)
                return fail(
                    QStringLiteral("abonnement impossible à %1.").arg(QLatin1String(filter)));
            // Recording the id after the call is soon enough: the acknowledgement is handled only
            // inside mosquitto_loop.
            session.SubscriptionsPending.push_back(mid);
        }
        if (!runUntil([this] { return session.SubscriptionsPending.empty(); },
                      QStringLiteral("à l'abonnement")))
            return false;
        // One refused filter ends the run, as the list of topics to clear would be incomplete.
        if (session.SubscriptionRefused)
            return fail(QStringLiteral("le courtier refuse l'abonnement aux sujets de "
                                       "l'identifiant %1 ; rien n'a été effacé.")
                            .arg(settings.ClientId));
        return true;
    }

    // The broker sends the retained messages of a subscription before it handles anything we
    // send next: our own message coming back closes the list.
    bool readRetained() {
        if (!subscribe())
            return false;
        // The marker must lie under "korvanel/ID/" for the state filter to bring it back. It is
        // published without the retain flag, so it leaves nothing in the store.
        session.MarkerTopic = "korvanel/" + settings.ClientId.toLatin1() + "/oubli";
        session.MarkerPayload = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const int rc =
            mosquitto_publish(client.get(), &session.MarkerId, session.MarkerTopic.constData(),
                              static_cast<int>(session.MarkerPayload.size()),
                              session.MarkerPayload.constData(), MqttQos, false);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(MqttFailureReason(rc, errno));
        // A refused marker would never come back, so the refusal has to end the wait too.
        if (!runUntil([this] { return session.MarkerBack || session.MarkerRefused; },
                      QStringLiteral("à la lecture des messages retenus")))
            return false;
        // A broker that lets us read but not write would refuse the clearing too.
        if (session.MarkerRefused)
            return fail(QStringLiteral("le courtier refuse de publier sur %1 : cet utilisateur ne "
                                       "peut pas écrire sous korvanel/%2/ ; rien n'a été effacé.")
                            .arg(QString::fromLatin1(session.MarkerTopic), settings.ClientId));
        return true;
    }

    // Only an exact "online" blocks the clear-up; no retained availability at all counts as not
    // running. This must come after readRetained, which fills the map.
    bool refuseWhileOnline() {
        const auto availability = session.Retained.find(topics.Availability);
        if (availability == session.Retained.end() || availability->second != MqttOnline)
            return true;
        return fail(QStringLiteral("l'enregistreur de l'identifiant %1 est encore en ligne (%2 = "
                                   "online) : arrêtez-le d'abord, puis recommencez ; rien n'a "
                                   "été effacé.")
                        .arg(settings.ClientId, QString::fromLatin1(topics.Availability)));
    }

    bool clear() {
        // The availability goes last: a room cleared only in part still says it is offline.
        toClear = session.Order;
        // Order holds a topic once at most, so this moves a single entry: disponibilite,
        // temperature, liaison becomes temperature, liaison, disponibilite.
        if (std::erase(toClear, topics.Availability) > 0)
            toClear.push_back(topics.Availability);
        for (const QByteArray& topic : toClear) {
            int mid = 0;
            // In MQTT, a retained message with an empty payload makes the broker drop the one it
            // keeps for that topic.
            const int rc =
                mosquitto_publish(client.get(), &mid, topic.constData(), 0, nullptr, MqttQos, true);
            if (rc != MOSQ_ERR_SUCCESS)
                return fail(MqttFailureReason(rc, errno));
            session.PublishPending[mid] = topic;
        }
        if (!runUntil([this] { return session.PublishPending.empty(); },
                      QStringLiteral("à l'effacement")))
            return false;
        // Sent only once every clearing message has been answered, so the disconnection cuts none
        // of them off.
        mosquitto_disconnect(client.get());
        // Checked after all the answers are in, so the error names every refused topic; the others
        // are already cleared by then.
        if (!session.PublishRefused.isEmpty())
            return fail(QStringLiteral("le courtier refuse d'effacer %1.")
                            .arg(session.PublishRefused.join(QStringLiteral(", "))));
        return true;
    }

    // Reached only when each step succeeded. Finding nothing to clear is a success too: it gets
    // its own line, and Done is still set.
    void summarise() {
        for (const QByteArray& topic : toClear) {
            outcome.Cleared << QString::fromUtf8(topic);
            outcome.Lines << QStringLiteral("effacé : %1").arg(QString::fromUtf8(topic));
        }
        if (toClear.empty())
            outcome.Lines << QStringLiteral("rien à effacer : le courtier %1 ne garde aucun "
                                            "message de l'identifiant %2")
                                 .arg(address, settings.ClientId);
        else
            outcome.Lines << QStringLiteral("%1 messages retenus effacés du courtier %2 pour "
                                            "l'identifiant %3 ; Home Assistant retire l'appareil "
                                            "« %4 ».")
                                 .arg(toClear.size())
                                 .arg(address, settings.ClientId, MqttDeviceName(settings));
        outcome.Done = true;
    }
};

} // namespace

// Run returns a copy of the outcome; the temporary then goes, and the client and the hold on the
// library with it.
MqttForgetOutcome ForgetMqttRoom(const MqttSettings& settings, int timeoutMs) {
    return Forgetting(settings, timeoutMs).Run();
}
