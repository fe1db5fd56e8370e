/*
 * Turns the recorder's command line into checked options, or into a text and an exit code for the
 * caller to give out. The parser first settles the syntax, help and version; then each row of a
 * table checks and stores the value of one option, and a last pass checks what depends on several
 * options and fills in the MQTT settings. The first error ends the work and becomes a usage
 * message in French. Nothing is printed and the program is not ended from here.
 */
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

// Options stays unset in the outcome, which then holds only the exit code and the message.
CommandLineOutcome usageError(const QString& what) {
    CommandLineOutcome outcome;
    outcome.ExitCode = UsageExitCode;
    outcome.StandardError = RecorderUsageErrorText(what);
    return outcome;
}

// A value quoted back on one line: control characters are shown as escapes.
QString visible(const QString& text) {
    QString shown;
    for (const QChar c : text) {
        // A line feed gets its usual short form, the others two hexadecimal digits: a tab (9)
        // becomes \x09. Accented letters and other characters above 0x7f pass unchanged.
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
    // An IPv6 host keeps its brackets: storeMetrics recognizes it by them, and the metrics server
    // takes them off.
    QString Host;
    quint16 Port = 0;
};

// HOST:PORT, [IPv6]:PORT, or a port alone, which listens on loopback.
std::optional<Address> parseAddress(const QString& text) {
    // The host may be missing with or without its colon, so 9860 and :9860 mean the same. Colons
    // in a host are accepted only inside brackets: ::1:9860 does not match, since its port could
    // not be told from the address.
    static const QRegularExpression form(
        QStringLiteral("^(?:(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)?:)?([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Five digits reach 99999, hence the range check, which also keeps the cast to 16 bits from
    // losing anything. Port 0 is refused: the user has to name a port that can be scraped.
    const int port = match.captured(2).toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    const QString host = match.captured(1);
    return Address{host.isEmpty() ? QStringLiteral("127.0.0.1") : host, static_cast<quint16>(port)};
}

} // namespace

bool IsValidRoomName(const QString& name) {
    // Trimming serves only to refuse a name made of blanks; the name itself is kept with its outer
    // spaces, and they count in its length. The length is in UTF-16 units, so a character outside
    // the basic plane counts for two.
    if (name.trimmed().isEmpty() || name.size() > MaxRoomLength || name.contains(u'/'))
        return false;
    // Format characters are refused along with control characters: they are invisible, such as
    // U+200B, and two names could look alike yet differ.
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    });
}

std::optional<double> ParsePeriod(const QString& text) {
    // Admits only digits and one separator, so signs, exponents and words such as inf or nan never
    // reach the conversion. Spaces around the number are allowed.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+([.,][0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    // from_chars knows only the point, whatever the locale: 1,5 becomes 1.5. After the match the
    // text is plain ASCII, so Latin-1 loses nothing.
    const QByteArray ascii = trimmed.toLatin1().replace(',', '.');
    double value = 0;
    const auto [end, ec] =
        std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    // The form is already right here; a number with too many digits for a double still fails, as
    // out of range.
    if (ec != std::errc{} || end != ascii.constData() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    // Both limits are allowed: 1 passes and 0,5 does not.
    if (value < 1 || value > MaxPeriodSeconds)
        return std::nullopt;
    return value;
}

std::optional<double> ParseCelsius(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[-+]?[0-9]+([.,][0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    // from_chars takes a minus sign but no plus sign, so the plus is removed: +4,5 is read as 4.5.
    const QByteArray ascii = trimmed.toLatin1().replace(',', '.').replace("+", "");
    double value = 0;
    const auto [end, ec] =
        std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    // The bounds -100 and 200 are themselves accepted.
    if (ec != std::errc{} || end != ascii.constData() + ascii.size() || value < -100 || value > 200)
        return std::nullopt;
    return value;
}

namespace {

// One option of the command line: its names (the long one last), the name of its value (none:
// a switch), the option it means nothing without, and how its value is checked and stored. Store
// returns what is wrong with the value, or an empty text.
struct OptionRow {
    QStringList Names;
    QString ValueName;
    QString Needs;
    // A plain function pointer: a lambda in the table must capture nothing. For a switch the value
    // passed is empty and goes unused.
    QString (*Store)(const QString& value, RecorderOptions& options) = nullptr;
};

// Refuses only a folder. A path that does not exist yet is accepted, because the recorder tries
// again to open a port that is absent. An empty value passes here too, and checkTheWhole decides
// whether a port was needed.
QString storePort(const QString& value, RecorderOptions& options) {
    options.Port = value;
    if (!value.isEmpty() && QFileInfo(TComPort::DevicePath(value)).isDir())
        return QStringLiteral("le port « %1 » est un dossier, pas un périphérique").arg(value);
    return {};
}

// Stores before checking, which does no harm: on an error the options are dropped whole. The name
// quoted back is cut one character past the limit, enough to show that it is too long without
// repeating all of it.
QString storeRoom(const QString& value, RecorderOptions& options) {
    options.Room = value;
    if (!IsValidRoomName(value))
        return QStringLiteral("nom de pièce non valide « %1 » : de 1 à %2 caractères, sans « / » "
                              "ni caractère de contrôle")
            .arg(visible(value.left(MaxRoomLength + 1)))
            .arg(MaxRoomLength);
    return {};
}

QString storeRegional(const QString& value, RecorderOptions& options) {
    // Empty, as an unset variable of the service gives it: the system's settings.
    if (value.trimmed().isEmpty())
        return {};
    // Empty when the name is unknown, which is the error case; a blank value has already left
    // above with Regional untouched.
    options.Regional = LocaleNamed(value);
    if (!options.Regional)
        return QStringLiteral("réglages régionaux inconnus « %1 » : un nom comme fr_FR, fr_BE, "
                              "de_CH ou en_US")
            .arg(visible(value));
    return {};
}

QString storePeriod(const QString& value, RecorderOptions& options) {
    const std::optional<double> seconds = ParsePeriod(value);
    if (!seconds)
        return QStringLiteral("période non valide « %1 » : un nombre de secondes de 1 à 86400, "
                              "décimales avec un point ou une virgule")
            .arg(value);
    options.Period = *seconds;
    return {};
}

QString storeMetrics(const QString& value, RecorderOptions& options) {
    const std::optional<Address> address = parseAddress(value);
    if (!address)
        return QStringLiteral("adresse de métriques non valide « %1 » : HOTE:PORT attendu, par "
                              "exemple 127.0.0.1:9860")
            .arg(value);
    // Said here as a usage error, before the recording starts, instead of as a failure to listen
    // later. The bracket is a sufficient test because parseAddress lets colons into a host only
    // between brackets.
    if (address->Host.startsWith(u'[') && !RecorderMetrics::ListensOnIpv6())
        return QStringLiteral("adresse de métriques IPv6 « %1 » non prise en charge : le serveur "
                              "des métriques de ce système n'écoute qu'en IPv4, par exemple "
                              "127.0.0.1:9860")
            .arg(value);
    options.MetricsHost = address->Host;
    options.MetricsPort = address->Port;
    return {};
}

// Shared by both alert options, each passing its own field. A refused value leaves the bound
// empty; the order of the two bounds is checked once both are stored.
QString alertBound(const QString& value, std::optional<double>& bound) {
    bound = ParseCelsius(value);
    if (!bound)
        return QStringLiteral("borne d'alerte non valide « %1 » : des degrés Celsius de -100 à "
                              "200, décimales avec un point ou une virgule")
            .arg(value);
    return {};
}

QString storeBroker(const QString& value, RecorderOptions& options) {
    const std::optional<BrokerAddress> broker = ParseBrokerAddress(value);
    if (!broker)
        return QStringLiteral("adresse du courtier MQTT non valide « %1 » : HOTE, HOTE:PORT ou "
                              "[IPv6]:PORT attendu, par exemple 127.0.0.1:1883")
            .arg(value);
    // A host set here is what tells checkTheWhole that MQTT is wanted.
    options.Mqtt.Host = broker->Host;
    options.Mqtt.Port = broker->Port;
    return {};
}

QString storeDiscoveryPrefix(const QString& value, RecorderOptions& options) {
    options.Mqtt.DiscoveryPrefix = value;
    if (!IsValidDiscoveryPrefix(value))
        return QStringLiteral("préfixe de découverte MQTT non valide « %1 » : des niveaux non "
                              "vides séparés par « / », sans « + » ni « # », %2 caractères au "
                              "plus")
            .arg(visible(value.left(MaxDiscoveryPrefixLength)))
            .arg(MaxDiscoveryPrefixLength);
    return {};
}

// In the order they are checked: the first wrong one is said.
const QList<OptionRow>& optionRows() {
    // The options that others need, spelled as the long names in the table, since the parser is
    // asked for them by name.
    static const QString metrics = QStringLiteral("metriques");
    static const QString mqtt = QStringLiteral("mqtt");
    // Built once and read twice for each command line: to declare the options to the parser, then
    // to check their values. The diagnostic row must stay before the port's, because the diagnosis
    // stops the checks right after the port. The broker's row may come last: whether an option
    // lacks --mqtt is asked of the parser, not of the stored host.
    static const QList<OptionRow> rows{
        {{QStringLiteral("diagnostic")},
         {},
         {},
         [](const QString&, RecorderOptions& o) {
             o.Diagnostic = true;
             return QString();
         }},
        {{QStringLiteral("p"), QStringLiteral("port")}, QStringLiteral("CHEMIN"), {}, storePort},
        {{QStringLiteral("piece")}, QStringLiteral("NOM"), {}, storeRoom},
        {{QStringLiteral("regional")}, QStringLiteral("NOM"), {}, storeRegional},
        {{QStringLiteral("o"), QStringLiteral("sortie")},
         QStringLiteral("FICHIER"),
         {},
         [](const QString& v, RecorderOptions& o) {
             o.Output = v;
             return QString();
         }},
        {{QStringLiteral("t"), QStringLiteral("periode")},
         QStringLiteral("SECONDES"),
         {},
         storePeriod},
        {{QStringLiteral("q"), QStringLiteral("quotidien")},
         {},
         {},
         [](const QString&, RecorderOptions& o) {
             o.Daily = true;
             return QString();
         }},
        {{QStringLiteral("sans-sync")},
         {},
         {},
         [](const QString&, RecorderOptions& o) {
             o.Sync = false;
             return QString();
         }},
        {{QStringLiteral("m"), QStringLiteral("metriques")},
         QStringLiteral("HOTE:PORT"),
         {},
         storeMetrics},
        {{QStringLiteral("alerte-basse")},
         QStringLiteral("DEGRES"),
         metrics,
         [](const QString& v, RecorderOptions& o) { return alertBound(v, o.AlertLow); }},
        {{QStringLiteral("alerte-haute")},
         QStringLiteral("DEGRES"),
         metrics,
         [](const QString& v, RecorderOptions& o) { return alertBound(v, o.AlertHigh); }},
        {{QStringLiteral("mqtt-identifiant")},
         QStringLiteral("ID"),
         mqtt,
         [](const QString& v, RecorderOptions& o) {
             // Not checked here: checkTheWhole tests the identifier, whether it was given or made
             // up from the room.
             o.Mqtt.ClientId = v;
             return QString();
         }},
        {{QStringLiteral("mqtt-utilisateur")},
         QStringLiteral("NOM"),
         mqtt,
         [](const QString& v, RecorderOptions& o) {
             o.Mqtt.User = v;
             return QString();
         }},
        {{QStringLiteral("mqtt-mot-de-passe-fichier")},
         QStringLiteral("FICHIER"),
         mqtt,
         [](const QString& v, RecorderOptions& o) {
             o.Mqtt.PasswordFile = v;
             return QString();
         }},
        {{QStringLiteral("mqtt-ca")},
         QStringLiteral("FICHIER"),
         mqtt,
         [](const QString& v, RecorderOptions& o) {
             o.Mqtt.CaFile = v;
             return QString();
         }},
        {{QStringLiteral("mqtt-prefixe-decouverte")},
         QStringLiteral("PREFIXE"),
         mqtt,
         storeDiscoveryPrefix},
        {{QStringLiteral("mqtt-oublier")},
         {},
         mqtt,
         [](const QString&, RecorderOptions& o) {
             // Already set before the rows are read. The row is still needed for the parser to
             // accept the option and for its need of --mqtt to be checked.
             o.MqttForget = true;
             return QString();
         }},
        {{QStringLiteral("mqtt")}, QStringLiteral("HOTE:PORT"), {}, storeBroker},
    };
    return rows;
}

// An empty value name is what makes the parser see a switch that takes no value. The description
// stays empty because the help text is written elsewhere.
QCommandLineOption commandLineOption(const OptionRow& row) {
    return QCommandLineOption(row.Names, {}, row.ValueName);
}

// What holds between the options once each is valid; an error line, or an empty text.
QString checkTheWhole(const QCommandLineParser& parser, RecorderOptions& options,
                      const QString& credentials) {
    // The diagnosis also looks at the system without a port, and the broker's clear-up needs
    // only the room.
    if (options.Port.isEmpty() && !options.MqttForget)
        return QStringLiteral("l'option « --port » est obligatoire");
    if (options.Output.isEmpty() && !options.MqttForget)
        return QStringLiteral("l'option « --sortie » est obligatoire");
    // Equal bounds are refused as well: 20 and 20 leave no temperature between them. A single
    // bound has nothing to be compared with.
    if (options.AlertLow && options.AlertHigh && *options.AlertLow >= *options.AlertHigh)
        return QStringLiteral("bornes d'alerte inversées : --alerte-basse doit être sous "
                              "--alerte-haute");
    MqttSettings& m = options.Mqtt;
    // Everything below concerns the broker alone.
    if (m.Host.isEmpty())
        return {};
    // Asks whether the option was given, not whether its text is empty: an identifier given empty
    // goes on to the validity check instead of being quietly replaced by the default.
    const bool idGiven = parser.isSet(QStringLiteral("mqtt-identifiant"));
    if (options.MqttForget && !idGiven && options.Room.isEmpty() && options.Port.isEmpty())
        return QStringLiteral("l'option « --mqtt-oublier » demande la pièce à oublier : "
                              "« --piece », « --mqtt-identifiant » ou « --port »");
    // Waits until every row has been read, as it depends on the room, or on the port when no room
    // is named.
    if (!idGiven)
        m.ClientId = DefaultMqttClientId(QSysInfo::machineHostName(),
                                         options.Room.isEmpty() ? options.Port : options.Room);
    if (!IsValidMqttClientId(m.ClientId))
        return QStringLiteral("identifiant MQTT non valide « %1 » : lettres sans accent, "
                              "chiffres, « _ » et « - » seulement")
            .arg(visible(m.ClientId));
    // The broker would refuse it at every attempt, in the library's English.
    if (!m.PasswordFile.isEmpty() && m.User.isEmpty())
        return QStringLiteral("l'option « --mqtt-mot-de-passe-fichier » demande "
                              "« --mqtt-utilisateur » : MQTT n'envoie pas de mot de passe sans "
                              "nom d'utilisateur");
    // Under the service, the password comes as a credential of the unit. The files themselves
    // are read by the MQTT output, before the recording starts.
    const QString credential = credentials + QStringLiteral("/mqtt-mot-de-passe");
    // A file named on the command line wins over the credential. The test on the folder matters:
    // an empty one would make the path /mqtt-mot-de-passe, at the root of the system.
    if (m.PasswordFile.isEmpty() && !credentials.isEmpty() && QFileInfo::exists(credential))
        m.PasswordFile = credential;
    // The MQTT settings carry their own copy of these values, taken last, when the options they
    // come from are final.
    m.PeriodSeconds = options.Period;
    m.PortName = options.Port;
    m.Room = options.Room;
    m.Version = QStringLiteral(KORVANEL_VERSION);
    return {};
}

} // namespace

// Two lines, the second pointing to --help. Only the last literal goes through arg(), so a % in
// the user's text is kept as typed.
QString RecorderUsageErrorText(const QString& what) {
    return programName + QStringLiteral(" : ") + what +
           QStringLiteral("\nEssayez « %1 --help ».\n").arg(programName);
}

CommandLineOutcome ParseRecorderCommandLine(const QStringList& arguments,
                                            const QString& credentials) {
    QCommandLineParser parser;
    // Makes -t60 mean -t with the value 60, and lets short switches be joined behind one dash.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    QList<QCommandLineOption> accepted;
    for (const OptionRow& row : optionRows())
        accepted << commandLineOption(row);
    // Declared by hand, without Qt's own help and version options, so that the texts are the
    // program's own.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, {});
    accepted << help << version;
    parser.addOptions(accepted);

    // parse() only reports, where process() would print and exit by itself. Like Qt's own list,
    // the arguments begin with the program's name, which is skipped.
    if (!parser.parse(arguments))
        return usageError(ParserErrorInFrench(parser));
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("argument inattendu « %1 »").arg(parser.positionalArguments().first()));

    CommandLineOutcome outcome;
    // Comes before any value is checked: --help still answers next to a wrong period, but not next
    // to an unknown option.
    if (parser.isSet(help)) {
        outcome.StandardOutput = RecorderHelpText();
        return outcome;
    }
    if (parser.isSet(version)) {
        outcome.StandardOutput =
            programName + QStringLiteral(" ") + QStringLiteral(KORVANEL_VERSION) + u'\n';
        return outcome;
    }
    // The parser would silently keep the last of the two values.
    if (const QString twice = RepeatedValueOption(parser, accepted); !twice.isEmpty())
        return usageError(QStringLiteral("l'option « --%1 » est donnée deux fois").arg(twice));

    RecorderOptions options;
    // The clear-up needs no port: known before the port's row is read.
    options.MqttForget = parser.isSet(QStringLiteral("mqtt-oublier"));
    for (const OptionRow& row : optionRows()) {
        // The long name also finds the short form: -p counts as port.
        const QString& name = row.Names.constLast();
        if (parser.isSet(name)) {
            // Checked before the value, so an alert bound without --metriques is told about the
            // missing option even when its number is wrong too.
            if (!row.Needs.isEmpty() && !parser.isSet(row.Needs))
                return usageError(
                    QStringLiteral("l'option « --%1 » demande « --%2 »").arg(name, row.Needs));
            if (const QString wrong = row.Store(parser.value(name), options); !wrong.isEmpty())
                return usageError(wrong);
        }
        // The diagnosis needs nothing but the port, and that only when given.
        if (options.Diagnostic && name == QStringLiteral("port")) {
            outcome.Options = options;
            return outcome;
        }
    }
    // Runs once every row has stored its value, since it compares options with one another and
    // completes the MQTT settings in place.
    if (const QString wrong = checkTheWhole(parser, options, credentials); !wrong.isEmpty())
        return usageError(wrong);
    outcome.Options = options;
    return outcome;
}
