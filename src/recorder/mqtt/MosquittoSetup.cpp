/*
 * Sets up libmosquitto and its clients, and words its failures in French. MosquittoLibrary counts
 * the library's users; PrepareMqttClient then gives a new client its protocol version, packet
 * limit, credentials and CA, stopping at the first step that fails. It opens no connection itself,
 * so it has to run before the caller connects. The reason functions turn status codes into
 * sentences that callers append to their own.
 */
#include "MosquittoSetup.h"

#include "SystemError.h"

#include <cerrno>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <mutex>
#include <optional>

namespace {

std::mutex libraryMutex;
int libraryUsers = 0;

} // namespace

MosquittoLibrary::MosquittoLibrary() {
    std::lock_guard lock(libraryMutex);
    // Only the step from 0 to 1 initialises, and only the step from 1 back to 0 cleans up, so
    // users whose lifetimes overlap share one set-up.
    if (libraryUsers++ == 0)
        mosquitto_lib_init();
}

MosquittoLibrary::~MosquittoLibrary() {
    std::lock_guard lock(libraryMutex);
    if (--libraryUsers == 0)
        mosquitto_lib_cleanup();
}

void MosquittoDeleter::operator()(mosquitto* client) const {
    mosquitto_destroy(client);
}

namespace {

// The system's reason, as the second half of a sentence.
QString errnoReason(int error) {
    QString reason = SystemErrorReason(error);
    if (!reason.isEmpty())
        reason[0] = reason[0].toLower();
    return reason;
}

// A status without a French phrase of ours, quoted as the library words it.
QString libraryText(int rc) {
    QString text = QString::fromUtf8(mosquitto_strerror(rc)).trimmed();
    // The closing quote and full stop are added below, so the library's own stop goes: "Out of
    // memory." is shown as « Out of memory ».
    while (text.endsWith(u'.'))
        text.chop(1);
    return QStringLiteral("erreur de libmosquitto : « %1 ».").arg(text);
}

// libmosquitto takes CONNECT properties only with its blocking connect. It keeps them before
// it looks at the address, so a call with an invalid port stores them without any network,
// and the asynchronous connections that follow send them.
bool limitIncoming(mosquitto* client, const MqttSettings& settings) {
    mosquitto_property* properties = nullptr;
    if (mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                     static_cast<uint32_t>(settings.MaxIncomingPacketBytes)) !=
        MOSQ_ERR_SUCCESS)
        return false;
    const int rc = mosquitto_connect_bind_v5(client, "127.0.0.1", -1, settings.KeepAliveSeconds,
                                             nullptr, properties);
    // The list built here is ours to free, whatever the call returned.
    mosquitto_property_free_all(&properties);
    // The refusal of port -1 is the expected answer and counts as success; any other status means
    // the call did not go as planned.
    return rc == MOSQ_ERR_INVAL;
}

} // namespace

QString WithFullStop(QString text) {
    // Only a final '.' counts as an ending, and an empty text becomes a lone full stop.
    return text.endsWith(u'.') ? text : text + u'.';
}

bool PrepareMqttClient(mosquitto* client, const MqttSettings& settings, QString* reason) {
    // MQTT 5, for the maximum packet size: a broker sends nothing larger, so a huge retained
    // message on a subscribed topic costs us nothing.
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // Comes after the version is set: a CONNECT packet carries properties only from MQTT 5 on.
    if (!limitIncoming(client, settings)) {
        *reason = QStringLiteral("impossible de préparer la connexion MQTT.");
        return false;
    }
    // Either setting alone is enough to set credentials; the one left out is passed as null, not
    // as an empty string.
    if (!settings.User.isEmpty() || !settings.PasswordFile.isEmpty()) {
        QByteArray password;
        if (!settings.PasswordFile.isEmpty()) {
            QString error;
            const std::optional<QByteArray> read = ReadMqttPassword(settings.PasswordFile, &error);
            if (!read) {
                *reason = WithFullStop(error);
                return false;
            }
            password = *read;
        }
        const QByteArray user = settings.User.toUtf8();
        const int rc = mosquitto_username_pw_set(
            client, user.isEmpty() ? nullptr : user.constData(),
            settings.PasswordFile.isEmpty() ? nullptr : password.constData());
        // The library keeps its own copy, so this buffer is overwritten on success and failure
        // alike.
        password.fill('\0');
        if (rc != MOSQ_ERR_SUCCESS) {
            *reason = MqttFailureReason(rc, errno);
            return false;
        }
    }
    // Without a CA file TLS is not turned on here. With one, the broker is checked against it, and
    // the null arguments mean that no client certificate is presented.
    if (!settings.CaFile.isEmpty()) {
        const int rc = mosquitto_tls_set(client, settings.CaFile.toLocal8Bit().constData(), nullptr,
                                         nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            *reason =
                QStringLiteral("autorité de certification %1 inutilisable.").arg(settings.CaFile);
            return false;
        }
    }
    return true;
}

// `error` matters only for MOSQ_ERR_ERRNO; the other statuses carry their whole meaning in `rc`.
QString MqttFailureReason(int rc, int error) {
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        return errnoReason(error);
    case MOSQ_ERR_EAI:
        return QStringLiteral("nom d'hôte introuvable.");
    case MOSQ_ERR_TLS:
        return QStringLiteral("échec de la négociation TLS.");
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("connexion fermée par le courtier.");
    case MOSQ_ERR_NO_CONN:
        return QStringLiteral("connexion fermée.");
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("le courtier ne répond plus.");
    default:
        return libraryText(rc);
    }
}

// One switch can serve both protocols because their codes do not overlap: MQTT 3 refuses with 1 to
// 5, MQTT 5 with 128 and above. So 5 and MQTT_RC_NOT_AUTHORIZED (135) give the same sentence, and
// an unlisted 151 gives "refus n° 151.".
QString MqttRefusalReason(int code) {
    switch (code) {
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
        return QStringLiteral("version du protocole refusée (MQTT 5 attendu).");
    case MQTT_RC_CLIENTID_NOT_VALID:
        return QStringLiteral("identifiant refusé.");
    case MQTT_RC_SERVER_UNAVAILABLE:
    case MQTT_RC_SERVER_BUSY:
        return QStringLiteral("service indisponible.");
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
        return QStringLiteral("nom d'utilisateur ou mot de passe refusé.");
    case MQTT_RC_NOT_AUTHORIZED:
    case MQTT_RC_BANNED:
        return QStringLiteral("connexion non autorisée.");
    case 1:
        return QStringLiteral("version du protocole refusée.");
    case 2:
        return QStringLiteral("identifiant refusé.");
    case 3:
        return QStringLiteral("service indisponible.");
    case 4:
        return QStringLiteral("nom d'utilisateur ou mot de passe refusé.");
    case 5:
        return QStringLiteral("connexion non autorisée.");
    default:
        return QStringLiteral("refus n° %1.").arg(code);
    }
}
