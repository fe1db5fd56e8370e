// The recorder as a logger that keeps its promises, run as the user runs it: the log stays at its
// path whatever happens to it, restarts continue the day's file, signals and closed descriptors
// do not stop it, and its metrics page cannot be held.
#include "FileName.h"
#include "FreePort.h"
#include "LogReader.h"
#include "LogText.h"
#include "MetricsPage.h"
#include "ProgramProcesses.h"
#include "RecorderMetrics.h"

#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Runs the real recorder program against a simulated board and checks what it leaves behind: the
// log file, its error output, its exit code and its metrics page. The fixture builds the command
// line, counts the records in a file and stops the program; the tests add the disturbance. A test
// starts the board first, then the recorder, waits for records or a page value, interferes, and
// waits again. Nothing is shared between tests, as each gets a folder of its own. The
// parameterized suites run one scenario over a single or daily log, and over IPv4 or IPv6.
class RecorderLoggerTest : public testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // A period of 1 s keeps the waits short. `more` comes last, after the port, the output and the
    // period.
    QStringList recording(const QString& output, QStringList more = {}) const {
        return QStringList{QStringLiteral("--port"),    path(QStringLiteral("board")),
                           QStringLiteral("--sortie"),  output,
                           QStringLiteral("--periode"), QStringLiteral("1")} +
               more;
    }
    // Gives 0 for a file that is missing, empty or does not begin with the header, so a wait on
    // this count also waits for the header. The header itself is cut off before counting.
    static int recordsIn(const QString& file) {
        const QByteArray bytes = FileBytes(file);
        return bytes.startsWith(LogHeader()) ? RecordCount(bytes.mid(LogHeader().size())) : 0;
    }
    // Reads the file again at each try while the event loop runs, and gives false when the time is
    // up. The count is the file's total, not what was added since the call.
    static bool waitForRecords(const QString& file, int count, int timeoutMs = 8000) {
        return RunEventLoopUntil([&] { return recordsIn(file) >= count; }, timeoutMs);
    }
    // The file holds the header once, then whole records only.
    static void expectOneLog(const QString& file) {
        // Read once, so that the checks below judge the same bytes even while the recorder goes on
        // writing.
        const QByteArray bytes = FileBytes(file);
        ASSERT_TRUE(bytes.startsWith(LogHeader())) << bytes.toStdString();
        // A second header would mean that a restart or a reopening took the file for a new one.
        EXPECT_EQ(bytes.count(LogHeader()), 1) << bytes.toStdString();
        EXPECT_TRUE(OnlyWholeRecords(bytes.mid(LogHeader().size()))) << bytes.toStdString();
        // Zero bytes are what a write past the end of a shortened file leaves in the gap.
        EXPECT_FALSE(bytes.contains('\0'));
    }
    // Asks for an orderly end with SIGTERM. An exit code of 0 shows that the program handled the
    // signal; the default action would have killed it. The function returns nothing because ASSERT
    // macros need a void function.
    static void stop(ProgramProcess& recorder) {
        ASSERT_EQ(::kill(static_cast<pid_t>(recorder.Pid()), SIGTERM), 0);
        ASSERT_TRUE(recorder.Finish());
        EXPECT_EQ(recorder.ExitCode(), 0) << recorder.Errors.toStdString();
    }
    // Sorted by name, so that a test can compare the whole folder with a fixed list and notice a
    // stray backup.
    QStringList entries() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Belongs to the fixture, which outlives the locals of a test body: the board and recorder
    // objects are gone before the folder is removed.
    QTemporaryDir dir;
};

// The recorder has to notice by itself that its path no longer leads to a file, say so, and start
// a new log with its header there.
TEST_F(RecorderLoggerTest, ARemovedLogIsSaidAndStartsAgainAtItsPath) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(recording(salon));
    ASSERT_TRUE(waitForRecords(salon, 2)) << recorder->Errors.toStdString();
    ASSERT_TRUE(QFile::remove(salon));
    EXPECT_TRUE(recorder->WaitForErrors("a disparu", 2000)) << recorder->Errors.toStdString();
    // The earlier records went with the removed file, so a single one at the path proves that a
    // new file was made.
    ASSERT_TRUE(waitForRecords(salon, 1)) << recorder->Errors.toStdString();
    expectOneLog(salon);
    EXPECT_EQ(recorder->Errors.count("a disparu"), 1) << "said once";
}

// Here the folder is missing as well, so the first tries to make the day's file must fail. The
// program has to survive them and resume once the folder is back.
TEST_F(RecorderLoggerTest, ADailyFolderRemovedIsSaidAndRecordingResumesWhenItComesBack) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("mesures")));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(
        recording(path(QStringLiteral("mesures/salon.txt")), {QStringLiteral("--quotidien")}));
    // A lambda rather than a constant, because the date in the name can change while the test
    // runs.
    const auto today = [&] {
        return path(
            QStringLiteral("mesures/salon-%1.txt").arg(QDate::currentDate().toString(Qt::ISODate)));
    };
    ASSERT_TRUE(waitForRecords(today(), 2)) << recorder->Errors.toStdString();
    ASSERT_TRUE(QDir(path(QStringLiteral("mesures"))).removeRecursively());
    EXPECT_TRUE(recorder->WaitForErrors("Impossible d'écrire", 2000))
        << recorder->Errors.toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("mesures")));
    ASSERT_TRUE(waitForRecords(today(), 1)) << recorder->Errors.toStdString();
    expectOneLog(today());
    EXPECT_TRUE(recorder->Running());
}

// The file stays at its path with a size of 0, so its absence cannot be what gives it away: the
// recorder has to notice that it shrank. It then writes the header again and goes on from the new
// start.
TEST_F(RecorderLoggerTest, ALogEmptiedByAnotherProgramGetsItsHeaderAndNoHole) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(recording(salon));
    ASSERT_TRUE(waitForRecords(salon, 3)) << recorder->Errors.toStdString();
    ASSERT_EQ(::truncate(FileNameBytes(salon).constData(), 0), 0);
    ASSERT_TRUE(waitForRecords(salon, 2))
        << recorder->Errors.toStdString() << recorder->Running() << "\n"
        << FileBytes(salon).toHex(' ').toStdString();
    expectOneLog(salon);
    // A second check, by the reader itself: a leftover piece of a record or a gap would count as
    // skipped.
    LogReader reader(RegionalSettings::FromLocale(QLocale(QStringLiteral("fr_FR"))));
    reader.Feed(FileBytes(salon));
    EXPECT_EQ(reader.SkippedCount(), 0);
    EXPECT_GE(reader.Records().size(), 2u);
    EXPECT_TRUE(recorder->Errors.contains("raccourci")) << recorder->Errors.toStdString();
}

// One way of running the restart test: everything in one file, or a file per day.
struct RestartCase {
    // Becomes the end of the test's name, where GoogleTest takes only letters, digits and
    // underscores, and wants no duplicates.
    const char* name;
    bool daily;
};

// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const RestartCase& c, std::ostream* out) {
    *out << c.name;
}

// Adds the parameter to the fixture, so its helpers serve these tests unchanged.
class RecorderRestartTest : public RecorderLoggerTest,
                            public testing::WithParamInterface<RestartCase> {};

// A restart must append to the file it finds, not move it aside, nor write a second header.
TEST_P(RecorderRestartTest, ThreeRestartsGoOnInOneFile) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const QStringList more =
        GetParam().daily ? QStringList{QStringLiteral("--quotidien")} : QStringList{};
    const auto file = [&] {
        return GetParam().daily ? path(QStringLiteral("salon-%1.txt")
                                           .arg(QDate::currentDate().toString(Qt::ISODate)))
                                : salon;
    };
    int expected = 0;
    for (int run = 0; run < 3; ++run) {
        const auto recorder = StartRecorder(recording(salon, more));
        // `expected` is what the earlier runs left. If the first stopped at 3 records, the second
        // must bring the file to 5, which it can do only by adding to it.
        ASSERT_TRUE(waitForRecords(file(), expected + 2)) << recorder->Errors.toStdString();
        stop(*recorder);
        // Counted after the stop, when the file no longer grows. More than two records may have
        // been written by then.
        expected = recordsIn(file());
    }
    expectOneLog(file());
    // Only the board and the one log: a restart that had moved the log aside would have left a
    // backup here.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("board"), QFileInfo(file()).fileName()}));
}

// Names the two runs after the `name` of their case instead of a number.
INSTANTIATE_TEST_SUITE_P(Recorder, RecorderRestartTest,
                         testing::Values(RestartCase{"OneFile", false}, RestartCase{"Daily", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A power cut took the last 6 bytes of "22,50\r\n": ended as it was, the fragment would read as
// a record of 2,00 °C. The restart takes it out, says it and keeps it beside the log.
TEST_F(RecorderLoggerTest, ALastRecordCutShortIsNeverAReading) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const QByteArray whole = LogHeader() + "14/12/2007\t14:05:09\t21,50\r\n";
    // The full record is 27 bytes: 10 for the date, 8 for the time, 2 tabs, 5 for the value and 2
    // for the line end. Without the last 6, 21 are left, ending in a lone "2".
    const QByteArray before = whole + QByteArray("14/12/2007\t14:05:10\t22,50\r\n").chopped(6);
    ASSERT_TRUE([&] {
        QFile file(salon);
        return file.open(QIODevice::WriteOnly) && file.write(before) == before.size();
    }());
    // The viewer counts the fragment as a line being written, not as a reading.
    LogReader viewer(RegionalSettings::FromLocale(QLocale(QStringLiteral("fr_FR"))));
    // The reader gets the damaged bytes before the recorder touches them: one whole record and one
    // line still open.
    viewer.Feed(before);
    EXPECT_TRUE(viewer.HasPartialLine());
    EXPECT_EQ(viewer.Records().size(), 1U);

    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(recording(salon));
    // The whole record already there counts as one, so four means three new ones.
    ASSERT_TRUE(waitForRecords(salon, 4)) << recorder->Errors.toStdString();
    const QByteArray bytes = FileBytes(salon);
    // The record before the cut must stay as it was; only the fragment may go.
    ASSERT_TRUE(bytes.startsWith(whole)) << bytes.toStdString();
    EXPECT_TRUE(OnlyWholeRecords(bytes.mid(LogHeader().size()))) << bytes.toStdString();
    // Splitting at the line feed leaves the carriage return at the end of each line, and an empty
    // piece after the last, which is passed over.
    for (const QByteArray& line : bytes.mid(whole.size()).split('\n'))
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.endsWith("\t22,50\r"))
                << "a reading of the board: " << line.toStdString();
        }
    EXPECT_FALSE(bytes.contains("\t2,00")) << bytes.toStdString();
    EXPECT_TRUE(recorder->Errors.contains(
        "coupée avant sa fin (coupure de courant ?) : retirée du journal pour qu'aucun fragment ne "
        "passe pour un relevé ; ses 21 octets : « 14/12/2007\\t14:05:10\\t2 »"))
        << recorder->Errors.toStdString();
    // The 21 bytes of the fragment, closed with a line end of their own.
    EXPECT_EQ(FileBytes(path(QStringLiteral("salon.coupure"))), "14/12/2007\t14:05:10\t2\r\n");
    // No salon.BAK: a fragment at the end is taken out, but the log itself is continued.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("board"), QStringLiteral("salon.coupure"),
                                      QStringLiteral("salon.txt")}));
}

// A file at the path that the recorder does not continue is moved aside, and why is said.
TEST_F(RecorderLoggerTest, AFileMovedAsideAtTheStartIsSaidWithTheReason) {
    const QString salon = path(QStringLiteral("salon.txt"));
    // "12/14/07" has no 14th month to be read with the day first, and the value has a point where
    // the recorder writes a comma.
    const QByteArray other = LogHeader() + "12/14/07\t2:05:09 PM\t21.50\r\n";
    ASSERT_TRUE([&] {
        QFile file(salon);
        return file.open(QIODevice::WriteOnly) && file.write(other) == other.size();
    }());
    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(recording(salon));
    EXPECT_TRUE(recorder->WaitForErrors("mis de côté sous « salon.BAK » : ses relevés sont "
                                        "écrits avec d'autres réglages régionaux"))
        << recorder->Errors.toStdString();
    // The backup must hold the old bytes unchanged, the foreign record included.
    EXPECT_EQ(FileBytes(path(QStringLiteral("salon.BAK"))), other);
}

// Covers both uses of SIGHUP: after a rotation, when the path leads nowhere, and with the file
// still in place.
TEST_F(RecorderLoggerTest, HangUpReopensTheLogAndRecordingGoesOn) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const QString rotated = path(QStringLiteral("salon.txt.1"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(recording(salon));
    ASSERT_TRUE(waitForRecords(salon, 2)) << recorder->Errors.toStdString();
    // Log rotation: moved aside, then the program is told.
    ASSERT_TRUE(QFile::rename(salon, rotated));
    ASSERT_EQ(::kill(static_cast<pid_t>(recorder->Pid()), SIGHUP), 0);
    ASSERT_TRUE(recorder->WaitForErrors("journal rouvert")) << recorder->Errors.toStdString();
    ASSERT_TRUE(waitForRecords(salon, 2)) << recorder->Errors.toStdString();
    expectOneLog(salon);
    // The rotated file must also end on a whole record, so the change of file cannot fall in the
    // middle of one.
    expectOneLog(rotated);
    // A tick between the move and the signal may already have made the new file, and said so;
    // the reopening then goes on in it.
    // Again, with nothing moved: the same file goes on.
    const int seen = recordsIn(salon);
    // Nothing was moved this time, so the reopened file must be continued: the count goes on from
    // `seen`, with no second header and no backup.
    ASSERT_EQ(::kill(static_cast<pid_t>(recorder->Pid()), SIGHUP), 0);
    ASSERT_TRUE(waitForRecords(salon, seen + 2)) << recorder->Errors.toStdString();
    EXPECT_EQ(recorder->Errors.count("journal rouvert"), 2);
    expectOneLog(salon);
    EXPECT_TRUE(recorder->Running());
    stop(*recorder);
}

// With descriptors 0 to 2 closed, the next files a program opens get those numbers. A log that
// became descriptor 2 would receive the program's messages between its records.
TEST_F(RecorderLoggerTest, StartedWithItsStandardDescriptorsClosedItRecords) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    // The shell closes the three descriptors and then becomes the recorder through exec, so Pid()
    // is the recorder's own and stop() signals the right process.
    const auto recorder = std::make_unique<ProgramProcess>(
        QStringLiteral("/bin/sh"),
        QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" 0<&- 1>&- 2>&-"),
                    QStringLiteral(KORVANEL_RECORDER_EXE)} +
            recording(salon));
    ASSERT_TRUE(waitForRecords(salon, 3)) << recorder->Errors.toStdString();
    expectOneLog(salon);
    EXPECT_TRUE(recorder->Running());
    stop(*recorder);
    // Checked again after the end, since something said while stopping could also have landed in
    // the log.
    expectOneLog(salon);
}

// The recorder must neither overwrite the foreign file nor one of the backups. With no name left
// it says so and ends with code 3, before any board is needed.
TEST_F(RecorderLoggerTest, AllBackupNamesTakenIsSaidAndNotRetried) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto write = [](const QString& file, const QByteArray& bytes) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write(salon, "autre chose\r\n"));
    // From 0 up to and including SpareBackups, so that no name is left free.
    for (int n = 0; n <= SpareBackups; ++n)
        ASSERT_TRUE(write(path(BackupName(salon, n)), "plus ancien"));
    const auto recorder = StartRecorder(recording(salon));
    // Finish() has to succeed first: the exit code means something only once the program has ended
    // by itself.
    ASSERT_TRUE(recorder->Finish());
    EXPECT_EQ(recorder->ExitCode(), 3);
    EXPECT_TRUE(recorder->Errors.contains("sont tous pris")) << recorder->Errors.toStdString();
    EXPECT_EQ(FileBytes(salon), "autre chose\r\n");
}

// A Linux file name is a string of bytes, not of characters. A recorder that passed the name
// through UTF-8 would write to a different file, and the list of names at the end would show it.
TEST_F(RecorderLoggerTest, ALogNameWithANonUtf8ByteKeepsIt) {
    const auto board = StartBoard(path(QStringLiteral("board")));
    // The name's bytes go through the shell: a QString argument would be UTF-8.
    const auto recorder = std::make_unique<ProgramProcess>(
        QStringLiteral("/bin/sh"),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("exec \"$0\" --port \"$1\" --periode 1 --sortie "
                                   "\"$(printf '%s/caf\\351.txt' \"$2\")\""),
                    QStringLiteral(KORVANEL_RECORDER_EXE), path(QStringLiteral("board")),
                    dir.path()});
    // The folder's name is encoded as Qt does it and the last part added as raw bytes. The shell's
    // octal 351 is the E9 here.
    const QByteArray named = QFile::encodeName(dir.path()) + "/caf\xE9.txt";
    // Read by its bytes: QFile would turn the name into UTF-8.
    const auto bytesOf = [&] {
        QByteArray bytes;
        // Opened anew at each call and closed on return. If the file is not there yet, the loop is
        // skipped and the result is empty.
        const UniqueFd fd(::open(named.constData(), O_RDONLY | O_CLOEXEC));
        char buffer[4096];
        ssize_t n = 0;
        while (fd.Valid() && (n = ::read(fd.Get(), buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
        return bytes;
    };
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return RecordCount(bytesOf().mid(LogHeader().size())) >= 1; }, 8000))
        << recorder->Errors.toStdString();
    EXPECT_TRUE(bytesOf().startsWith(LogHeader()));
    stop(*recorder);
    // Listed with readdir, which gives the bytes of each name as they are.
    QList<QByteArray> names;
    if (DIR* folder = ::opendir(QFile::encodeName(dir.path()).constData())) {
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] != '.')
                names << QByteArray(entry->d_name);
        }
        ::closedir(folder);
    }
    // Sorted because readdir keeps no order of its own.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray>{"board", "caf\xE9.txt"})) << "no other name was made";
    // QDir cannot name it to remove it.
    ::unlink(named.constData());
}

// One address family on which to ask for the metrics page.
struct MetricsAddress {
    const char* name;
    bool ipv6;
};

// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const MetricsAddress& c, std::ostream* out) {
    *out << c.name;
}

// Joins the address family to the same fixture, as the restart suite does with its cases.
class RecorderMetricsPageTest : public RecorderLoggerTest,
                                public testing::WithParamInterface<MetricsAddress> {};

// A client that connects and sends nothing must not delay another one. The page is then checked
// for its content and its format.
TEST_P(RecorderMetricsPageTest, ServesAPageThatAnIdleConnectionCannotHold) {
    const bool ipv6 = GetParam().ipv6;
    // Port 0 stands for no usable loopback in this family, as on a machine without IPv6.
    const quint16 port = FreeLoopbackPort(ipv6);
    if (port == 0)
        GTEST_SKIP() << "no loopback for this address family";
    // An IPv6 address has colons of its own, so brackets set it apart from the port.
    const QString address =
        ipv6 ? QStringLiteral("[::1]:%1").arg(port) : QStringLiteral("127.0.0.1:%1").arg(port);
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(recording(salon, {QStringLiteral("--metriques"), address}));
    // The recorder may be unable to listen on IPv6 here. The right result is then a refusal with
    // code 2 before any log is made, and the rest of the test does not apply.
    if (ipv6 && !RecorderMetrics::ListensOnIpv6()) {
        // Refused at once, as a command line that cannot work.
        ASSERT_TRUE(recorder->Finish());
        EXPECT_EQ(recorder->ExitCode(), 2);
        EXPECT_TRUE(recorder->Errors.contains("non prise en charge"))
            << recorder->Errors.toStdString();
        EXPECT_FALSE(QFile::exists(salon));
        return;
    }
    ASSERT_TRUE(waitForRecords(salon, 2)) << recorder->Errors.toStdString();
    // Held open by its owner until the end of the test and never written to, so it is still idle
    // during the scrape.
    const UniqueFd idle = ConnectLoopback(port, ipv6);
    ASSERT_TRUE(idle.Valid());
    QElapsedTimer took;
    took.start();
    const QByteArray page = Scrape(port, ipv6);
    EXPECT_LT(took.elapsed(), 2000) << "the scrape waited for the idle connection";
    ASSERT_TRUE(page.startsWith("HTTP/1.1 200")) << page.toStdString();
    EXPECT_TRUE(page.contains("korvanel_build_info{version=\"")) << page.toStdString();
    const double readAt = SampleValue(page, "korvanel_last_reading_timestamp_seconds");
    // The recorder reads the board all the time, so its last reading must be a few seconds old at
    // most. This also shows that the value is in seconds since the epoch.
    EXPECT_NEAR(readAt, static_cast<double>(QDateTime::currentSecsSinceEpoch()), 5.0)
        << page.toStdString();
    const PromtoolVerdict verdict = PromtoolCheck(PageBody(page));
    // promtool is optional: where it is not installed, the format goes unchecked and the test can
    // still pass.
    if (!verdict.Missing) {
        EXPECT_TRUE(verdict.Passed) << verdict.Output.toStdString();
    }
    stop(*recorder);
}

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderMetricsPageTest,
                         testing::Values(MetricsAddress{"Ipv4", false},
                                         MetricsAddress{"Ipv6", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Each time the log can take no more (a file-size limit put on the running recorder: its writes
// fail as on a full disk), the failure is said, then the recovery with the records it cost, and
// the metrics count exactly those records.
TEST_F(RecorderLoggerTest, TwoFullDiskEpisodesAreEachSaidWithTheRecordsTheyCost) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const quint16 port = FreeLoopbackPort();
    const auto recorder = StartRecorder(recording(
        salon, {QStringLiteral("--metriques"), QStringLiteral("127.0.0.1:%1").arg(port)}));
    ASSERT_TRUE(waitForRecords(salon, 2)) << recorder->Errors.toStdString();
    const auto pid = static_cast<pid_t>(recorder->Pid());
    // Sets the limit on the running recorder, not on the test. The hard limit stays infinite, so
    // the soft one can be lifted again.
    const auto limitFileSize = [&](rlim_t bytes) {
        const rlimit limit{bytes, RLIM_INFINITY};
        return ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
    };
    // Fetches the page at each call, so a wait on it follows the counter as it grows.
    const auto failures = [&] { return ScrapedValue(port, "korvanel_write_failures_total"); };

    // The losses of the episodes added up from the messages, to be matched with the counter, which
    // is never reset.
    int lost = 0;
    for (int episode = 1; episode <= 2; ++episode) {
        // A limit equal to the present size refuses any further byte, while what is already in the
        // file stays.
        ASSERT_TRUE(limitFileSize(static_cast<rlim_t>(QFileInfo(salon).size())));
        ASSERT_TRUE(RunEventLoopUntil(
            [&] { return recorder->Errors.count("Impossible d'écrire") == episode; }, 4000))
            << recorder->Errors.toStdString();
        // A few more ticks lost while the disk stays full.
        ASSERT_TRUE(RunEventLoopUntil([&] { return failures() >= lost + 2 + episode; }, 6000));
        // Taken while the file cannot grow, so that one record more proves that writing has
        // resumed.
        const int recordsBefore = recordsIn(salon);
        ASSERT_TRUE(limitFileSize(RLIM_INFINITY));
        ASSERT_TRUE(RunEventLoopUntil(
            [&] { return recorder->Errors.count("écriture rétablie") == episode; }, 4000))
            << recorder->Errors.toStdString();
        // The last occurrence is the latest recovery, as the failure message says "écrire", not
        // "écriture".
        const QByteArray said = recorder->Errors.mid(recorder->Errors.lastIndexOf("écriture"));
        const QByteArray expected =
            QStringLiteral("écriture rétablie dans %1 après ").arg(salon).toUtf8();
        ASSERT_TRUE(said.startsWith(expected)) << said.toStdString();
        const int count = said.mid(expected.size()).split(' ').front().toInt();
        // The wait above let at least 3 losses pass in the first episode and 4 in the second.
        EXPECT_GE(count, 2 + episode);
        lost += count;
        // The message counts one episode, the metric all of them: with 3 lost, then 4, it must
        // show 7. A message that carried on the first count would give 3 + 7 = 10 and fail.
        EXPECT_EQ(failures(), lost) << said.toStdString();
        ASSERT_TRUE(waitForRecords(salon, recordsBefore + 1));
    }
    expectOneLog(salon);
    // The log was made by this run, so both counts began at zero. They are polled because a tick
    // can fall between the scrape and the reading of the file.
    EXPECT_TRUE(RunEventLoopUntil(
        [&] { return ScrapedValue(port, "korvanel_records_total") == recordsIn(salon); }, 3000))
        << "every record counted is in the file: " << ScrapedValue(port, "korvanel_records_total")
        << " counted, " << recordsIn(salon) << " in the file\n"
        << recorder->Errors.toStdString();
    EXPECT_TRUE(recorder->Running());
    stop(*recorder);
}

// The board loses its power with the adapter still plugged in: the port stays open, and nothing
// answers.
TEST_F(RecorderLoggerTest, ABoardThatStopsAnsweringIsSaidAndSoIsItsReturn) {
    const auto board = StartBoard(path(QStringLiteral("board")));
    const quint16 port = FreeLoopbackPort();
    const auto recorder = StartRecorder(
        recording(path(QStringLiteral("salon.txt")),
                  {QStringLiteral("--metriques"), QStringLiteral("127.0.0.1:%1").arg(port)}));
    // Follows the link as the metrics page shows it, fetched again at each call.
    const auto linkUp = [&] { return ScrapedValue(port, "korvanel_link_up"); };
    ASSERT_TRUE(RunEventLoopUntil([&] { return linkUp() == 1; }, 5000))
        << recorder->Errors.toStdString();

    // A stopped process keeps its descriptors open, so the port does not hang up: requests go out
    // and no answer comes back. Killing it would test a lost port instead.
    ASSERT_EQ(::kill(static_cast<pid_t>(board->Pid()), SIGSTOP), 0);
    QElapsedTimer stopped;
    stopped.start();
    ASSERT_TRUE(recorder->WaitForErrors("ne répond plus", 8000)) << recorder->Errors.toStdString();
    std::printf("silence said %lld ms after the board stopped\n",
                static_cast<long long>(stopped.elapsed()));
    EXPECT_TRUE(RunEventLoopUntil([&] { return linkUp() == 0; }, 1000));
    // Fills up to 20 s counted from the stop, whatever the waits above took. They end within about
    // 9 s, so time is always left to run.
    RunEventLoop(20000 - static_cast<int>(stopped.elapsed()));
    EXPECT_EQ(linkUp(), 0) << "all through the silence";
    EXPECT_EQ(recorder->Errors.count("ne répond plus"), 1) << "said once";

    // The same process goes on where it stood, on the same open port, so the return is told as an
    // answer and not as a new connection.
    ASSERT_EQ(::kill(static_cast<pid_t>(board->Pid()), SIGCONT), 0);
    EXPECT_TRUE(recorder->WaitForErrors("répond de nouveau", 5000))
        << recorder->Errors.toStdString();
    EXPECT_TRUE(RunEventLoopUntil([&] { return linkUp() == 1; }, 3000));
    stop(*recorder);
}

} // namespace
