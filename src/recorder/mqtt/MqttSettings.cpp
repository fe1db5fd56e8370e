/*
 * Checks and converts the text that surrounds an MQTT connection: broker addresses, client
 * identifiers, discovery prefixes, the certificate and password files, and numbers as payloads.
 * The functions are independent and keep no state beyond their compiled expressions. Bad input
 * comes back as false or an empty optional, and the password reader can add a reason.
 */
#include "MqttSettings.h"

#include "RegionalFormats.h"
#include "SystemError.h"
#include "UniqueFd.h"

#include <QFile>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<BrokerAddress> ParseBrokerAddress(const QString& text) {
    // Group 1 is a bracketed IPv6 host, group 2 a name or IPv4 address, group 3 the port.
    // "[::1]:8883" gives "::1" and 8883, while a bare "::1" is refused because group 2 takes no
    // colon.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9._-]+))(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    BrokerAddress address;
    if (match.capturedLength(1) > 0) {
        address.Host = match.captured(1);
        in6_addr ip{};
        // The expression only limits the characters; inet_pton decides whether they form an
        // address.
        if (::inet_pton(AF_INET6, address.Host.toLatin1().constData(), &ip) != 1)
            return std::nullopt;
    } else {
        address.Host = match.captured(2);
        if (address.Host.startsWith(u'-') || address.Host.startsWith(u'.'))
            return std::nullopt;
    }
    if (match.capturedLength(3) > 0) {
        // Five digits at most cannot overflow an int, so the range check sees the true number and
        // refuses 0 or 70000.
        const int port = match.captured(3).toInt();
        if (port < 1 || port > 65535)
            return std::nullopt;
        address.Port = static_cast<quint16>(port);
    }
    return address;
}

QString BrokerAddressText(const QString& host, quint16 port) {
    const QString shown = host.contains(u':') ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shown).arg(port);
}

namespace {

// May return an empty text when nothing allowed is left, which the caller has to handle. "salle à
// manger" becomes "salle_manger".
QString restricted(const QString& text) {
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9_-]+"));
    QString result = text;
    result.replace(outside, QStringLiteral("_"));
    while (result.startsWith(u'_'))
        result.remove(0, 1);
    while (result.endsWith(u'_'))
        result.chop(1);
    return result;
}

} // namespace

QString DefaultMqttClientId(const QString& hostName, const QString& roomOrPortName) {
    // The host's first label: "cave.maison.lan" and "cave" are the same machine to a person.
    QString host = restricted(hostName.section(u'.', 0, 0));
    if (host.isEmpty())
        host = QStringLiteral("korvanel");
    // Only what follows the last slash counts: "cave.maison.lan" with "/dev/ttyUSB0" gives
    // "cave-ttyUSB0".
    const QString port = restricted(roomOrPortName.section(u'/', -1));
    return port.isEmpty() ? host : host + u'-' + port;
}

bool IsValidMqttClientId(const QString& id) {
    // Anchored whole: "$" alone would let a final line end through.
    static const QRegularExpression allowed(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,128}")));
    return allowed.match(id).hasMatch();
}

bool IsValidDiscoveryPrefix(const QString& prefix) {
    if (prefix.isEmpty() || prefix.size() > MaxDiscoveryPrefixLength)
        return false;
    // Splitting keeps empty parts, so a leading, trailing or doubled slash is refused.
    for (const QString& level : prefix.split(u'/')) {
        if (level.isEmpty() || level.contains(u'+') || level.contains(u'#') ||
            level.contains(QChar(u'\0')))
            return false;
    }
    return true;
}

bool CaFileParses(const QString& path) {
    // A throwaway store, freed on return; loading into it is the whole test.
    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                        &X509_STORE_free);
    const bool loaded =
        store && X509_STORE_load_file(store.get(), QFile::encodeName(path).constData()) == 1;
    // What OpenSSL queued about a file that would not load is not ours to keep.
    ERR_clear_error();
    return loaded;
}

std::optional<QByteArray> ReadMqttPassword(const QString& path, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("mot de passe MQTT illisible dans %1 : %2").arg(path, why);
        return std::nullopt;
    };
    // Non-blocking, so that a FIFO put in the file's place cannot hold the caller.
    UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return fail(SystemErrorReason(errno));
    struct stat status {};
    // Asked of the open descriptor, not the path, so the file checked is the file read. A
    // directory can be opened for reading too, and the next test refuses it.
    if (::fstat(fd.Get(), &status) != 0)
        return fail(SystemErrorReason(errno));
    if (!S_ISREG(status.st_mode))
        return fail(QStringLiteral("ce n'est pas un fichier ordinaire."));
    // A password is one line; a few kilobytes are plenty, whatever the file holds beyond.
    QByteArray content(4096, '\0');
    const ssize_t got = ::read(fd.Get(), content.data(), static_cast<size_t>(content.size()));
    if (got < 0)
        return fail(SystemErrorReason(errno));
    content.truncate(got);
    // The line end is cut first, then a carriage return before it: "abc\r\n" gives "abc". A blank
    // first line ends up empty and is reported as an empty file.
    const qsizetype end = content.indexOf('\n');
    if (end >= 0)
        content.truncate(end);
    if (content.endsWith('\r'))
        content.chop(1);
    if (content.isEmpty())
        return fail(QStringLiteral("le fichier est vide."));
    return content;
}

QByteArray MqttNumberPayload(double value) {
    QString text = FixedText(value, 2, RegionalSettings{});
    // Zeros are trimmed only after a decimal point; otherwise "100" would become "1". "22.50"
    // gives "22.5", and "-3.00" gives "-3" once the bare point is removed.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    // A tiny negative value can round to "-0.00", which the trimming leaves as "-0".
    if (text == QStringLiteral("-0"))
        text = QStringLiteral("0");
    return text.toLatin1();
}
