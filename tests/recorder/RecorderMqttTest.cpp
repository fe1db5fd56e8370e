// The recorder as the user runs it, publishing to Debian's mosquitto on the loopback.
#include "FreePort.h"
#include "LogText.h"
#include "MetricsPage.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"
#include "ProgramProcesses.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QByteArray password = "s3cret-de-la-cave";

class RecorderMqttTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(MosquittoBroker::Program().isEmpty()) << "mosquitto is not installed";
        board = StartBoard(link);
        QFile file(passwordFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(password + '\n');
    }
    std::unique_ptr<ProgramProcess> startRecorder(quint16 brokerPort) {
        return StartRecorder({QStringLiteral("--port"), link, QStringLiteral("--sortie"), log,
                              QStringLiteral("--periode"), QStringLiteral("1"),
                              QStringLiteral("--mqtt"),
                              QStringLiteral("127.0.0.1:%1").arg(brokerPort),
                              QStringLiteral("--mqtt-identifiant"), QStringLiteral("cave"),
                              QStringLiteral("--mqtt-utilisateur"), QStringLiteral("korvanel"),
                              QStringLiteral("--mqtt-mot-de-passe-fichier"), passwordFile});
    }
    // The records' times of day, in order.
    QList<QTime> recordTimes() const {
        QList<QTime> times;
        for (const QByteArray& line : FileBytes(log).mid(LogHeader().size()).split('\n'))
            if (const QList<QByteArray> fields = line.split('\t'); fields.size() == 3)
                times << QTime::fromString(QString::fromLatin1(fields[1]),
                                           QStringLiteral("HH:mm:ss"));
        return times;
    }

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board"));
    const QString log = dir.filePath(QStringLiteral("cave.txt"));
    const QString passwordFile = dir.filePath(QStringLiteral("mot-de-passe"));
    std::unique_ptr<ProgramProcess> board;
};

TEST_F(RecorderMqttTest, HomeAssistantFindsTheBoardAndHearsWhenTheRecorderDies) {
    MosquittoBroker broker(0, QStringLiteral("korvanel"), QString::fromLatin1(password));
    ASSERT_TRUE(broker.Start());
    const auto recorder = startRecorder(broker.Port());
    MqttProbe probe(broker.Port(), {QStringLiteral("#")}, QStringLiteral("korvanel"),
                    QString::fromLatin1(password));

    const QByteArray config = "homeassistant/sensor/cave/temperature/config";
    ASSERT_TRUE(probe.WaitForCount(config, 1, 10000)) << recorder->Errors.toStdString();
    const QJsonObject sensor = QJsonDocument::fromJson(probe.Get(config).Payload).object();
    EXPECT_EQ(sensor[QStringLiteral("device_class")].toString(), QStringLiteral("temperature"));
    EXPECT_EQ(sensor[QStringLiteral("state_class")].toString(), QStringLiteral("measurement"));
    EXPECT_EQ(sensor[QStringLiteral("unit_of_measurement")].toString(), QStringLiteral("°C"));
    EXPECT_EQ(sensor[QStringLiteral("suggested_display_precision")].toInt(), 1);
    EXPECT_EQ(sensor[QStringLiteral("expire_after")].toInt(), 3);
    EXPECT_FALSE(sensor[QStringLiteral("unique_id")].toString().isEmpty());
    EXPECT_TRUE(sensor[QStringLiteral("device")].isObject());
    EXPECT_TRUE(probe.WaitForCount("homeassistant/binary_sensor/cave/liaison/config", 1));
    EXPECT_TRUE(probe.WaitFor("korvanel/cave/temperature", "22.5"));
    EXPECT_TRUE(probe.WaitFor("korvanel/cave/liaison", "online"));
    EXPECT_TRUE(probe.WaitFor("korvanel/cave/seuil_haut", "15"));
    EXPECT_TRUE(probe.WaitFor("korvanel/cave/seuil_bas", "10"));
    EXPECT_TRUE(probe.WaitFor("korvanel/cave/disponibilite", "online"));

    // Home Assistant restarted: it says so, and gets the configs again.
    const int configs = probe.Get(config).Count;
    probe.Publish("homeassistant/status", "online");
    EXPECT_TRUE(probe.WaitForCount(config, configs + 1, 8000));

    // Kept by the broker for whoever subscribes later.
    MqttProbe later(broker.Port(), {QStringLiteral("#")}, QStringLiteral("korvanel"),
                    QString::fromLatin1(password));
    ASSERT_TRUE(later.WaitForCount(config, 1));
    EXPECT_TRUE(later.Get(config).FirstRetained);
    EXPECT_TRUE(later.WaitFor("korvanel/cave/temperature", "22.5"));
    EXPECT_TRUE(later.Get("korvanel/cave/temperature").FirstRetained);

    // The password is nowhere to be seen.
    const QByteArray commandLine =
        FileBytes(QStringLiteral("/proc/%1/cmdline").arg(recorder->Pid()));
    ASSERT_FALSE(commandLine.isEmpty());
    EXPECT_FALSE(commandLine.contains(password));
    EXPECT_FALSE(recorder->Errors.contains(password));

    ::kill(static_cast<pid_t>(recorder->Pid()), SIGKILL);
    EXPECT_TRUE(probe.WaitFor("korvanel/cave/disponibilite", "offline", 60000))
        << "the broker's last will";
}

TEST_F(RecorderMqttTest, ABrokerThatComesLateGetsEverythingAndTheRecordingNeverWaits) {
    MosquittoBroker broker(0, QStringLiteral("korvanel"), QString::fromLatin1(password));
    const auto recorder = startRecorder(broker.Port());
    // Told once the broker is missing, and recording meanwhile.
    ASSERT_TRUE(recorder->WaitForErrors("injoignable", 10000)) << recorder->Errors.toStdString();
    ASSERT_TRUE(RunEventLoopUntil([&] { return recordTimes().size() >= 3; }, 10000));
    ASSERT_TRUE(broker.Start());
    QElapsedTimer sinceBroker;
    sinceBroker.start();
    MqttProbe probe(broker.Port(), {QStringLiteral("#")}, QStringLiteral("korvanel"),
                    QString::fromLatin1(password));
    // The back-off's longest wait, and the time to publish.
    ASSERT_TRUE(probe.WaitFor("korvanel/cave/temperature", "22.5", 15000))
        << recorder->Errors.toStdString();
    EXPECT_TRUE(probe.WaitForCount("homeassistant/sensor/cave/temperature/config", 1, 10000));
    std::printf("discovery and state %lld ms after the broker started\n",
                static_cast<long long>(sinceBroker.elapsed()));

    // The broker goes away for a few ticks, then comes back: the file has every tick meanwhile.
    broker.Stop();
    const qsizetype beforeBack = recordTimes().size();
    ASSERT_TRUE(RunEventLoopUntil([&] { return recordTimes().size() >= beforeBack + 3; }, 10000));
    ASSERT_TRUE(broker.Start());
    probe.Forget();
    EXPECT_TRUE(probe.WaitFor("korvanel/cave/disponibilite", "online", 15000));
    const QList<QTime> times = recordTimes();
    int longestGap = 0;
    for (qsizetype k = 1; k < times.size(); ++k)
        longestGap = std::max(longestGap, times[k - 1].secsTo(times[k]));
    // A tick may fall either side of a second's edge, never further.
    EXPECT_LE(longestGap, 2) << FileBytes(log).toStdString();
    EXPECT_GE(times.size(), times.first().secsTo(times.last()) - 1) << "one record a tick";
}

// Seconds two recorders of one identifier run side by side: a short run by default, two minutes
// in the long one.
int duplicateSeconds() {
    const int asked = qEnvironmentVariableIntValue("KORVANEL_DUPLICATE_SECONDS");
    return asked > 0 ? asked : 5;
}

std::unique_ptr<ProgramProcess> startAnonymous(const QString& link, const QString& log,
                                               quint16 brokerPort) {
    return StartRecorder({QStringLiteral("--port"), link, QStringLiteral("--sortie"), log,
                          QStringLiteral("--periode"), QStringLiteral("1"),
                          QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(brokerPort),
                          QStringLiteral("--mqtt-identifiant"), QStringLiteral("cave")});
}

// Two Raspberry Pis with the factory host name: one default identifier on one broker. The broker
// gives the identifier to the newer connection each time; each recorder says so, then settles.
TEST_F(RecorderMqttTest, TwoRecordersOfOneIdentifierSayItAndSettle) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    const QString otherLink = dir.filePath(QStringLiteral("board2"));
    const auto otherBoard = StartBoard(otherLink);
    const auto first = startAnonymous(link, log, broker.Port());
    ASSERT_TRUE(first->WaitForErrors("MQTT : connecté", 10000)) << first->Errors.toStdString();
    const auto second =
        startAnonymous(otherLink, dir.filePath(QStringLiteral("grenier.txt")), broker.Port());
    QElapsedTimer since;
    since.start();
    const QByteArray said = "un autre client utilise probablement le même identifiant « cave »";
    for (const auto* recorder : {first.get(), second.get()})
        EXPECT_TRUE(RunEventLoopUntil([&] { return recorder->Errors.contains(said); },
                                      60000 - static_cast<int>(since.elapsed())))
            << recorder->Errors.toStdString();
    std::printf("both said the duplicate %lld ms after the second started\n",
                static_cast<long long>(since.elapsed()));
    RunEventLoop(std::max<int>(0, duplicateSeconds() * 1000 - static_cast<int>(since.elapsed())));
    const qsizetype lines = first->Errors.count('\n') + second->Errors.count('\n');
    std::printf("%lld lines in %lld s from the two recorders\n", static_cast<long long>(lines),
                static_cast<long long>(since.elapsed() / 1000));
    EXPECT_LE(lines, 20) << first->Errors.toStdString() << second->Errors.toStdString();
    EXPECT_EQ(first->Errors.count(said), 1) << "once per episode";
}

// Home Assistant's status topic holds a 50 MB retained message: the broker keeps it, since the
// recorder takes no packet that large.
TEST_F(RecorderMqttTest, AHugeRetainedStatusCostsNoMemory) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    constexpr qsizetype messageBytes = 50 * 1024 * 1024;
    const QString big = dir.filePath(QStringLiteral("statut"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(messageBytes, 'x')), messageBytes);
    }
    ASSERT_EQ(QProcess::execute(QStringLiteral("mosquitto_pub"),
                                {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                 QStringLiteral("-p"), QString::number(broker.Port()),
                                 QStringLiteral("-t"), QStringLiteral("homeassistant/status"),
                                 QStringLiteral("-r"), QStringLiteral("-f"), big}),
              0);
    const auto recorder = startAnonymous(link, log, broker.Port());
    MqttProbe probe(broker.Port(), {QStringLiteral("korvanel/#")});
    ASSERT_TRUE(probe.WaitFor("korvanel/cave/temperature", "22.5", 15000))
        << recorder->Errors.toStdString();
    // The broker offered the retained status at the subscription, before the first value.
    RunEventLoop(1000);
    // The peak: a message taken in and freed at once would leave no trace in the present size.
    const QByteArray status = FileBytes(QStringLiteral("/proc/%1/status").arg(recorder->Pid()));
    const qsizetype at = status.indexOf("VmHWM:");
    ASSERT_GE(at, 0);
    const long peakKb =
        status.mid(at + 6, status.indexOf('\n', at) - at - 6).trimmed().split(' ')[0].toLong();
    std::printf("resident memory at its peak with a %lld MB retained status: %.1f MB\n",
                static_cast<long long>(messageBytes >> 20), peakKb / 1024.0);
    ASSERT_GT(peakKb, 0);
    EXPECT_LT(peakKb * 1024, messageBytes) << "the message never came into the recorder";
    EXPECT_TRUE(recorder->Running());
    EXPECT_FALSE(recorder->Errors.contains("perdue")) << recorder->Errors.toStdString();
}

} // namespace

namespace {

// Grafana and Home Assistant show one number for one tick: the tick's mean, which the log
// records. A board whose reading moves every 300 ms makes the mean of a 3 s tick differ from
// its last reading.
TEST_F(RecorderMqttTest, PrometheusAndMqttCarryTheSameMeanForEveryTick) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    const QString driftLink = dir.filePath(QStringLiteral("drifting"));
    const auto drifting = std::make_unique<ProgramProcess>(
        QStringLiteral(KORVANEL_SIMULATOR_EXE),
        QStringList{QStringLiteral("--link"), driftLink, QStringLiteral("--drift-interval"),
                    QStringLiteral("300"), QStringLiteral("--seed"), QStringLiteral("7")});
    drifting->WaitForOutput("Linked as");
    const quint16 metricsPort = FreeLoopbackPort();
    const auto recorder = StartRecorder(
        {QStringLiteral("--port"), driftLink, QStringLiteral("--sortie"), log,
         QStringLiteral("--periode"), QStringLiteral("3"), QStringLiteral("--mqtt"),
         QStringLiteral("127.0.0.1:%1").arg(broker.Port()), QStringLiteral("--mqtt-identifiant"),
         QStringLiteral("cave"), QStringLiteral("--metriques"),
         QStringLiteral("127.0.0.1:%1").arg(metricsPort)});
    MqttProbe probe(broker.Port(), {QStringLiteral("korvanel/cave/temperature")});

    // Every value each side showed, in order, without repeats.
    std::vector<double> published, scraped, lastReadings;
    int seenMessages = 0;
    const auto addNew = [](std::vector<double>& values, double v) {
        if (!std::isnan(v) && (values.empty() || values.back() != v))
            values.push_back(v);
    };
    // Both sides sampled every 50 ms until six ticks were published.
    RunEventLoopUntil(
        [&] {
            const MqttProbe::Seen seen = probe.Get("korvanel/cave/temperature");
            if (seen.Count > seenMessages) {
                seenMessages = seen.Count;
                addNew(published, seen.Payload.toDouble());
            }
            // Before the server listens, or before the first tick, there is nothing to compare.
            const QByteArray page = PageBody(Scrape(metricsPort));
            if (page.contains("\nkorvanel_temperature_celsius")) {
                addNew(scraped, SampleValue(page, "korvanel_temperature_celsius"));
                addNew(lastReadings, SampleValue(page, "korvanel_last_reading_celsius"));
            }
            return published.size() >= 6;
        },
        40000, 50);
    ASSERT_GE(published.size(), 6u) << recorder->Errors.toStdString();
    // The metric may show the newest tick before its message arrives; every tick's message
    // matches the metric of that tick.
    for (const double mean : published)
        EXPECT_TRUE(std::any_of(scraped.begin(), scraped.end(),
                                [&](double v) { return std::abs(v - mean) < 0.005; }))
            << "published " << mean << " was never the metric";
    for (std::size_t k = 0; k + 1 < scraped.size(); ++k)
        EXPECT_TRUE(std::any_of(published.begin(), published.end(),
                                [&](double v) { return std::abs(v - scraped[k]) < 0.005; }))
            << "metric " << scraped[k] << " was never published";
    // The check could tell a last reading from a mean.
    EXPECT_TRUE(std::any_of(published.begin(), published.end(), [&](double mean) {
        return std::none_of(lastReadings.begin(), lastReadings.end(),
                            [&](double r) { return std::abs(r - mean) < 0.005; });
    })) << "no tick's mean differed from every single reading";
    ::kill(static_cast<pid_t>(recorder->Pid()), SIGTERM);
    EXPECT_TRUE(recorder->Finish());
}

} // namespace
