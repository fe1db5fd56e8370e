/*
 * Checks the MQTT publisher and the clearing of a room's topics against a mosquitto process, or
 * against a port where no broker answers. A test usually starts a broker, builds settings for its
 * port, starts a publisher and then waits on a probe, a separate subscriber, for what arrives.
 * Lines reported by a publisher started through the fixture collect in one list, which shows that
 * a failure is said once and not at each retry. The order matters throughout: a probe connected
 * before a message sees it live, one connected afterwards sees what the broker retained.
 */
#include "EventLoop.h"
#include "FreePort.h"
#include "MosquittoBroker.h"
#include "MqttForget.h"
#include "MqttProbe.h"
#include "MqttPublisher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

// Follows from the client id in settingsFor() and the default discovery prefix, which those
// settings leave alone. Change either and the waits on this topic time out.
const QByteArray temperatureConfig = "homeassistant/sensor/cave-ttyUSB0/temperature/config";

class MqttBrokerTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a machine without mosquitto fails
    // the tests and does not skip them. The derived fixtures inherit this, even the one that needs
    // no broker.
    void SetUp() override {
        ASSERT_FALSE(MosquittoBroker::Program().isEmpty())
            << "mosquitto is not installed (scripts/install-deps.sh installs it)";
    }

    // The delays are short so that a loss, a retry and a return fit in the few seconds a test
    // waits. The period of 1 s is also what makes the announced expiry 3 s.
    static MqttSettings settingsFor(quint16 port) {
        MqttSettings settings;
        settings.Host = QStringLiteral("127.0.0.1");
        settings.Port = port;
        settings.ClientId = QStringLiteral("cave-ttyUSB0");
        settings.PortName = QStringLiteral("/dev/ttyUSB0");
        settings.PeriodSeconds = 1;
        settings.Version = QStringLiteral("test");
        settings.RetryFirstMs = 250;
        // A return is said once the session has held this long.
        settings.StableSessionMs = 500;
        // HomeAssistantOnlineBringsTheConfigsAgain waits 800 ms to conclude that no config is
        // coming, twice the upper value here. Raise these and that wait has to grow too, or it
        // proves nothing.
        settings.RediscoveryFirstMs = 100;
        settings.RediscoveryLastMs = 400;
        return settings;
    }

    // The fixture owns the publisher and the reference lasts until publisher.reset() or another
    // call to start(), which destroys the previous one.
    MqttPublisher& start(const MqttSettings& settings) {
        publisher = std::make_unique<MqttPublisher>(settings);
        // Set before Start(), so that a line reported early in the first connection is not lost.
        publisher->Report = [this](const QString& line) { lines << line; };
        publisher->Start();
        return *publisher;
    }

    // Counts lines, not occurrences: a line that holds the text twice still counts once.
    qsizetype linesWith(const QString& text) const {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const QString& line) { return line.contains(text); });
    }

    // Held by pointer so that a test can stop the publisher midway with reset() and watch what the
    // broker says afterwards.
    std::unique_ptr<MqttPublisher> publisher;
    // Kept in the order reported. Tests look at the size as well as the text, to show that nothing
    // else was said.
    QStringList lines;
};

TEST_F(MqttBrokerTest, DiscoveryAndStateAreRetainedThenACleanStopSaysOffline) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    MqttPublisher& p = start(settingsFor(broker.Port()));
    // Nothing has waited for the connection yet, so the publisher has to keep these values and
    // send them once the broker accepts it.
    p.PublishTemperature(22.5);
    p.PublishLink(true);
    p.PublishThresholds(25, 18.5);
    {
        // This probe only marks the moment when the publisher is online. The next one must
        // subscribe after the values are published: a subscriber already there would get them
        // live, without the retained flag checked below.
        MqttProbe first(broker.Port());
        ASSERT_TRUE(first.WaitFor("korvanel/cave-ttyUSB0/disponibilite", "online"));
    }

    // A subscriber that comes later, as Home Assistant after a restart, finds all of it.
    MqttProbe later(broker.Port());
    ASSERT_TRUE(later.WaitFor("korvanel/cave-ttyUSB0/disponibilite", "online"));
    // The other topics are read below without any wait, so both of these waits have to succeed
    // first.
    ASSERT_TRUE(later.WaitForCount("homeassistant/sensor/cave-ttyUSB0/seuil_bas/config", 1));
    // Also fixes the text form of the values: 25 goes out as "25" with no decimals, 18.5 as
    // "18.5", and a link that is true as "online".
    const std::map<QByteArray, QByteArray> expected{
        {"korvanel/cave-ttyUSB0/temperature", "22.5"},
        {"korvanel/cave-ttyUSB0/liaison", "online"},
        {"korvanel/cave-ttyUSB0/seuil_haut", "25"},
        {"korvanel/cave-ttyUSB0/seuil_bas", "18.5"},
        {"korvanel/cave-ttyUSB0/disponibilite", "online"},
    };
    for (const auto& [topic, payload] : expected) {
        const MqttProbe::Seen seen = later.Get(topic);
        EXPECT_EQ(seen.Payload, payload) << topic.constData();
        EXPECT_TRUE(seen.FirstRetained) << topic.constData();
    }
    for (const char* config :
         {"sensor/cave-ttyUSB0/temperature", "binary_sensor/cave-ttyUSB0/liaison",
          "sensor/cave-ttyUSB0/seuil_haut", "sensor/cave-ttyUSB0/seuil_bas"})
        EXPECT_TRUE(later.Get(QByteArray("homeassistant/") + config + "/config").FirstRetained)
            << config;
    const QJsonObject temperature =
        QJsonDocument::fromJson(later.Get(temperatureConfig).Payload).object();
    EXPECT_EQ(temperature["device_class"].toString(), QStringLiteral("temperature"));
    // Three periods of 1 s.
    EXPECT_EQ(temperature["expire_after"].toInt(), 3);
    EXPECT_EQ(linesWith(QStringLiteral("MQTT : connecté au courtier 127.0.0.1:")), 1)
        << lines.join(u'\n').toStdString();

    // A value published while connected arrives; one the same as before is not sent again, and
    // no number is no message.
    p.PublishTemperature(std::nan(""));
    p.PublishTemperature(-0.75);
    EXPECT_TRUE(later.WaitFor("korvanel/cave-ttyUSB0/temperature", "-0.75"));
    p.PublishLink(true);
    p.PublishLink(false);
    EXPECT_TRUE(later.WaitFor("korvanel/cave-ttyUSB0/liaison", "offline"));
    // Two on each topic: "online" then "offline" here, "22.5" then "-0.75" below. Sending the
    // repeated true, or a message for the NaN, would make it three.
    EXPECT_EQ(later.Get("korvanel/cave-ttyUSB0/liaison").Count, 2);
    EXPECT_EQ(later.Get("korvanel/cave-ttyUSB0/temperature").Count, 2);

    QElapsedTimer stopping;
    stopping.start();
    // Destroying the publisher is the clean stop. After a normal MQTT disconnect the broker drops
    // the last will, so "offline" has to be published before the session closes.
    publisher.reset();
    std::printf("[ mesure ] arrêt du publieur connecté : %lld ms\n",
                static_cast<long long>(stopping.elapsed()));
    EXPECT_TRUE(later.WaitFor("korvanel/cave-ttyUSB0/disponibilite", "offline"));
}

// Two rooms on one broker; the one given up is cleared, the other is left as it was.
TEST_F(MqttBrokerTest, ForgettingARoomClearsAllItLeftAndNothingElse) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    // The client id sets the topics, as in korvanel/pi-salon/..., while the room gives the name
    // people read, "Korvanel salon". Two distinct ids keep the two publishers apart on the broker.
    const auto room = [&](const char* name) {
        MqttSettings settings = settingsFor(broker.Port());
        settings.Room = QString::fromUtf8(name);
        settings.ClientId = QStringLiteral("pi-") + settings.Room;
        return settings;
    };
    MqttProbe probe(broker.Port());
    ASSERT_TRUE(probe.WaitUntilSubscribed());
    {
        // Both publishers live in this block only: its end stops them cleanly, which the waits
        // after it rely on.
        MqttPublisher salon(room("salon"));
        MqttPublisher chambre(room("chambre"));
        for (MqttPublisher* p : {&salon, &chambre}) {
            p->Start();
            p->PublishTemperature(21.5);
            p->PublishLink(true);
            p->PublishThresholds(25, 18);
        }
        for (const char* id : {"pi-salon", "pi-chambre"})
            ASSERT_TRUE(probe.WaitFor(QByteArray("korvanel/") + id + "/seuil_bas", "18"));
        // Still running: nothing is cleared under a recorder that would publish again.
        const MqttForgetOutcome refused = ForgetMqttRoom(room("salon"));
        EXPECT_FALSE(refused.Done);
        EXPECT_TRUE(refused.Error.contains(QStringLiteral("encore en ligne")))
            << refused.Error.toStdString();
        EXPECT_TRUE(refused.Cleared.isEmpty());
    }
    // A room still online is refused, as just checked, so the clear-up has to wait until the
    // broker has passed on both "offline" messages.
    for (const char* id : {"pi-salon", "pi-chambre"})
        ASSERT_TRUE(probe.WaitFor(QByteArray("korvanel/") + id + "/disponibilite", "offline"));

    const MqttForgetOutcome forgotten = ForgetMqttRoom(room("salon"));
    ASSERT_TRUE(forgotten.Done) << forgotten.Error.toStdString();
    // Four configs, four values and the availability: nine topics for a room.
    QStringList expected{QStringLiteral("homeassistant/sensor/pi-salon/temperature/config"),
                         QStringLiteral("homeassistant/binary_sensor/pi-salon/liaison/config"),
                         QStringLiteral("homeassistant/sensor/pi-salon/seuil_haut/config"),
                         QStringLiteral("homeassistant/sensor/pi-salon/seuil_bas/config"),
                         QStringLiteral("korvanel/pi-salon/temperature"),
                         QStringLiteral("korvanel/pi-salon/liaison"),
                         QStringLiteral("korvanel/pi-salon/seuil_haut"),
                         QStringLiteral("korvanel/pi-salon/seuil_bas"),
                         QStringLiteral("korvanel/pi-salon/disponibilite")};
    QStringList cleared = forgotten.Cleared;
    // Checked before the sort below, which loses the order. The availability is what tells that a
    // room is running, so it is the last trace to go.
    EXPECT_EQ(cleared.constLast(), QStringLiteral("korvanel/pi-salon/disponibilite"))
        << "the availability goes last";
    // Only the last place is fixed; the order of the other eight is left free.
    cleared.sort();
    expected.sort();
    EXPECT_EQ(cleared, expected);
    // Ten lines for nine topics: the extra one closes the report and names the room.
    EXPECT_EQ(forgotten.Lines.size(), 10);
    EXPECT_TRUE(forgotten.Lines.constLast().contains(QStringLiteral("« Korvanel salon »")))
        << forgotten.Lines.constLast().toStdString();

    // Asked again, the broker holds nothing of the room: the clear-up reads what is retained.
    const MqttForgetOutcome again = ForgetMqttRoom(room("salon"));
    ASSERT_TRUE(again.Done) << again.Error.toStdString();
    EXPECT_TRUE(again.Cleared.isEmpty());
    EXPECT_TRUE(again.Lines.join(u' ').contains(QStringLiteral("rien à effacer")));

    // The other room is as it was, for a subscriber that comes now.
    MqttProbe later(broker.Port());
    ASSERT_TRUE(later.WaitFor("korvanel/pi-chambre/disponibilite", "offline"));
    for (const char* topic : {"korvanel/pi-chambre/temperature", "korvanel/pi-chambre/liaison",
                              "korvanel/pi-chambre/seuil_haut", "korvanel/pi-chambre/seuil_bas",
                              "homeassistant/sensor/pi-chambre/temperature/config",
                              "homeassistant/binary_sensor/pi-chambre/liaison/config"})
        EXPECT_TRUE(later.WaitForCount(topic, 1)) << topic;
    EXPECT_EQ(later.Get("korvanel/pi-chambre/temperature").Payload, "21.5");
    // A retained message is cleared by an empty one on its topic, after which a new subscriber
    // gets nothing there. Any pi-salon topic seen by this probe would be one left behind.
    for (const auto& [topic, seen] : later.All())
        EXPECT_FALSE(topic.contains("pi-salon")) << topic.constData();
}

TEST_F(MqttBrokerTest, ForgettingOnABrokerThatOnlyLetsReadSaysSoAtOnce) {
    MosquittoBroker broker;
    QFile acl(broker.FilePath(QStringLiteral("acl")));
    ASSERT_TRUE(acl.open(QIODevice::WriteOnly));
    // Clients without a user name may subscribe to everything and publish nothing, so the retained
    // messages can be read but not cleared.
    acl.write("topic read #\n");
    // Closing writes the buffered text out. It must come before Start(), since mosquitto reads the
    // file when it starts.
    acl.close();
    broker.ExtraConfig = QStringLiteral("acl_file %1\n").arg(acl.fileName());
    ASSERT_TRUE(broker.Start());
    MqttSettings settings = settingsFor(broker.Port());
    settings.ClientId = QStringLiteral("pi-salon");
    const MqttForgetOutcome outcome = ForgetMqttRoom(settings);
    EXPECT_FALSE(outcome.Done);
    EXPECT_TRUE(outcome.Error.contains(QStringLiteral("le courtier refuse de publier")))
        << outcome.Error.toStdString();
    EXPECT_TRUE(outcome.Error.endsWith(QStringLiteral("rien n'a été effacé.")));
}

TEST_F(MqttBrokerTest, ForgettingWithoutABrokerSaysSoAndClearsNothing) {
    MqttSettings settings = settingsFor(FreeLoopbackPort());
    settings.ClientId = QStringLiteral("pi-salon");
    const MqttForgetOutcome outcome = ForgetMqttRoom(settings, 3000);
    EXPECT_FALSE(outcome.Done);
    EXPECT_TRUE(outcome.Error.startsWith(QStringLiteral("courtier 127.0.0.1:")))
        << outcome.Error.toStdString();
    // The failure is told in Error alone; Lines stays empty when nothing was cleared.
    EXPECT_TRUE(outcome.Lines.isEmpty());
}

TEST_F(MqttBrokerTest, LastWillSaysOfflineWhenThePublisherIsKilled) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    MqttProbe probe(broker.Port());
    ASSERT_TRUE(probe.WaitUntilSubscribed());
    // A separate process, because the publisher must die without running its destructor, which
    // would send "offline" itself. Here the broker has to do it, on seeing the connection close
    // without a disconnect.
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(KORVANEL_MQTT_PROGRAM),
                  {QString::number(broker.Port()), QStringLiteral("cave-ttyUSB0")});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(probe.WaitFor("korvanel/cave-ttyUSB0/disponibilite", "online"));
    // The reading must have reached the broker before the kill, as the end of the test expects to
    // find it retained.
    ASSERT_TRUE(probe.WaitFor("korvanel/cave-ttyUSB0/temperature", "22.5"));

    program.kill(); // SIGKILL: nothing of the program runs again
    program.waitForFinished();
    EXPECT_TRUE(probe.WaitFor("korvanel/cave-ttyUSB0/disponibilite", "offline"));
    // A new subscriber shows that the will itself is retained. If it were not, the broker would
    // still hand out the earlier "online" to anyone who connects later.
    MqttProbe later(broker.Port());
    ASSERT_TRUE(later.WaitFor("korvanel/cave-ttyUSB0/disponibilite", "offline"));
    EXPECT_TRUE(later.Get("korvanel/cave-ttyUSB0/disponibilite").FirstRetained);
    // The last reading stays, for whoever wants to know what it was.
    EXPECT_EQ(later.Get("korvanel/cave-ttyUSB0/temperature").Payload, QByteArray("22.5"));
}

TEST_F(MqttBrokerTest, BrokerRestartedMidRunGetsTheLastKnownState) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    // Kept because the second broker must listen on the same port: the publisher's settings do not
    // change while it runs.
    const quint16 port = broker.Port();
    MqttPublisher& p = start(settingsFor(port));
    p.PublishLink(true);
    p.PublishThresholds(25, 18);
    p.PublishTemperature(22.5);
    {
        MqttProbe probe(port);
        ASSERT_TRUE(probe.WaitFor("korvanel/cave-ttyUSB0/temperature", "22.5"));
    }
    broker.Stop();
    // The loss must be noticed before the next values are given, so that they fall in the time
    // without a broker. 22.75 may then be dropped, while 23.25 has to arrive.
    ASSERT_TRUE(RunEventLoopUntil([&] { return !p.Connected(); }, 5000));
    // Ticks go on while the broker is away; only the last value matters when it is back.
    p.PublishTemperature(22.75);
    p.PublishTemperature(23.25);
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return linesWith(QStringLiteral("connexion perdue")) == 1; }, 5000));

    MosquittoBroker again(port);
    ASSERT_TRUE(again.Start());
    MqttProbe probe(port);
    // A longer wait than elsewhere, since the publisher comes back only at one of its retries.
    EXPECT_TRUE(probe.WaitFor("korvanel/cave-ttyUSB0/temperature", "23.25", 10000));
    EXPECT_TRUE(probe.WaitFor("korvanel/cave-ttyUSB0/seuil_haut", "25"));
    EXPECT_TRUE(probe.WaitFor("korvanel/cave-ttyUSB0/liaison", "online"));
    EXPECT_TRUE(probe.WaitFor("korvanel/cave-ttyUSB0/disponibilite", "online"));
    EXPECT_TRUE(probe.WaitForCount(temperatureConfig, 1));
    // Said only after the session has held for StableSessionMs, 500 ms here, so it can come later
    // than the messages above and needs its own wait.
    EXPECT_TRUE(
        RunEventLoopUntil([&] { return linesWith(QStringLiteral("connexion rétablie")) == 1; }));
    EXPECT_EQ(linesWith(QStringLiteral("connexion perdue avec le courtier 127.0.0.1:")), 1)
        << lines.join(u'\n').toStdString();
    // The loss has already been said, so attempts that fail while the broker is away add no line
    // of their own.
    EXPECT_EQ(linesWith(QStringLiteral("injoignable")), 0) << lines.join(u'\n').toStdString();
}

TEST_F(MqttBrokerTest, HomeAssistantOnlineBringsTheConfigsAgain) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    MqttProbe probe(broker.Port());
    ASSERT_TRUE(probe.WaitUntilSubscribed());
    MqttPublisher& p = start(settingsFor(broker.Port()));
    p.PublishTemperature(22.5);
    ASSERT_TRUE(probe.WaitFor("korvanel/cave-ttyUSB0/disponibilite", "online"));
    // The starting count: one config from the first connection. The checks below compare with it.
    ASSERT_EQ(probe.Get(temperatureConfig).Count, 1);

    // Only "online" asks: Home Assistant going away changes nothing.
    probe.Publish("homeassistant/status", "offline");
    RunEventLoop(800);
    EXPECT_EQ(probe.Get(temperatureConfig).Count, 1);

    probe.Publish("homeassistant/status", "online");
    EXPECT_TRUE(probe.WaitForCount(temperatureConfig, 2));
    EXPECT_TRUE(probe.WaitForCount("homeassistant/binary_sensor/cave-ttyUSB0/liaison/config", 2));
    // The temperature has not changed, yet it is sent again: the rule that skips a repeated value
    // does not hold for this request.
    EXPECT_TRUE(probe.WaitForCount("korvanel/cave-ttyUSB0/temperature", 2));
    EXPECT_EQ(probe.Get("korvanel/cave-ttyUSB0/temperature").Payload, QByteArray("22.5"));
}

// A broker that takes the connection and never answers, as a stuck one does.
class SilentListener {
public:
    // The kernel completes TCP connections for a listening socket by itself, up to the backlog.
    // With accept() never called, a client connects and then waits in vain for an MQTT reply.
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port asked for is 0 and the system picks a free one; getsockname() then
        // tells which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 8);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd); }
    // Not copyable, since two objects with one descriptor would close it twice.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int fd = -1;
    quint16 port = 0;
};

// Said is a piece of the one line the publisher must report in that case.
struct UnreachableCase {
    const char* Name;
    bool Silent; // a listener that never answers, instead of nothing listening
    const char* Said;
};

// Found by GoogleTest when it prints a parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const UnreachableCase& c, std::ostream* os) {
    *os << c.Name;
}

class MqttUnreachableTest : public MqttBrokerTest,
                            public testing::WithParamInterface<UnreachableCase> {};

TEST_P(MqttUnreachableTest, CallerKeepsItsPaceAndHearsItOnce) {
    SilentListener silent;
    // The listener exists in both cases but its port is used only in the silent one.
    MqttSettings settings = settingsFor(GetParam().Silent ? silent.port : FreeLoopbackPort());
    // Well under the 5 s waited below for the first line, which a silent broker brings only once
    // this time is up.
    settings.ConnectTimeoutMs = 1000;
    MqttPublisher& p = start(settings);

    // The recorder's side: a 10 ms timer that publishes at each turn, until the failure is said
    // and a second more.
    int turns = 0;
    qint64 slowestNs = 0;
    qint64 totalNs = 0;
    QTimer turn;
    turn.setTimerType(Qt::PreciseTimer);
    // Only the three calls are timed, not the wait between turns. The values change at each turn
    // so that none is skipped as a repeat: turn 8 gives 21 degrees, a link that is up and a low
    // threshold of 20.
    QObject::connect(&turn, &QTimer::timeout, [&] {
        QElapsedTimer call;
        call.start();
        p.PublishTemperature(20 + turns % 7);
        p.PublishLink(turns % 2 == 0);
        p.PublishThresholds(25, 18 + turns % 3);
        const qint64 took = call.nsecsElapsed();
        slowestNs = std::max(slowestNs, took);
        totalNs += took;
        ++turns;
    });
    QElapsedTimer running;
    running.start();
    turn.start(10);
    EXPECT_TRUE(RunEventLoopUntil([&] { return !lines.isEmpty(); }, 5000));
    RunEventLoop(1000);
    turn.stop();
    // A 10 ms timer gives at most about 100 turns a second and the check below asks for more than
    // 50: over 2.0 s, at least 101.
    const double seconds = static_cast<double>(running.elapsed()) / 1000.0;
    std::printf("[ mesure ] %s : %d tours de 10 ms en %.1f s, trois appels par tour : "
                "%.1f µs en moyenne, %.1f µs au plus\n",
                GetParam().Name, turns, seconds, turns ? totalNs / 1000.0 / turns : 0.0,
                slowestNs / 1000.0);
    // The caller's pace: at least half of its turns, whatever the broker does.
    EXPECT_GT(turns, static_cast<int>(seconds * 50));
    EXPECT_FALSE(p.Connected());
    EXPECT_EQ(linesWith(QString::fromUtf8(GetParam().Said)), 1) << lines.join(u'\n').toStdString();
    // No second line of any kind, though a further second has passed since the first.
    EXPECT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();

    QElapsedTimer stopping;
    stopping.start();
    publisher.reset();
    std::printf("[ mesure ] %s : arrêt du publieur en %lld ms\n", GetParam().Name,
                static_cast<long long>(stopping.elapsed()));
}

// The last argument names each case, as in
// Brokers/MqttUnreachableTest.CallerKeepsItsPaceAndHearsItOnce/NothingListens. GoogleTest needs
// these names unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Brokers, MqttUnreachableTest,
    testing::Values(UnreachableCase{"NothingListens", false, "connexion refusée"},
                    UnreachableCase{"ListenerNeverAnswers", true, "aucune réponse du courtier"}),
    [](const testing::TestParamInfo<UnreachableCase>& info) { return info.param.Name; });

class MqttPasswordTest : public MqttBrokerTest {
protected:
    // The path is the same at each call and the old content is cut, so a second call changes the
    // password under a running publisher. The file is closed, and so written out, on return.
    QString passwordFile(const QByteArray& content) {
        const QString path = folder.filePath(QStringLiteral("mqtt-mot-de-passe"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    QTemporaryDir folder;
    const QString user = QStringLiteral("korvanel");
    // The accent, spaces, colon and quotes check that the text survives both the file and the
    // protocol. The word "secret" is what the refusal test looks for in the reported lines.
    const QString password = QStringLiteral("Cave à vin: 7 « secret »");
};

TEST_F(MqttPasswordTest, BrokerWithPasswordsTakesThePasswordFromItsFile) {
    MosquittoBroker broker(0, user, password);
    ASSERT_TRUE(broker.Start());
    MqttSettings settings = settingsFor(broker.Port());
    settings.User = user;
    // The line end is not part of the password: the broker would refuse the connection if it were
    // sent along.
    settings.PasswordFile = passwordFile(password.toUtf8() + '\n');
    start(settings).PublishTemperature(22.5);
    MqttProbe probe(broker.Port(), {QStringLiteral("#")}, user, password);
    EXPECT_TRUE(probe.WaitFor("korvanel/cave-ttyUSB0/temperature", "22.5"));
    EXPECT_TRUE(probe.WaitFor("korvanel/cave-ttyUSB0/disponibilite", "online"));
}

TEST_F(MqttPasswordTest, RefusalIsSaidOnceWithoutThePassword) {
    MosquittoBroker broker(0, user, password);
    ASSERT_TRUE(broker.Start());
    MqttSettings settings = settingsFor(broker.Port());
    settings.User = user;
    settings.PasswordFile = passwordFile("pas le bon mot de passe\n");
    MqttPublisher& p = start(settings);
    ASSERT_TRUE(RunEventLoopUntil([&] { return !lines.isEmpty(); }, 5000));
    RunEventLoop(2000); // several more refused attempts
    EXPECT_FALSE(p.Connected());
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("refuse la connexion"))) << lines[0].toStdString();
    // A piece of the wrong password, which must not be quoted in the refusal either.
    EXPECT_FALSE(lines[0].contains(QStringLiteral("bon mot"))) << lines[0].toStdString();

    // The right password put in the file is read at the next attempt.
    passwordFile(password.toUtf8());
    EXPECT_TRUE(RunEventLoopUntil([&] { return p.Connected(); }, 10000));
    EXPECT_TRUE(
        RunEventLoopUntil([&] { return linesWith(QStringLiteral("connexion rétablie")) == 1; }));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}

} // namespace
