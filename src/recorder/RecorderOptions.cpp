#include "RecorderOptions.h"

#include "CommandLineText.h"
#include "RecorderMetrics.h"
#include "RegionalSettings.h"
#include "TComPort.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

const QString programName = QStringLiteral("korvanel-enregistreur");

CommandLineOutcome usageError(const QString& what) {
    CommandLineOutcome outcome;
    outcome.ExitCode = UsageExitCode;
    outcome.StandardError = programName + QStringLiteral(" : ") + what +
                            QStringLiteral("\nEssayez « %1 --help ».\n").arg(programName);
    return outcome;
}

// A value quoted back on one line: control characters are shown as escapes.
QString visible(const QString& text) {
    QString shown;
    for (const QChar c : text) {
        if (c == u'\n')
            shown += QStringLiteral("\\n");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

struct Address {
    QString Host;
    quint16 Port = 0;
};

// HOST:PORT, [IPv6]:PORT, or a port alone, which listens on loopback.
std::optional<Address> parseAddress(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^(?:(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)?:)?([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int port = match.captured(2).toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    const QString host = match.captured(1);
    return Address{host.isEmpty() ? QStringLiteral("127.0.0.1") : host, static_cast<quint16>(port)};
}

} // namespace

bool IsValidRoomName(const QString& name) {
    if (name.trimmed().isEmpty() || name.size() > MaxRoomLength || name.contains(u'/'))
        return false;
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
}

std::optional<double> ParsePeriod(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+([.,][0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    const QByteArray ascii = trimmed.toLatin1().replace(',', '.');
    double value = 0;
    const auto [end, ec] =
        std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    if (ec != std::errc{} || end != ascii.constData() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    if (value < 1 || value > MaxPeriodSeconds)
        return std::nullopt;
    return value;
}

std::optional<double> ParseCelsius(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[-+]?[0-9]+([.,][0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    const QByteArray ascii = trimmed.toLatin1().replace(',', '.').replace("+", "");
    double value = 0;
    const auto [end, ec] =
        std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    if (ec != std::errc{} || end != ascii.constData() + ascii.size() || value < -100 || value > 200)
        return std::nullopt;
    return value;
}

CommandLineOutcome ParseRecorderCommandLine(const QStringList& arguments,
                                            const QString& credentials) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")}, {},
                                  QStringLiteral("CHEMIN"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("sortie")}, {},
                                    QStringLiteral("FICHIER"));
    const QCommandLineOption period({QStringLiteral("t"), QStringLiteral("periode")}, {},
                                    QStringLiteral("SECONDES"));
    const QCommandLineOption daily({QStringLiteral("q"), QStringLiteral("quotidien")}, {});
    const QCommandLineOption noSync(QStringLiteral("sans-sync"), {});
    const QCommandLineOption metrics({QStringLiteral("m"), QStringLiteral("metriques")}, {},
                                     QStringLiteral("HOTE:PORT"));
    const QCommandLineOption mqtt(QStringLiteral("mqtt"), {}, QStringLiteral("HOTE:PORT"));
    const QCommandLineOption mqttId(QStringLiteral("mqtt-identifiant"), {}, QStringLiteral("ID"));
    const QCommandLineOption mqttUser(QStringLiteral("mqtt-utilisateur"), {},
                                      QStringLiteral("NOM"));
    const QCommandLineOption mqttPassword(QStringLiteral("mqtt-mot-de-passe-fichier"), {},
                                          QStringLiteral("FICHIER"));
    const QCommandLineOption mqttCa(QStringLiteral("mqtt-ca"), {}, QStringLiteral("FICHIER"));
    const QCommandLineOption mqttPrefix(QStringLiteral("mqtt-prefixe-decouverte"), {},
                                        QStringLiteral("PREFIXE"));
    const QCommandLineOption alertLow(QStringLiteral("alerte-basse"), {}, QStringLiteral("DEGRES"));
    const QCommandLineOption alertHigh(QStringLiteral("alerte-haute"), {},
                                       QStringLiteral("DEGRES"));
    const QCommandLineOption diagnostic(QStringLiteral("diagnostic"), {});
    const QCommandLineOption room(QStringLiteral("piece"), {}, QStringLiteral("NOM"));
    const QCommandLineOption regional(QStringLiteral("regional"), {}, QStringLiteral("NOM"));
    const QCommandLineOption mqttForget(QStringLiteral("mqtt-oublier"), {});
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, {});
    const QList<QCommandLineOption> accepted{
        port, output,  period,   mqttCa,       daily,    noSync,     metrics,
        mqtt, mqttId,  mqttUser, mqttPassword, room,     mqttPrefix, diagnostic,
        help, version, alertLow, alertHigh,    regional, mqttForget};
    parser.addOptions(accepted);

    if (!parser.parse(arguments))
        return usageError(ParserErrorInFrench(parser));
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("argument inattendu « %1 »").arg(parser.positionalArguments().first()));

    CommandLineOutcome outcome;
    if (parser.isSet(help)) {
        outcome.StandardOutput = RecorderHelpText();
        return outcome;
    }
    if (parser.isSet(version)) {
        outcome.StandardOutput =
            programName + QStringLiteral(" ") + QStringLiteral(KORVANEL_VERSION) + u'\n';
        return outcome;
    }

    if (const QString twice = RepeatedValueOption(parser, accepted); !twice.isEmpty())
        return usageError(QStringLiteral("l'option « --%1 » est donnée deux fois").arg(twice));

    RecorderOptions options;
    options.Diagnostic = parser.isSet(diagnostic);
    options.MqttForget = parser.isSet(mqttForget);
    options.Port = parser.value(port);
    // The diagnosis also looks at the system without a port, and the broker's clear-up needs
    // only the room.
    if (options.Port.isEmpty() && !options.Diagnostic && !options.MqttForget)
        return usageError(QStringLiteral("l'option « --port » est obligatoire"));
    if (!options.Port.isEmpty() && QFileInfo(TComPort::DevicePath(options.Port)).isDir())
        return usageError(
            QStringLiteral("le port « %1 » est un dossier, pas un périphérique").arg(options.Port));
    if (options.Diagnostic) {
        outcome.Options = options;
        return outcome;
    }

    if (parser.isSet(room)) {
        options.Room = parser.value(room);
        if (!IsValidRoomName(options.Room))
            return usageError(QStringLiteral("nom de pièce non valide « %1 » : de 1 à %2 "
                                             "caractères, sans « / » ni caractère de contrôle")
                                  .arg(visible(options.Room.left(MaxRoomLength + 1)))
                                  .arg(MaxRoomLength));
    }
    // Empty, as an unset variable of the service gives it: the system's settings.
    if (!parser.value(regional).trimmed().isEmpty()) {
        options.Regional = LocaleNamed(parser.value(regional));
        if (!options.Regional)
            return usageError(QStringLiteral("réglages régionaux inconnus « %1 » : un nom comme "
                                             "fr_FR, fr_BE, de_CH ou en_US")
                                  .arg(visible(parser.value(regional))));
    }

    options.Output = parser.value(output);
    if (options.Output.isEmpty() && !options.MqttForget)
        return usageError(QStringLiteral("l'option « --sortie » est obligatoire"));
    if (parser.isSet(period)) {
        const std::optional<double> seconds = ParsePeriod(parser.value(period));
        if (!seconds)
            return usageError(QStringLiteral("période non valide « %1 » : un nombre de secondes "
                                             "de 1 à 86400, décimales avec un point ou une "
                                             "virgule")
                                  .arg(parser.value(period)));
        options.Period = *seconds;
    }
    options.Daily = parser.isSet(daily);
    options.Sync = !parser.isSet(noSync);
    if (parser.isSet(metrics)) {
        const std::optional<Address> address = parseAddress(parser.value(metrics));
        if (!address)
            return usageError(QStringLiteral("adresse de métriques non valide « %1 » : HOTE:PORT "
                                             "attendu, par exemple 127.0.0.1:9860")
                                  .arg(parser.value(metrics)));
        if (address->Host.startsWith(u'[') && !RecorderMetrics::ListensOnIpv6())
            return usageError(QStringLiteral("adresse de métriques IPv6 « %1 » non prise en "
                                             "charge : le serveur des métriques de ce système "
                                             "n'écoute qu'en IPv4, par exemple 127.0.0.1:9860")
                                  .arg(parser.value(metrics)));
        options.MetricsHost = address->Host;
        options.MetricsPort = address->Port;
    }
    for (const QCommandLineOption* bound : {&alertLow, &alertHigh}) {
        if (!parser.isSet(*bound))
            continue;
        if (!parser.isSet(metrics))
            return usageError(QStringLiteral("l'option « --%1 » demande « --metriques »")
                                  .arg(bound->names().constLast()));
        const std::optional<double> value = ParseCelsius(parser.value(*bound));
        if (!value)
            return usageError(QStringLiteral("borne d'alerte non valide « %1 » : des degrés "
                                             "Celsius de -100 à 200, décimales avec un point "
                                             "ou une virgule")
                                  .arg(parser.value(*bound)));
        (bound == &alertLow ? options.AlertLow : options.AlertHigh) = value;
    }
    if (options.AlertLow && options.AlertHigh && *options.AlertLow >= *options.AlertHigh)
        return usageError(QStringLiteral("bornes d'alerte inversées : --alerte-basse doit être "
                                         "sous --alerte-haute"));
    for (const QCommandLineOption* alone :
         {&mqttId, &mqttUser, &mqttPassword, &mqttCa, &mqttPrefix, &mqttForget})
        if (parser.isSet(*alone) && !parser.isSet(mqtt))
            return usageError(QStringLiteral("l'option « --%1 » demande « --mqtt »")
                                  .arg(alone->names().constLast()));
    if (parser.isSet(mqtt)) {
        const std::optional<BrokerAddress> broker = ParseBrokerAddress(parser.value(mqtt));
        if (!broker)
            return usageError(QStringLiteral("adresse du courtier MQTT non valide « %1 » : HOTE, "
                                             "HOTE:PORT ou [IPv6]:PORT attendu, par exemple "
                                             "127.0.0.1:1883")
                                  .arg(parser.value(mqtt)));
        MqttSettings& m = options.Mqtt;
        m.Host = broker->Host;
        m.Port = broker->Port;
        if (options.MqttForget && !parser.isSet(mqttId) && options.Room.isEmpty() &&
            options.Port.isEmpty())
            return usageError(QStringLiteral("l'option « --mqtt-oublier » demande la pièce à "
                                             "oublier : « --piece », « --mqtt-identifiant » ou "
                                             "« --port »"));
        m.ClientId =
            parser.isSet(mqttId)
                ? parser.value(mqttId)
                : DefaultMqttClientId(QSysInfo::machineHostName(),
                                      options.Room.isEmpty() ? options.Port : options.Room);
        if (!IsValidMqttClientId(m.ClientId))
            return usageError(QStringLiteral("identifiant MQTT non valide « %1 » : lettres sans "
                                             "accent, chiffres, « _ » et « - » seulement")
                                  .arg(visible(m.ClientId)));
        m.User = parser.value(mqttUser);
        m.PasswordFile = parser.value(mqttPassword);
        // The broker would refuse it at every attempt, in the library's English.
        if (!m.PasswordFile.isEmpty() && m.User.isEmpty())
            return usageError(QStringLiteral("l'option « --mqtt-mot-de-passe-fichier » demande "
                                             "« --mqtt-utilisateur » : MQTT n'envoie pas de mot "
                                             "de passe sans nom d'utilisateur"));
        // Under the service, the password comes as a credential of the unit.
        const QString credential = credentials + QStringLiteral("/mqtt-mot-de-passe");
        if (m.PasswordFile.isEmpty() && !credentials.isEmpty() && QFileInfo::exists(credential))
            m.PasswordFile = credential;
        if (!m.PasswordFile.isEmpty()) {
            QString why;
            if (!ReadMqttPassword(m.PasswordFile, &why)) {
                outcome.ExitCode = FatalExitCode;
                outcome.StandardError = programName + QStringLiteral(" : ") + why + u'\n';
                return outcome;
            }
        }
        m.CaFile = parser.value(mqttCa);
        if (!m.CaFile.isEmpty() && !QFileInfo(m.CaFile).isReadable())
            return usageError(
                QStringLiteral("autorité de certification illisible « %1 »").arg(m.CaFile));
        if (!m.CaFile.isEmpty() && !CaFileParses(m.CaFile))
            return usageError(QStringLiteral("autorité de certification inutilisable « %1 » : "
                                             "aucun certificat PEM lisible dans ce fichier")
                                  .arg(m.CaFile));
        if (parser.isSet(mqttPrefix)) {
            m.DiscoveryPrefix = parser.value(mqttPrefix);
            if (!IsValidDiscoveryPrefix(m.DiscoveryPrefix))
                return usageError(
                    QStringLiteral("préfixe de découverte MQTT non valide « %1 » : des niveaux "
                                   "non vides séparés par « / », sans « + » ni « # », %2 "
                                   "caractères au plus")
                        .arg(visible(m.DiscoveryPrefix.left(MaxDiscoveryPrefixLength)))
                        .arg(MaxDiscoveryPrefixLength));
        }
        m.PeriodSeconds = options.Period;
        m.PortName = options.Port;
        m.Room = options.Room;
        m.Version = QStringLiteral(KORVANEL_VERSION);
    }
    outcome.Options = options;
    return outcome;
}
