// The recorder as a program: against the simulated board, stopped by signals, refusing bad
// command lines and logs it cannot make.
#include "LogText.h"
#include "ProgramProcesses.h"

#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// GoogleTest builds a new fixture for each test, so each one has its own empty folder and a log
// left by one can't disturb another. The folder goes away with the fixture, after the locals of
// the test body, among them the processes that work in it.
class RecorderProcessTest : public testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    // One second is the shortest period the option tests see accepted, which keeps the waits
    // short. Extra arguments go at the end.
    QStringList recording(QStringList more = {}) const {
        return QStringList{QStringLiteral("--port"),    path("board"),
                           QStringLiteral("--sortie"),  path("salon.txt"),
                           QStringLiteral("--periode"), QStringLiteral("1")} +
               more;
    }
    // The header is cut off by its length without being compared, so a test that cares about it
    // checks the whole file too. While the file is shorter than the header, mid gives nothing and
    // the count stays at zero.
    QByteArray records() const { return FileBytes(path("salon.txt")).mid(LogHeader().size()); }
    // The file is read again at each check, so only what the recorder has really handed to the
    // system counts. At one record a second, three records fit well within 8000 ms, with time left
    // for the start.
    bool waitForRecords(int count, int timeoutMs = 8000) const {
        return RunEventLoopUntil([&] { return RecordCount(records()) >= count; }, timeoutMs);
    }

    QTemporaryDir dir;
};

// Name labels the test and Number is what kill sends.
struct StopSignal {
    const char* Name;
    int Number;
};

// The fixture already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class RecorderStopTest : public RecorderProcessTest,
                         public testing::WithParamInterface<StopSignal> {};

// Both signals must lead to an orderly end: status 0, whole records, and a log that is no longer
// locked.
TEST_P(RecorderStopTest, RecordsTheBoardAndStopsWithStatusZero) {
    const auto board = StartBoard(path("board"));
    const auto recorder = StartRecorder(recording());
    // Waiting for records first makes the signal reach a recorder at work, not one still setting
    // up.
    ASSERT_TRUE(waitForRecords(3)) << recorder->Errors.toStdString();
    // Sent by process number because QProcess::terminate could only send SIGTERM, never SIGINT. A
    // recorder that left either signal to its default action would be killed by it and have no
    // exit status of its own.
    ASSERT_EQ(::kill(static_cast<pid_t>(recorder->Pid()), GetParam().Number), 0);
    ASSERT_TRUE(recorder->Finish());
    EXPECT_FALSE(recorder->Crashed());
    EXPECT_EQ(recorder->ExitCode(), 0) << recorder->Errors.toStdString();

    const QByteArray bytes = FileBytes(path("salon.txt"));
    ASSERT_TRUE(bytes.startsWith(LogHeader()));
    EXPECT_TRUE(OnlyWholeRecords(records())) << bytes.toStdString();
    QByteArray previousTime;
    // Records end with CR LF. Splitting on LF leaves the CR on the last field, hence "22,50\r"
    // below, and an empty piece after the last record, which is skipped.
    for (const QByteArray& line : records().split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split('\t');
        ASSERT_EQ(fields.size(), 3);
        // Times of fixed width sort as bytes in the order of the clock, "10:00:09" before
        // "10:00:10". The comparison is strict, so two records in the same second fail. The first
        // record is compared with an empty string and passes.
        EXPECT_GT(fields[1], previousTime) << "at most one record a second";
        EXPECT_EQ(fields[2], "22,50\r");
        previousTime = fields[1];
    }
    // Closed: another recording may take the file.
    const int fd = ::open(path("salon.txt").toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes flock fail at once where it would otherwise wait, so a lock still held shows
    // up as -1 and not as a hung test.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    EXPECT_TRUE(recorder->Errors.startsWith("korvanel-enregistreur : enregistrement de "));
}

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderStopTest,
                         testing::Values(StopSignal{"Sigterm", SIGTERM},
                                         StopSignal{"Sigint", SIGINT}),
                         [](const testing::TestParamInfo<StopSignal>& info) {
                             return std::string(info.param.Name);
                         });

// The service manager's end of the notification socket.
class NotifySocket {
public:
    // Non-blocking, so that Take can empty the socket and return; close-on-exec, so that the
    // programs started by the test don't inherit it. It has to exist before the recorder starts,
    // or the first messages would have nowhere to go.
    explicit NotifySocket(const QString& path) {
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        // sun_path is a fixed array, so at most its size less one is copied. The structure was
        // zeroed above, which leaves the name terminated.
        std::memcpy(address.sun_path, name.constData(),
                    std::min<std::size_t>(static_cast<std::size_t>(name.size()),
                                          sizeof address.sun_path - 1));
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~NotifySocket() { ::close(fd); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // Every message so far, one after the other.
    QByteArray Take() {
        char buffer[4096];
        ssize_t n = 0;
        // Each recv returns one datagram, and an empty queue returns -1, which ends the loop. The
        // added line end separates datagrams the way lines are separated inside one.
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            Messages += QByteArray(buffer, n) + '\n';
        // Returns what has accumulated since the start and not just the new part, so a condition
        // can be polled until two messages that came at different moments are both there.
        return Messages;
    }
    QByteArray Messages;

private:
    int fd = -1;
};

// Follows the notifications in the order a service lives through them: ready with a status, alive,
// then stopping. The socket is made before the recorder for that reason.
TEST_F(RecorderProcessTest, TellsTheServiceManagerItIsReadyAliveAndStopping) {
    NotifySocket manager(path("notify"));
    const auto board = StartBoard(path("board"));
    const auto recorder = StartRecorder(recording(), path("notify"));
    ASSERT_TRUE(RunEventLoopUntil(
        [&] {
            const QByteArray messages = manager.Take();
            return messages.contains("READY=1") && messages.contains("WATCHDOG=1");
        },
        5000))
        << manager.Messages.toStdString();
    EXPECT_TRUE(manager.Messages.contains("READY=1\nSTATUS=Enregistrement dans " +
                                          path("salon.txt").toUtf8()));
    // Readiness must not be announced early: by then the file already begins with the header.
    EXPECT_EQ(FileBytes(path("salon.txt")).left(LogHeader().size()), LogHeader())
        << "ready once the log is open";
    recorder->process.terminate();
    ASSERT_TRUE(recorder->Finish());
    EXPECT_EQ(recorder->ExitCode(), 0);
    // Read after the process has ended. Datagrams already queued stay readable once their sender
    // is gone.
    EXPECT_TRUE(manager.Take().contains("STOPPING=1"));
}

// Several rooms' services side by side: each status line and each diagnostic line names its room.
TEST_F(RecorderProcessTest, TheRoomNamesTheStatusAndTheLines) {
    NotifySocket manager(path("notify"));
    const auto board = StartBoard(path("board"));
    const auto recorder = StartRecorder(
        recording({QStringLiteral("--piece"), QStringLiteral("salon")}), path("notify"));
    ASSERT_TRUE(RunEventLoopUntil([&] { return manager.Take().contains("READY=1"); }, 5000));
    // The room goes in front of the status text, where the test without a room has
    // "Enregistrement" directly after the equals sign.
    EXPECT_TRUE(manager.Messages.contains("READY=1\nSTATUS=salon : Enregistrement dans " +
                                          path("salon.txt").toUtf8()))
        << manager.Messages.toStdString();
    recorder->process.terminate();
    ASSERT_TRUE(recorder->Finish());
    EXPECT_TRUE(recorder->Errors.startsWith("korvanel-enregistreur (salon) : enregistrement de "))
        << recorder->Errors.toStdString();
}

// A service, a container or a fresh image gives no locale at all: the log's formats must not
// depend on it. `env -i` leaves the recorder without any variable.
TEST_F(RecorderProcessTest, WithoutAnyLocaleTheNamedRegionWritesItsFormats) {
    const auto board = StartBoard(path("board"));
    // env replaces itself with the recorder and keeps its process number, so terminate below
    // reaches the recorder itself.
    ProgramProcess french(QStringLiteral("/usr/bin/env"),
                          QStringList{QStringLiteral("-i"), QStringLiteral(KORVANEL_RECORDER_EXE)} +
                              recording({QStringLiteral("--regional"), QStringLiteral("fr_FR")}));
    // The day is read on both sides of the wait, and either is accepted below, so a midnight
    // passing in between doesn't fail the test.
    const QDate before = QDate::currentDate();
    ASSERT_TRUE(waitForRecords(2)) << french.Errors.toStdString();
    const QDate after = QDate::currentDate();
    french.process.terminate();
    ASSERT_TRUE(french.Finish());
    const QByteArray first = records().split('\n').first();
    EXPECT_TRUE(first.startsWith(before.toString(QStringLiteral("dd/MM/yyyy")).toLatin1() + '\t') ||
                first.startsWith(after.toString(QStringLiteral("dd/MM/yyyy")).toLatin1() + '\t'))
        << first.toStdString();
    EXPECT_TRUE(first.endsWith("\t22,50\r")) << first.toStdString();
    EXPECT_FALSE(french.Errors.contains("aucun réglage régional")) << "the formats were chosen";

    // Without the option the recorder writes the defaults, and says which, and how to choose.
    ProgramProcess bare(QStringLiteral("/usr/bin/env"),
                        QStringList{QStringLiteral("-i"), QStringLiteral(KORVANEL_RECORDER_EXE),
                                    QStringLiteral("--port"), path("board"),
                                    QStringLiteral("--sortie"), path("bare.txt"),
                                    QStringLiteral("--periode"), QStringLiteral("1")});
    ASSERT_TRUE(bare.WaitForErrors("aucun réglage régional")) << bare.Errors.toStdString();
    // Only the first line is examined: the formats in use and the way to choose others must stand
    // together there.
    const QByteArray said = bare.Errors.left(bare.Errors.indexOf('\n'));
    EXPECT_TRUE(said.contains("--regional fr_FR")) << said.toStdString();
    EXPECT_TRUE(said.contains("des températures comme 22.50")) << said.toStdString();
    // The defaults put the month first, with no leading zeros and a two-digit year, and write
    // temperatures with a point. The French region above gives dd/MM/yyyy and a comma.
    EXPECT_TRUE(said.contains(QDate::currentDate().toString(QStringLiteral("M/d/yy")).toLatin1()))
        << said.toStdString();
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return RecordCount(FileBytes(path("bare.txt")).mid(LogHeader().size())) >= 1; },
        8000));
    EXPECT_TRUE(FileBytes(path("bare.txt")).contains("\t22.50\r\n"));
}

// SIGKILL can't be caught, so the recorder has no chance to flush anything. A record survives only
// if it had already been passed to the system, and one kept in the program's own buffer would be
// lost.
TEST_F(RecorderProcessTest, SigkillLosesNoRecordWrittenBeforeIt) {
    const auto board = StartBoard(path("board"));
    const auto recorder = StartRecorder(recording());
    ASSERT_TRUE(waitForRecords(3)) << recorder->Errors.toStdString();
    const QByteArray seen = records();
    ASSERT_EQ(::kill(static_cast<pid_t>(recorder->Pid()), SIGKILL), 0);
    ASSERT_TRUE(recorder->Finish());

    const QByteArray after = records();
    // More records may have been written between the reading and the kill, so the earlier bytes
    // need only be the beginning of the later ones.
    EXPECT_TRUE(after.startsWith(seen));
    EXPECT_TRUE(OnlyWholeRecords(after)) << after.toStdString();
}

// The usual order is reversed: the recorder starts alone and the board appears only after it has
// reported it unavailable.
TEST_F(RecorderProcessTest, ABoardAbsentAtStartIsWaitedFor) {
    const auto recorder = StartRecorder(recording());
    ASSERT_TRUE(recorder->WaitForErrors("indisponible")) << recorder->Errors.toStdString();
    EXPECT_EQ(FileBytes(path("salon.txt")), LogHeader()) << "the log is open meanwhile";
    const auto board = StartBoard(path("board"));
    ASSERT_TRUE(recorder->WaitForErrors("liaison rétablie")) << recorder->Errors.toStdString();
    ASSERT_TRUE(waitForRecords(1));
    // Three lines for the whole wait, so repeated attempts to reach the board must not each add a
    // line.
    EXPECT_EQ(recorder->Errors.count('\n'), 3) << recorder->Errors.toStdString();
}

// A start that must fail. DIR in Arguments stands for the test's folder, and Says is looked for
// anywhere in the error output.
struct BadStart {
    const char* Name;
    QStringList Arguments;
    int ExitCode;
    const char* Says;
};

class RecorderBadStartTest : public RecorderProcessTest,
                             public testing::WithParamInterface<BadStart> {};

// Whatever the reason for refusing, a log from an earlier recording must keep its bytes and must
// not be moved to a backup.
TEST_P(RecorderBadStartTest, LeavesTheEarlierFileAsItWas) {
    const QByteArray earlier = "un enregistrement d'avant\r\n";
    {
        // The inner block closes the file, so its bytes are on disk before the recorder starts.
        QFile file(path("salon.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    QDir(dir.path()).mkdir(QStringLiteral("dossier"));
    QStringList arguments;
    // The table of cases is built before the fixture and its folder exist, so the real path can
    // only be put in here.
    for (const QString& argument : GetParam().Arguments)
        arguments << QString(argument).replace(QStringLiteral("DIR"), dir.path());
    // A board is running even for the refusals, so a failure can't be put down to a missing one.
    const auto board = StartBoard(path("board"));
    const auto recorder = StartRecorder(arguments);
    ASSERT_TRUE(recorder->Finish());
    EXPECT_EQ(recorder->ExitCode(), GetParam().ExitCode);
    EXPECT_TRUE(QString::fromUtf8(recorder->Errors).contains(QString::fromUtf8(GetParam().Says)))
        << recorder->Errors.toStdString();
    EXPECT_EQ(FileBytes(path("salon.txt")), earlier);
    // Comparing the whole listing also catches stray files such as a salon.BAK. QDir::System adds
    // entries that aren't regular files, the subfolder made above is left out, and the default
    // sort by name puts board first.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System),
              (QStringList{QStringLiteral("board"), QStringLiteral("salon.txt")}));
}

const QString salon = QStringLiteral("DIR/salon.txt");
const QString board = QStringLiteral("DIR/board");

// Status 2 goes with a command line that is refused, 1 with a log that can't be made. The MQTT
// files differ between themselves: an unreadable password file gives 1, an unreadable or unusable
// certificate file 2. /etc/hostname serves as a file that can be read but holds no certificate.
INSTANTIATE_TEST_SUITE_P(
    Recorder, RecorderBadStartTest,
    testing::Values(
        BadStart{"PeriodZero",
                 {QStringLiteral("--port"), board, QStringLiteral("--sortie"), salon,
                  QStringLiteral("--periode"), QStringLiteral("0")},
                 2,
                 "période non valide"},
        BadStart{"UnknownOption",
                 {QStringLiteral("--port"), board, QStringLiteral("--sortie"), salon,
                  QStringLiteral("--plus-vite")},
                 2,
                 "option inconnue"},
        BadStart{"PortIsAFolder",
                 {QStringLiteral("--port"), QStringLiteral("DIR/dossier"),
                  QStringLiteral("--sortie"), salon},
                 2,
                 "est un dossier"},
        BadStart{"LogInAMissingFolder",
                 {QStringLiteral("--port"), board, QStringLiteral("--sortie"),
                  QStringLiteral("DIR/absent/salon.txt")},
                 1,
                 "Impossible de créer le fichier « "},
        BadStart{"LogIsAFolder",
                 {QStringLiteral("--port"), board, QStringLiteral("--sortie"),
                  QStringLiteral("DIR/dossier")},
                 1,
                 "désigne un dossier"},
        // The files the MQTT options name: refused before the log is touched.
        BadStart{"MqttPasswordFileMissing",
                 {QStringLiteral("--port"), board, QStringLiteral("--sortie"), salon,
                  QStringLiteral("--mqtt=127.0.0.1:1"), QStringLiteral("--mqtt-utilisateur=salon"),
                  QStringLiteral("--mqtt-mot-de-passe-fichier=DIR/absent")},
                 1,
                 "korvanel-enregistreur : mot de passe MQTT illisible dans "},
        BadStart{"MqttCaNotACertificate",
                 {QStringLiteral("--port"), board, QStringLiteral("--sortie"), salon,
                  QStringLiteral("--mqtt=127.0.0.1:1"), QStringLiteral("--mqtt-ca=/etc/hostname")},
                 2,
                 "korvanel-enregistreur : autorité de certification inutilisable « "
                 "/etc/hostname » : aucun certificat PEM lisible dans ce fichier\n"
                 "Essayez « korvanel-enregistreur --help ».\n"},
        BadStart{"MqttCaUnreadable",
                 {QStringLiteral("--port"), board, QStringLiteral("--sortie"), salon,
                  QStringLiteral("--mqtt=127.0.0.1:1"), QStringLiteral("--mqtt-ca=DIR/absent.pem")},
                 2,
                 "autorité de certification illisible « "}),
    [](const testing::TestParamInfo<BadStart>& info) { return std::string(info.param.Name); });

TEST_F(RecorderProcessTest, ALogThatAnotherRecordingHoldsIsFatalAndKeptAsItIs) {
    const QByteArray earlier = LogHeader() + "17/12/2026\t10:00:00\t21,00\r\n";
    {
        QFile file(path("salon.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    // The test plays the other recording. An flock lock belongs to the open file, so the
    // descriptor stays open until the recorder has finished, and close-on-exec keeps the recorder
    // from inheriting it.
    const int held = ::open(path("salon.txt").toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto recorder = StartRecorder(recording());
    ASSERT_TRUE(recorder->Finish());
    ::close(held);
    EXPECT_EQ(recorder->ExitCode(), 1);
    EXPECT_TRUE(recorder->Errors.contains(path("salon.txt").toUtf8()));
    // A single line: the reason, with no announcement of a recording before it.
    EXPECT_EQ(recorder->Errors.count('\n'), 1) << recorder->Errors.toStdString();
    EXPECT_EQ(FileBytes(path("salon.txt")), earlier);
    // An existing log normally becomes salon.BAK at the start, as the next test shows. Here the
    // lock must stop the recorder before that step.
    EXPECT_FALSE(QFile::exists(path("salon.BAK")));
}

TEST_F(RecorderProcessTest, AnExistingLogIsKeptAsItsBackup) {
    const QByteArray earlier = "avant\r\n";
    {
        QFile file(path("salon.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    const auto board = StartBoard(path("board"));
    const auto recorder = StartRecorder(recording());
    // The first record shows that the new log has taken the place of the old one, so the backup
    // must exist by now.
    ASSERT_TRUE(waitForRecords(1));
    EXPECT_EQ(FileBytes(path("salon.BAK")), earlier);
}

} // namespace
