// The recorder with every output starved at once: standard error into a small pipe nobody reads,
// a service manager that never reads its socket, and a broker that drops each connection as soon
// as it comes. It records every period all the same, and stops at once when asked.
#include "LogText.h"
#include "ProgramProcesses.h"
#include "UniqueFd.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTime>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Seconds of starved recording: a short run by default, two minutes in the long one.
int starvedSeconds() {
    const int asked = qEnvironmentVariableIntValue("KORVANEL_STARVED_SECONDS");
    return asked > 0 ? asked : 3;
}

// A broker that takes each session (CONNACK) and closes it at once.
class SlammingBroker {
public:
    SlammingBroker() : listening(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listening.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listening.Get(), 64) != 0 ||
            ::getsockname(listening.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        notifier = std::make_unique<QSocketNotifier>(listening.Get(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] {
            const UniqueFd taken(::accept4(listening.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!taken.Valid())
                return;
            ++Connections;
            // The client's CONNECT comes first; the answer accepts it, then the line is closed.
            pollfd incoming{taken.Get(), POLLIN, 0};
            char connect[512];
            if (::poll(&incoming, 1, 1000) == 1 &&
                ::read(taken.Get(), connect, sizeof connect) > 0) {
                const char connack[] = {0x20, 0x02, 0x00, 0x00};
                if (::write(taken.Get(), connack, sizeof connack) < 0)
                    return;
            }
        });
    }
    quint16 Port() const { return port; }
    int Connections = 0;

private:
    UniqueFd listening;
    quint16 port = 0;
    std::unique_ptr<QSocketNotifier> notifier;
};

// A notification socket that is bound and never read, its queue soon full.
UniqueFd deafManager(const QString& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = path.toLocal8Bit();
    std::memcpy(
        address.sun_path, name.constData(),
        std::min<std::size_t>(static_cast<std::size_t>(name.size()), sizeof address.sun_path - 1));
    ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

TEST(RecorderStarvedOutputTest, EveryPeriodIsRecordedAndATermStopsIt) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board"));
    const QString log = dir.filePath(QStringLiteral("salon.txt"));
    const auto board = StartBoard(link);
    SlammingBroker broker;
    const UniqueFd manager = deafManager(dir.filePath(QStringLiteral("notify")));

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const UniqueFd unread(fds[0]);
    const UniqueFd errors(fds[1]);
    ASSERT_GE(::fcntl(errors.Get(), F_SETPIPE_SZ, 4096), 4096);

    QProcess recorder;
    recorder.setProgram(QStringLiteral(KORVANEL_RECORDER_EXE));
    recorder.setArguments({QStringLiteral("--port"), link, QStringLiteral("--sortie"), log,
                           QStringLiteral("--periode"), QStringLiteral("1"),
                           QStringLiteral("--mqtt"),
                           QStringLiteral("127.0.0.1:%1").arg(broker.Port()),
                           QStringLiteral("--mqtt-identifiant"), QStringLiteral("salon")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LANG"), QStringLiteral("fr_FR.UTF-8"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), dir.filePath(QStringLiteral("notify")));
    recorder.setProcessEnvironment(environment);
    const int errorsFd = errors.Get();
    recorder.setChildProcessModifier([errorsFd] { ::dup2(errorsFd, STDERR_FILENO); });
    recorder.start();
    ASSERT_TRUE(recorder.waitForStarted());

    const auto records = [&] { return FileBytes(log).mid(LogHeader().size()); };
    ASSERT_TRUE(RunEventLoopUntil([&] { return RecordCount(records()) >= 1; }, 8000));
    const int seconds = starvedSeconds();
    // That many more ticks recorded with every output starved, and the broker tried again.
    EXPECT_TRUE(RunEventLoopUntil(
        [&] { return RecordCount(records()) >= 1 + seconds && broker.Connections > 1; },
        seconds * 1000 + 5000));
    EXPECT_GT(broker.Connections, 1) << "the broker was tried again and again";

    QElapsedTimer stopping;
    stopping.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(recorder.processId()), SIGTERM), 0);
    const bool stopped =
        RunEventLoopUntil([&] { return recorder.state() == QProcess::NotRunning; }, 5000);
    std::printf("SIGTERM honoured in %lld ms\n", static_cast<long long>(stopping.elapsed()));
    ASSERT_TRUE(stopped) << "a TERM must not wait for the outputs";
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);

    // One record per second, none missing, from the first to the last.
    const QByteArray bytes = records();
    ASSERT_TRUE(OnlyWholeRecords(bytes)) << bytes.toStdString();
    QList<QTime> times;
    for (const QByteArray& line : bytes.split('\n'))
        if (const QList<QByteArray> fields = line.split('\t'); fields.size() == 3)
            times << QTime::fromString(QString::fromLatin1(fields[1]), QStringLiteral("HH:mm:ss"));
    ASSERT_GE(times.size(), seconds);
    for (qsizetype i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i - 1].secsTo(times[i]), 1)
            << "gap after " << times[i - 1].toString().toStdString();
}

} // namespace
