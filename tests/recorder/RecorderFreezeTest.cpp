// A disk that stops answering (fsfreeze, as a snapshot or a remount does): the recorder's write
// blocks, and the periods it missed are said when the write returns, and counted. Needs root
// and a loop device for a file system of its own.
#include "FreePort.h"
#include "LogText.h"
#include "MetricsPage.h"
#include "ProgramProcesses.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A small ext4 file system on a loop device, mounted for the test's lifetime.
class LoopFileSystem {
public:
    explicit LoopFileSystem(const QTemporaryDir& dir)
        : image(dir.filePath(QStringLiteral("disque.img"))),
          mountPoint(dir.filePath(QStringLiteral("disque"))) {
        QDir().mkpath(mountPoint);
        mounted =
            run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("32M"), image}) &&
            run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image}) &&
            run(QStringLiteral("mount"),
                {QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint});
    }
    ~LoopFileSystem() {
        Thaw();
        if (mounted)
            run(QStringLiteral("umount"), {mountPoint});
    }
    bool Freeze() {
        return frozen = run(QStringLiteral("fsfreeze"), {QStringLiteral("-f"), mountPoint});
    }
    void Thaw() {
        if (frozen)
            run(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), mountPoint});
        frozen = false;
    }

    QString image;
    QString mountPoint;
    bool mounted = false;
    bool frozen = false;
};

TEST(RecorderFreezeTest, ADiskFrozenThreeSecondsIsSaidWithThePeriodsItCost) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "freezing a file system needs root";
    QTemporaryDir dir;
    LoopFileSystem disk(dir);
    if (!disk.mounted)
        GTEST_SKIP() << "no loop device to mount a file system of the test's own";
    const QString board = dir.filePath(QStringLiteral("carte"));
    const auto simulator = StartBoard(board);
    const QString log = disk.mountPoint + QStringLiteral("/salon.txt");
    const quint16 port = FreeLoopbackPort();
    const auto recorder =
        StartRecorder({QStringLiteral("--port"), board, QStringLiteral("--sortie"), log,
                       QStringLiteral("--periode"), QStringLiteral("1"),
                       QStringLiteral("--metriques"), QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(RunEventLoopUntil([&] { return FileBytes(log).count("\r\n") >= 8; }, 8000))
        << recorder->Errors.toStdString();

    ASSERT_TRUE(disk.Freeze());
    RunEventLoop(3000);
    disk.Thaw();
    ASSERT_TRUE(recorder->WaitForErrors("a été bloquée", 5000)) << recorder->Errors.toStdString();
    const QByteArray said = recorder->Errors.mid(recorder->Errors.indexOf("a été bloquée"));
    std::printf("%s\n", said.left(said.indexOf('\n')).constData());
    // About three periods: the frozen write itself, then the ticks it held up.
    const qsizetype colon = said.indexOf(" : ");
    const int periods = said.mid(colon + 3).split(' ').first().toInt();
    EXPECT_GE(periods, 1);
    EXPECT_LE(periods, 4);
    EXPECT_TRUE(RunEventLoopUntil(
        [&] { return ScrapedValue(port, "korvanel_write_failures_total") >= periods; }, 3000))
        << "counted as lost records";
    // The records around the freeze are whole and real.
    const QByteArray bytes = FileBytes(log);
    EXPECT_TRUE(OnlyWholeRecords(bytes.mid(LogHeader().size())));
    ::kill(static_cast<pid_t>(recorder->Pid()), SIGTERM);
    EXPECT_TRUE(recorder->Finish());
    EXPECT_EQ(recorder->ExitCode(), 0);
}

} // namespace
