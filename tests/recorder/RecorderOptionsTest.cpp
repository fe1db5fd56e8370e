/*
 * Checks what the recorder's command line parser returns, without starting the program. Each test
 * sends an argument list through parse and reads the outcome: options or none, an exit code, and
 * the texts meant for standard output and standard error. A refused line carries no options and
 * exits with UsageExitCode, while help stops the same way but with status 0. Two tables drive the
 * refusals and the accepted periods, and plain tests cover defaults, metrics, rooms, regions and
 * the modes that need no log. Most rows use with, which supplies a port and a log so that the
 * refusal can come only from what the row adds.
 */
#include "RecorderOptions.h"
#include "RecorderMetrics.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// The program's name goes first, as in argv, so callers list only real arguments:
// parse({"--help"}) hands over two strings. The list is taken by value, so prepending leaves the
// caller's copy alone.
CommandLineOutcome parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("korvanel-enregistreur"));
    return ParseRecorderCommandLine(arguments);
}

// One command line that must be refused. Name ends up in the test's name, so it must be unique in
// the table and hold only letters, digits and underscores, as GoogleTest requires.
struct BadLine {
    const char* Name;
    QStringList Arguments;
    const char* Says; // a piece of the one line printed
};

// Read in test names.
void PrintTo(const BadLine& c, std::ostream* os) {
    *os << c.Name;
}

class BadCommandLineTest : public testing::TestWithParam<BadLine> {};

// A refusal is pinned down whole: no options to run with, the usage status, nothing on standard
// output, then one line for the reason and one pointing to the help.
TEST_P(BadCommandLineTest, IsOneLineAndExitStatusTwo) {
    const CommandLineOutcome outcome = parse(GetParam().Arguments);
    EXPECT_FALSE(outcome.Options);
    EXPECT_EQ(outcome.ExitCode, UsageExitCode);
    EXPECT_TRUE(outcome.StandardOutput.isEmpty());
    // The text ends with a line end, which would otherwise give a third, empty piece: "a\nb\n"
    // must count as two lines.
    const QStringList lines = outcome.StandardError.split(u'\n', Qt::SkipEmptyParts);
    // Fatal, because lines[0] and lines[1] are read below. It also catches an argument echoed raw:
    // the room "salon\nbis" would make three lines, which is why its row expects a backslash and
    // an n in the message.
    ASSERT_EQ(lines.size(), 2) << outcome.StandardError.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("korvanel-enregistreur : ")));
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(GetParam().Says))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Essayez « korvanel-enregistreur --help »."));
}

// The tail of this port, ttyUSB0, is expected again at the end of the MQTT identifier when no room
// is given, so changing it means changing the room test too.
const QString port = QStringLiteral("/dev/ttyUSB0");
const QString output = QStringLiteral("/tmp/salon.txt");

// The mandatory options come first and the case's own arguments after them. Rows about a missing
// port or log can't use it and spell out their lists.
QStringList with(QStringList more) {
    return QStringList{QStringLiteral("--port"), port, QStringLiteral("--sortie"), output} + more;
}

// Several rows sit just past a limit: 1e400 exceeds the largest double, about 1.8e308; port 70000
// exceeds 65535; a prefix of 70000 letters exceeds the 65535 bytes an MQTT string can hold; a room
// of 65 letters is one over 64; a low bound of 20 lies above a high one of 19,5. The two folder
// rows give no log either, yet expect the complaint about the port, so that check has to come
// before the one for a missing --sortie.
INSTANTIATE_TEST_SUITE_P(
    Recorder, BadCommandLineTest,
    testing::Values(
        BadLine{"UnknownOption", with({QStringLiteral("--vite")}), "option inconnue « --vite »"},
        BadLine{"UnknownShortOption", with({QStringLiteral("-z")}), "option inconnue « -z »"},
        BadLine{"MissingValue",
                {QStringLiteral("--sortie"), output, QStringLiteral("--port")},
                "l'option « --port » demande une valeur"},
        BadLine{"NoPort", {QStringLiteral("--sortie"), output}, "« --port » est obligatoire"},
        BadLine{"NoOutput", {QStringLiteral("--port"), port}, "« --sortie » est obligatoire"},
        BadLine{"PortIsAFolder",
                {QStringLiteral("--port"), QStringLiteral("/tmp")},
                "le port « /tmp » est un dossier"},
        BadLine{"BareNameOfAFolder",
                {QStringLiteral("--port"), QStringLiteral("pts")},
                "le port « pts » est un dossier"},
        BadLine{"PeriodZero", with({QStringLiteral("--periode"), QStringLiteral("0")}),
                "période non valide « 0 »"},
        BadLine{"PeriodBelowOne", with({QStringLiteral("--periode"), QStringLiteral("0,5")}),
                "période non valide"},
        BadLine{"PeriodNotANumber", with({QStringLiteral("--periode"), QStringLiteral("abc")}),
                "période non valide « abc »"},
        BadLine{"PeriodBeyondAReal", with({QStringLiteral("--periode"), QStringLiteral("1e400")}),
                "période non valide « 1e400 »"},
        BadLine{"PeriodNegative", with({QStringLiteral("--periode=-5")}), "période non valide"},
        BadLine{"PeriodEmpty", with({QStringLiteral("--periode=")}), "période non valide"},
        BadLine{"PeriodTwoSeparators", with({QStringLiteral("--periode"), QStringLiteral("1,5.2")}),
                "période non valide"},
        BadLine{"PeriodGivenTwice",
                with({QStringLiteral("-t"), QStringLiteral("5"), QStringLiteral("-t"),
                      QStringLiteral("6")}),
                "« --periode » est donnée deux fois"},
        BadLine{"FlagWithValue", with({QStringLiteral("--quotidien=oui")}),
                "ne prend pas de valeur"},
        BadLine{"StrayArgument", with({QStringLiteral("salon")}), "argument inattendu « salon »"},
        BadLine{"MetricsWithoutPort", with({QStringLiteral("--metriques"), QStringLiteral("hote")}),
                "adresse de métriques non valide"},
        BadLine{"MetricsPortTooHigh",
                with({QStringLiteral("--metriques"), QStringLiteral("127.0.0.1:70000")}),
                "adresse de métriques non valide"},
        BadLine{"AlertBoundWithoutMetrics", with({QStringLiteral("--alerte-haute=30")}),
                "« --alerte-haute » demande « --metriques »"},
        BadLine{"AlertBoundNotANumber",
                with({QStringLiteral("--metriques=9860"), QStringLiteral("--alerte-basse=froid")}),
                "borne d'alerte non valide « froid »"},
        BadLine{"AlertBoundsCrossed",
                with({QStringLiteral("--metriques=9860"), QStringLiteral("--alerte-basse=20"),
                      QStringLiteral("--alerte-haute=19,5")}),
                "bornes d'alerte inversées"},
        BadLine{"MqttIdWithALineEnd",
                with({QStringLiteral("--mqtt=hote"), QStringLiteral("--mqtt-identifiant=abc\n")}),
                "identifiant MQTT non valide"},
        BadLine{
            "MqttPrefixWildcard",
            with({QStringLiteral("--mqtt=hote"), QStringLiteral("--mqtt-prefixe-decouverte=#")}),
            "préfixe de découverte MQTT non valide"},
        BadLine{"MqttPrefixLevelWildcard",
                with({QStringLiteral("--mqtt=hote"),
                      QStringLiteral("--mqtt-prefixe-decouverte=ha/+/x")}),
                "préfixe de découverte MQTT non valide"},
        BadLine{"MqttPrefixEmpty",
                with({QStringLiteral("--mqtt=hote"), QStringLiteral("--mqtt-prefixe-decouverte=")}),
                "préfixe de découverte MQTT non valide"},
        BadLine{"MqttPrefixEmptyLevel",
                with({QStringLiteral("--mqtt=hote"),
                      QStringLiteral("--mqtt-prefixe-decouverte=ha//x")}),
                "préfixe de découverte MQTT non valide"},
        BadLine{"MqttPrefixTooLong",
                with({QStringLiteral("--mqtt=hote"),
                      QStringLiteral("--mqtt-prefixe-decouverte=") + QString(70000, u'a')}),
                "préfixe de découverte MQTT non valide"},
        BadLine{"MqttPasswordWithoutUser",
                with({QStringLiteral("--mqtt=hote"),
                      QStringLiteral("--mqtt-mot-de-passe-fichier=/etc/hostname")}),
                "« --mqtt-mot-de-passe-fichier » demande « --mqtt-utilisateur »"},
        BadLine{"RoomEmpty", with({QStringLiteral("--piece=")}), "nom de pièce non valide «  »"},
        BadLine{"RoomBlank", with({QStringLiteral("--piece"), QStringLiteral("  ")}),
                "nom de pièce non valide"},
        BadLine{"RoomWithASlash", with({QStringLiteral("--piece=salon/bis")}),
                "nom de pièce non valide « salon/bis »"},
        BadLine{"RoomWithALineEnd", with({QStringLiteral("--piece=salon\nbis")}),
                "nom de pièce non valide « salon\\nbis »"},
        BadLine{"RoomTooLong", with({QStringLiteral("--piece=") + QString(65, u'a')}),
                "de 1 à 64 caractères"},
        BadLine{"RegionUnknown", with({QStringLiteral("--regional=xx_YY")}),
                "réglages régionaux inconnus « xx_YY »"},
        BadLine{"RegionOfAnotherCountry", with({QStringLiteral("--regional=fr_XX")}),
                "réglages régionaux inconnus « fr_XX »"},
        BadLine{"ForgetWithoutBroker",
                {QStringLiteral("--piece=salon"), QStringLiteral("--mqtt-oublier")},
                "« --mqtt-oublier » demande « --mqtt »"},
        BadLine{"ForgetWithoutRoom",
                {QStringLiteral("--mqtt=hote"), QStringLiteral("--mqtt-oublier")},
                "« --mqtt-oublier » demande la pièce à oublier"}),
    [](const testing::TestParamInfo<BadLine>& info) { return std::string(info.param.Name); });

// A period as typed and the seconds it must give.
struct GoodPeriod {
    const char* Name;
    const char* Text;
    double Seconds;
};

class PeriodTest : public testing::TestWithParam<GoodPeriod> {};

// Either decimal separator is accepted whatever the locale of the machine running the test: "1.5"
// gives 1.5 and "2,25" gives 2.25. Mixing them, as in "1,5.2", is refused in the table above.
TEST_P(PeriodTest, IsReadWithAPointOrAComma) {
    const CommandLineOutcome outcome =
        parse(with({QStringLiteral("--periode"), QString::fromUtf8(GetParam().Text)}));
    // Fatal, since the next line reads through Options, which is empty after a refusal.
    ASSERT_TRUE(outcome.Options) << outcome.StandardError.toStdString();
    EXPECT_DOUBLE_EQ(outcome.Options->Period, GetParam().Seconds);
}

// One second is the shortest period tried here that passes, 0 and 0,5 being refused above. Blanks
// around the number are dropped, so " 90 " is 90, and a full day is 24 × 3600 = 86400.
INSTANTIATE_TEST_SUITE_P(
    Recorder, PeriodTest,
    testing::Values(GoodPeriod{"One", "1", 1.0}, GoodPeriod{"Point", "1.5", 1.5},
                    GoodPeriod{"Comma", "2,25", 2.25}, GoodPeriod{"Blanks", " 90 ", 90.0},
                    GoodPeriod{"ADay", "86400", 86400.0}),
    [](const testing::TestParamInfo<GoodPeriod>& info) { return std::string(info.param.Name); });

// One outcome is assigned again for each of four lines, so each group of checks concerns only the
// parse just above it.
TEST(RecorderOptionsTest, DefaultsAndEveryOption) {
    CommandLineOutcome outcome = parse(with({}));
    ASSERT_TRUE(outcome.Options);
    EXPECT_EQ(outcome.Options->Port, port);
    EXPECT_EQ(outcome.Options->Output, output);
    EXPECT_EQ(outcome.Options->Period, 60.0);
    EXPECT_FALSE(outcome.Options->Daily);
    EXPECT_TRUE(outcome.Options->Sync);
    // An empty host is what a line without --metriques leaves behind.
    EXPECT_TRUE(outcome.Options->MetricsHost.isEmpty());
    EXPECT_EQ(outcome.ExitCode, 0);

    // Short forms this time, with a port name that isn't a path: COM3 must come back as typed. The
    // flag --sans-sync is negative, so giving it turns Sync from its default of true to false.
    outcome = parse({QStringLiteral("-p"), QStringLiteral("COM3"), QStringLiteral("-o"), output,
                     QStringLiteral("-q"), QStringLiteral("--sans-sync"),
                     QStringLiteral("--metriques=9860")});
    ASSERT_TRUE(outcome.Options) << outcome.StandardError.toStdString();
    EXPECT_EQ(outcome.Options->Port, QStringLiteral("COM3"));
    EXPECT_TRUE(outcome.Options->Daily);
    EXPECT_FALSE(outcome.Options->Sync);
    // A number alone is taken as the port and the host is filled in. A name alone, such as "hote",
    // is refused in the table above.
    EXPECT_EQ(outcome.Options->MetricsHost, QStringLiteral("127.0.0.1")) << "loopback unless named";
    EXPECT_EQ(outcome.Options->MetricsPort, 9860);
    EXPECT_FALSE(outcome.Options->AlertLow);
    EXPECT_FALSE(outcome.Options->AlertHigh);

    // Both ways of giving a value, and both separators. The negative bound is joined with an
    // equals sign, so its dash can't be taken for the start of an option.
    outcome = parse(with({QStringLiteral("--metriques=9860"), QStringLiteral("--alerte-basse=-2,5"),
                          QStringLiteral("--alerte-haute"), QStringLiteral("26.5")}));
    ASSERT_TRUE(outcome.Options) << outcome.StandardError.toStdString();
    EXPECT_EQ(outcome.Options->AlertLow, -2.5);
    EXPECT_EQ(outcome.Options->AlertHigh, 26.5);

    // IPv6 where the metrics server can listen on it; else refused now, in French, rather than
    // by the server later.
    outcome = parse(with({QStringLiteral("--metriques"), QStringLiteral("[::1]:9861")}));
    // The brackets keep the colons of the address apart from the one before the port. They stay in
    // MetricsHost, so whoever uses it receives "[::1]" and not "::1".
    if (RecorderMetrics::ListensOnIpv6()) {
        ASSERT_TRUE(outcome.Options);
        EXPECT_EQ(outcome.Options->MetricsHost, QStringLiteral("[::1]"));
        EXPECT_EQ(outcome.Options->MetricsPort, 9861);
    } else {
        EXPECT_FALSE(outcome.Options);
        EXPECT_EQ(outcome.ExitCode, 2);
        EXPECT_EQ(outcome.StandardError,
                  QStringLiteral("korvanel-enregistreur : adresse de métriques IPv6 « [::1]:9861 » "
                                 "non prise en charge : le serveur des métriques de ce système "
                                 "n'écoute qu'en IPv4, par exemple 127.0.0.1:9860\n"
                                 "Essayez « korvanel-enregistreur --help ».\n"));
    }
}

// Neither line gives --sortie, and the first gives no port, though both are mandatory for a
// recording. With --diagnostic these absences must not be refused.
TEST(RecorderOptionsTest, TheDiagnosisNeedsNoLogAndNotEvenAPort) {
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--diagnostic")},
          QStringList{QStringLiteral("--diagnostic"), QStringLiteral("--port"), port}}) {
        const CommandLineOutcome outcome = parse(arguments);
        ASSERT_TRUE(outcome.Options) << outcome.StandardError.toStdString();
        EXPECT_TRUE(outcome.Options->Diagnostic);
    }
}

TEST(RecorderOptionsTest, TheRoomNamesTheDeviceTheIdentifierAndTheMetrics) {
    CommandLineOutcome outcome =
        parse(with({QStringLiteral("--piece=salle à manger"), QStringLiteral("--mqtt=hote")}));
    ASSERT_TRUE(outcome.Options) << outcome.StandardError.toStdString();
    EXPECT_EQ(outcome.Options->Room, QStringLiteral("salle à manger"));
    EXPECT_EQ(outcome.Options->Mqtt.Room, QStringLiteral("salle à manger"));
    // The identifier keeps only a plain form of the room: in "salle à manger" the blank, the
    // accented letter and the second blank together become one underscore. Only the ending is
    // compared, so what precedes the dash is free.
    EXPECT_TRUE(outcome.Options->Mqtt.ClientId.endsWith(QStringLiteral("-salle_manger")))
        << outcome.Options->Mqtt.ClientId.toStdString();
    // The room takes the place of the port in the identifier and isn't added to it.
    EXPECT_FALSE(outcome.Options->Mqtt.ClientId.contains(QStringLiteral("ttyUSB0")));

    // Without a room the port names the identifier, as before; an identifier given wins.
    outcome = parse(with({QStringLiteral("--mqtt=hote")}));
    ASSERT_TRUE(outcome.Options);
    EXPECT_TRUE(outcome.Options->Mqtt.ClientId.endsWith(QStringLiteral("-ttyUSB0")));
    outcome = parse(with({QStringLiteral("--piece=salon"), QStringLiteral("--mqtt=hote"),
                          QStringLiteral("--mqtt-identifiant=maison_salon")}));
    ASSERT_TRUE(outcome.Options);
    // Compared whole: an identifier given by the user gets no room or port appended.
    EXPECT_EQ(outcome.Options->Mqtt.ClientId, QStringLiteral("maison_salon"));
}

TEST(RecorderOptionsTest, TheRegionIsNamedOrTheSystemsWhenEmpty) {
    // What a service's file may hold: a name with or without its character set, or nothing.
    const struct {
        const char* Value;
        const char* Region; // nullptr: the system's
    } cases[] = {{"fr_FR", "fr_FR"}, {"fr_FR.UTF-8", "fr_FR"},
                 {"de-CH", "de_CH"}, {"en_US", "en_US"},
                 {"fr", "fr_FR"},    {"C", "C"},
                 {"", nullptr},      {" ", nullptr}};
    // The character set is dropped, a dash becomes an underscore, and a language alone gets its
    // usual country, so "fr" gives fr_FR. "C" is a region like the others, not a request for the
    // system's. Empty or blank text is accepted and leaves Regional unset, unlike an unknown name
    // such as xx_YY, which is refused.
    for (const auto& c : cases) {
        const CommandLineOutcome outcome =
            parse(with({QStringLiteral("--regional"), QString::fromUtf8(c.Value)}));
        ASSERT_TRUE(outcome.Options) << c.Value << outcome.StandardError.toStdString();
        if (c.Region) {
            // Checked first because the next line goes through Regional as well as Options.
            ASSERT_TRUE(outcome.Options->Regional) << c.Value;
            EXPECT_EQ(outcome.Options->Regional->name(), QString::fromUtf8(c.Region)) << c.Value;
        } else {
            EXPECT_FALSE(outcome.Options->Regional) << c.Value;
        }
    }
}

// Only a broker and a room are given. Each is required with --mqtt-oublier, as the last two rows
// of the refusal table show, while the port and the log are not.
TEST(RecorderOptionsTest, ForgettingARoomNeedsNeitherPortNorLog) {
    const CommandLineOutcome outcome =
        parse({QStringLiteral("--mqtt=127.0.0.1:1884"), QStringLiteral("--piece=chambre"),
               QStringLiteral("--mqtt-oublier")});
    ASSERT_TRUE(outcome.Options) << outcome.StandardError.toStdString();
    EXPECT_TRUE(outcome.Options->MqttForget);
    EXPECT_EQ(outcome.Options->Mqtt.Port, 1884);
    EXPECT_TRUE(outcome.Options->Mqtt.ClientId.endsWith(QStringLiteral("-chambre")));
}

// No options doesn't always mean failure: here nothing is left to run, yet the status is 0. A
// caller has to take the status from ExitCode and not from the absence of Options.
TEST(RecorderOptionsTest, HelpAndVersionPrintAndStopWithStatusZero) {
    for (const char* option : {"--help", "-h"}) {
        const CommandLineOutcome outcome = parse({QString::fromUtf8(option)});
        EXPECT_FALSE(outcome.Options);
        EXPECT_EQ(outcome.ExitCode, 0);
        // A sample of the help, not its full text: option names, plus the words on power cuts and
        // fdatasync that explain what syncing is for.
        for (const char* documented :
             {"--port", "--sortie", "--periode", "--quotidien", "--sans-sync", "--metriques",
              "--help", "--version", "coupure de courant", "fdatasync", "--piece", "--regional",
              "--mqtt-oublier"})
            EXPECT_TRUE(outcome.StandardOutput.contains(QString::fromUtf8(documented)))
                << documented;
    }
    const CommandLineOutcome version = parse({QStringLiteral("--version")});
    EXPECT_EQ(version.ExitCode, 0);
    // Only the major number is fixed, so a later 1.x passes and a 2.0 has to come back here.
    EXPECT_TRUE(version.StandardOutput.startsWith(QStringLiteral("korvanel-enregistreur 1.")));
}

} // namespace
