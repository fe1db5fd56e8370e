// The recorder as the user runs it, publishing to Debian's mosquitto on the loopback.
#include "LogText.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"
#include "ProgramProcesses.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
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
    RunEventLoop(10000);
    ASSERT_TRUE(broker.Start());
    QElapsedTimer sinceBroker;
    sinceBroker.start();
    MqttProbe probe(broker.Port(), {QStringLiteral("#")}, QStringLiteral("korvanel"),
                    QString::fromLatin1(password));
    ASSERT_TRUE(probe.WaitFor("korvanel/cave/temperature", "22.5", 10000))
        << recorder->Errors.toStdString();
    EXPECT_TRUE(probe.WaitForCount("homeassistant/sensor/cave/temperature/config", 1,
                                   10000 - static_cast<int>(sinceBroker.elapsed())));
    std::printf("discovery and state %lld ms after the broker started\n",
                static_cast<long long>(sinceBroker.elapsed()));

    // The broker goes away for a while, then comes back: the file has every tick meanwhile.
    broker.Stop();
    RunEventLoop(6000);
    ASSERT_TRUE(broker.Start());
    RunEventLoop(3000);
    const QList<QTime> times = recordTimes();
    ASSERT_GE(times.size(), 15) << FileBytes(log).toStdString();
    int longestGap = 0;
    for (qsizetype k = 1; k < times.size(); ++k)
        longestGap = std::max(longestGap, times[k - 1].secsTo(times[k]));
    // A tick may fall either side of a second's edge, never further.
    EXPECT_LE(longestGap, 2) << FileBytes(log).toStdString();
    EXPECT_GE(times.size(), times.first().secsTo(times.last()) - 1) << "one record a tick";
    EXPECT_TRUE(probe.WaitFor("korvanel/cave/disponibilite", "online", 10000));
}

} // namespace
