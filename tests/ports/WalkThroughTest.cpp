// The README's walk-through with the simulated board, then the recorder's report on its pty:
// a port that the window opened and closed is free, and a holder is named by its program.
#include "EComPort.h"
#include "EventLoop.h"
#include "TComPort.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

struct Report {
    int exitCode = -1;
    QString text;
};

Report diagnose(const QString& port) {
    QProcess recorder;
    recorder.start(QStringLiteral(KORVANEL_RECORDER_EXE),
                   {QStringLiteral("--diagnostic"), QStringLiteral("--port"), port});
    if (!recorder.waitForFinished(30000))
        return {};
    return {recorder.exitCode(), QString::fromLocal8Bit(recorder.readAllStandardOutput())};
}

QString occupation(const Report& report) {
    for (const QString& line : report.text.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Occupation : ")))
            return line;
    return {};
}

// User and system time of a process, in clock ticks.
long cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the parenthesised name; utime and stime are the 12th and 13th of them.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
}

class WalkThrough : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        link = folder.filePath(QStringLiteral("korvanel-carte"));
        simulator.start(QStringLiteral(KORVANEL_SIMULATOR_EXE), {QStringLiteral("--link"), link});
        ASSERT_TRUE(RunEventLoopUntil(
            [&] { return simulator.readAllStandardOutput().contains("Linked as"); }, 10000));
    }
    void TearDown() override {
        simulator.terminate();
        simulator.waitForFinished(10000);
    }

    // As the window does: open the port, ask the board for the temperature, close.
    bool pollOnce() {
        TComPort port;
        port.Port = link;
        QByteArray reply;
        port.OnRxChar = [&](QObject*, int count) {
            QByteArray bytes(count, '\0');
            reply += bytes.left(port.Read(bytes.data(), count));
        };
        port.Open();
        const unsigned char frame[] = {0xAA, 0x00, 0x00};
        port.Write(frame, 3);
        const bool answered = RunEventLoopUntil([&] { return reply.size() >= 2; }, 5000);
        port.Close();
        return answered;
    }

    QTemporaryDir folder;
    QString link;
    QProcess simulator;
};

TEST_F(WalkThrough, PortTheWindowClosedIsFine) {
    ASSERT_TRUE(pollOnce());
    const Report report = diagnose(link);
    EXPECT_EQ(report.exitCode, 0) << report.text.toStdString();
    // Processes of other accounts may be unreadable, which the line then says.
    EXPECT_TRUE(occupation(report).startsWith(
        QStringLiteral("Occupation : OK — Aucun programme n'a ouvert le port")))
        << report.text.toStdString();

    // Nobody on the line: the simulator waits for the next opener without spinning.
    const long before = cpuTicks(simulator.processId());
    FixedWaitMs() += 1000;
    ::usleep(1000 * 1000);
    const long spent = cpuTicks(simulator.processId()) - before;
    ASSERT_GE(before, 0);
    EXPECT_LT(spent, ::sysconf(_SC_CLK_TCK) / 10) << "ticks in one second";

    // And it answers the next one, on a line as raw as before.
    EXPECT_TRUE(pollOnce());
    EXPECT_EQ(simulator.state(), QProcess::Running);
}

TEST_F(WalkThrough, HolderIsNamedByItsWholeProgramName) {
    const QString program = folder.filePath(QStringLiteral("korvanel-porteur-de-la-carte"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVANEL_PORT_HOLDER), program));
    QProcess holder;
    holder.start(program, {link});
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << holder.readAllStandardError().toStdString();
    ASSERT_EQ(holder.readAllStandardOutput(), "open\n");

    const Report held = diagnose(link);
    EXPECT_EQ(held.exitCode, 1) << held.text.toStdString();
    EXPECT_EQ(occupation(held),
              QStringLiteral("Occupation : PROBLÈME — Le port est déjà utilisé par "
                             "korvanel-porteur-de-la-carte (processus %1) : fermez ce "
                             "programme, puis réessayez.")
                  .arg(holder.processId()));

    holder.terminate();
    ASSERT_TRUE(holder.waitForFinished(10000));
    const Report freed = diagnose(link);
    EXPECT_EQ(freed.exitCode, 0) << freed.text.toStdString();
}

} // namespace
