/*
 * Runs the built history program as a child process and judges it from outside, by its exit code,
 * its two output streams and the files it leaves. Each test has its own temporary folder, writes
 * logs there through LogBytes, starts the program and reads the results back. The table of export
 * modes starts the process itself; later tests mostly use runHistory, which can wrap the call in a
 * shell for redirections and limits. In these cases exit code 2 goes with a refused command line
 * or output, and 1 with an input or output that fails.
 */
#include "LogWriting.h"
#include "TestSeams.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>
#include <ostream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// One command line and what it must lead to. The arguments are templates: the folder's path is not
// known until the fixture exists, so the test fills it in.
struct CommandCase {
    const char* name;
    QStringList arguments; // {dir} stands for the temporary folder
    int exitCode;
    const char* stderrHas;   // a line standard error must hold, "" for none at all
    const char* outputStart; // the output file's first bytes, "" when no file is expected
};

// Read in test names.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// Writes four input files afresh for each case: a good log, the same log with a damaged line, a
// heading without records, and bytes that are no log at all.
class HistoryCommandLineTest : public testing::TestWithParam<CommandCase> {
protected:
    void SetUp() override {
        std::vector<LoggedMoment> moments;
        // 120 records a minute apart, from 01:00 to 02:59 and from 18.50 to 19.69 degrees. The
        // count matters below: with its heading row an export has 121 lines.
        const QDateTime start(QDate(2026, 10, 25), QTime(1, 0));
        for (int i = 0; i < 120; ++i)
            moments.push_back({start.addSecs(i * 60), 18.5 + i / 100.0});
        write(QStringLiteral("jour.txt"), LogBytes(moments, FrenchSettings()));
        write(QStringLiteral("abime.txt"), LogBytes(moments, FrenchSettings()) + "###\r\n");
        write(QStringLiteral("entete.txt"), LogHeader());
        // The length is given because the bytes include zeros, at which a C string would end. The
        // literal is cut after the first byte since the E that follows would be read as another
        // hex digit.
        write(QStringLiteral("binaire.bin"), QByteArray("\x7f"
                                                        "ELF\x02\x01\x01\0\0\0",
                                                        10));
    }
    // The file is closed, and so flushed, when it goes out of scope; the program started later
    // sees all the bytes. A failed ASSERT leaves just this function, so SetUp goes on to the next
    // file, but the test body is then not run.
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
};

TEST_P(HistoryCommandLineTest, RunsWithoutAWindow) {
    const CommandCase& c = GetParam();
    QStringList arguments;
    // Taken by value because replace changes the string in place and the case is const.
    for (QString a : c.arguments)
        arguments << a.replace(QStringLiteral("{dir}"), dir.path());
    QProcess process;
    // The display variables go so that the program must manage without a window even when the
    // tests run on a desktop. QT_QPA_PLATFORM goes too, or a platform chosen for the test run
    // would reach the program. TZ is set because the logs hold local times without an offset.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Paris"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(HISTORY_PROGRAM), arguments);
    // A program that hangs, on a window for instance, fails here after 60 seconds.
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // A crash has no meaningful exit code, so the way the program ended is checked apart.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.exitCode) << errors.toStdString();
    // An empty expectation means silence: a single warning fails the case.
    if (QByteArrayView(c.stderrHas).isEmpty()) {
        EXPECT_EQ(errors, QString());
    } else {
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.stderrHas))) << errors.toStdString();
    }
    if (errors.contains(QStringLiteral("impossible de lire"))) {
        EXPECT_EQ(errors.count(u'\n'), 1) << "one line";
    }
    // Cases without an expected start end here. The others read the file called sortie, so a new
    // case that expects output must write to that name.
    if (QByteArrayView(c.outputStart).isEmpty())
        return;
    QFile out(dir.filePath(QStringLiteral("sortie")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    // The first bytes also tell the two exports apart: a PNG is decoded and must measure the
    // 640x320 its case asks for, and a CSV must hold 121 line ends, one for the heading and 120
    // for the records.
    EXPECT_TRUE(bytes.startsWith(c.outputStart)) << bytes.left(80).toStdString();
    if (bytes.startsWith("\x89PNG"))
        EXPECT_EQ(QImage::fromData(bytes).size(), QSize(640, 320));
    else
        EXPECT_EQ(bytes.count('\n'), 121);
}

// Some literals are cut in the middle because a hex escape takes all the hex digits that follow
// it, such as the C after the degree sign. ZoneStatedUtc reads the same log as the case before it:
// the local time 01:00:00 stays and the offset changes from +02:00 to +00:00. A damaged line is a
// warning with exit code 0, since the good records are still exported.
INSTANTIATE_TEST_SUITE_P(
    Modes, HistoryCommandLineTest,
    testing::Values(
        CommandCase{"CsvExcel",
                    {"--csv", "excel", "--sortie", "{dir}/sortie", "{dir}/jour.txt"},
                    0,
                    "",
                    "\xEF\xBB\xBF"
                    "Date et heure;Temp\xC3\xA9rature (\xC2\xB0"
                    "C);Pi\xC3\xA8"
                    "ce\r\n"
                    "25/10/2026 01:00:00;18,50;jour\r\n"},
        CommandCase{"CsvInternationalAcrossTheAutumnChange",
                    {"--csv", "international", "--sortie", "{dir}/sortie", "{dir}/jour.txt"},
                    0,
                    "",
                    "instant,temperature_celsius,room\n2026-10-25T01:00:00+02:00,18.50,jour\n"},
        CommandCase{"ZoneStatedUtc",
                    {"--csv", "international", "--fuseau", "UTC", "--sortie", "{dir}/sortie",
                     "{dir}/jour.txt"},
                    0,
                    "",
                    "instant,temperature_celsius,room\n2026-10-25T01:00:00+00:00,18.50,jour\n"},
        CommandCase{"PngAtAGivenSize",
                    {"--png", "{dir}/sortie", "--taille", "640x320", "{dir}/jour.txt"},
                    0,
                    "",
                    "\x89PNG"},
        CommandCase{"SkippedLinesAreCounted",
                    {"--csv", "excel", "--sortie", "{dir}/sortie", "{dir}/abime.txt"},
                    0,
                    "korvanel-historique : 1 ligne illisible ignorée (abime.txt : ligne 126)\n",
                    "\xEF\xBB\xBF"},
        CommandCase{"MissingFile",
                    {"--csv", "excel", "--sortie", "{dir}/sortie", "{dir}/absent.txt"},
                    1,
                    "korvanel-historique : impossible de lire absent.txt : fichier introuvable\n",
                    ""},
        CommandCase{"NotALog",
                    {"--png", "{dir}/sortie", "{dir}/binaire.bin"},
                    1,
                    "korvanel-historique : impossible de lire binaire.bin : ce n'est pas un "
                    "enregistrement de température\n",
                    ""},
        CommandCase{"HeaderOnly",
                    {"--csv", "excel", "--sortie", "{dir}/sortie", "{dir}/entete.txt"},
                    1,
                    "korvanel-historique : aucun relevé dans",
                    ""},
        CommandCase{"UnknownCsvForm",
                    {"--csv", "tableur", "--sortie", "{dir}/sortie", "{dir}/jour.txt"},
                    2,
                    "forme de CSV inconnue « tableur »",
                    ""},
        CommandCase{"OutputNotWritable",
                    {"--csv", "excel", "--sortie", "{dir}/nul/part.csv", "{dir}/jour.txt"},
                    1,
                    "korvanel-historique : impossible d'écrire",
                    ""}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// What one run gave back. ExitCode is -1 when the program did not end by itself, a value that no
// test expects.
struct ProgramRun {
    int ExitCode = -1;
    QByteArray Output;
    QString Errors;
};

// The real program, without a display, in the zone the logs were written in.
ProgramRun runHistory(const QStringList& arguments, const QString& shellPrefix = {},
                      const QString& shellSuffix = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Paris"));
    process.setProcessEnvironment(environment);
    // Started directly, the arguments reach the program without passing through a shell's quoting.
    if (shellPrefix.isEmpty() && shellSuffix.isEmpty()) {
        process.start(QStringLiteral(HISTORY_PROGRAM), arguments);
    } else {
        // With the prefix ":;", which does nothing, and a redirection as suffix, the line reads :;
        // exec 'program' '--csv' ... >> 'log'. exec puts the program in the shell's place, so its
        // exit code comes back unaltered, and open files, limits and ignored signals set by the
        // prefix carry over. Arguments are put between single quotes as they are: none may contain
        // a single quote, while an empty one survives as ''.
        QString line =
            shellPrefix + QStringLiteral(" exec '") + QStringLiteral(HISTORY_PROGRAM) + u'\'';
        for (const QString& a : arguments)
            line += QStringLiteral(" '") + a + u'\'';
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line + shellSuffix});
    }
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(process.waitForFinished(60000));
    ProgramRun run;
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Output = process.readAllStandardOutput();
    run.Errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Gives an empty array for a file that cannot be opened, so a missing file and an empty one look
// alike. Comparing with known, non-empty bytes catches both.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Provides one log, x/salon.txt, and keeps its bytes so that a test can prove the log was not
// touched. The expected rows call the room salon, after the file.
class HistorySafetyTest : public testing::Test {
protected:
    void SetUp() override {
        // The subfolder gives the path tests something to go into and out of again, as in x/../.
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("x")));
        log = dir.filePath(QStringLiteral("x/salon.txt"));
        write(log, dayLog(QDate(2026, 12, 17), 18.5));
        original = readAll(log);
    }
    // One record a minute from 10:00, each a tenth of a degree above the last: 18.5, 18.6 and so
    // on. The heading is included, so a test that wants several days under one heading must cut it
    // from the later ones. A large count runs past midnight: 1400 records begun on the 17th end at
    // 09:19 on the 18th.
    static QByteArray dayLog(QDate day, double first, int count = 60) {
        std::vector<LoggedMoment> moments;
        for (int i = 0; i < count; ++i)
            moments.push_back({QDateTime(day, QTime(10, 0)).addSecs(i * 60), first + i / 10.0});
        return LogBytes(moments, FrenchSettings());
    }
    // Opening for writing alone truncates, so a second call on the same path replaces the file.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
    QString log;
    // The log as SetUp wrote it. It does not follow later calls of write, so a test that replaces
    // the log cannot compare against it.
    QByteArray original;
};

// One way to name the log as output, for one of the two exports.
struct Spelling {
    const char* name;
    const char* output; // {dir} stands for the temporary folder
    bool picture;       // --png rather than --csv
};

// GoogleTest finds this through the argument's type when it prints a parameter; without it the
// struct would be shown as raw bytes.
void PrintTo(const Spelling& c, std::ostream* os) {
    *os << c.name;
}

class InputAsOutputTest : public HistorySafetyTest, public testing::WithParamInterface<Spelling> {};

// Same path, a symbolic link, and a path through "./../": the log is refused as output, by
// both exports, before anything is written.
TEST_P(InputAsOutputTest, IsRefusedAndTheLogStaysByteForByte) {
    const Spelling& spelling = GetParam();
    const bool picture = spelling.picture;
    // The link is made for each case, though only two of them go through it.
    ASSERT_TRUE(QFile::link(log, dir.filePath(QStringLiteral("lien.txt"))));
    QString output = QString::fromLatin1(spelling.output);
    output.replace(QStringLiteral("{dir}"), dir.path());
    // --png takes the output path itself, whereas --csv takes the form and leaves the path to
    // --sortie.
    const QStringList arguments =
        picture ? QStringList{QStringLiteral("--png"), output, log}
                : QStringList{QStringLiteral("--csv"), QStringLiteral("excel"),
                              QStringLiteral("--sortie"), output, log};
    const ProgramRun run = runHistory(arguments);
    EXPECT_EQ(run.ExitCode, 2) << run.Errors.toStdString();
    EXPECT_EQ(run.Errors.count(u'\n'), 1) << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("rien n'y sera écrit")))
        << run.Errors.toStdString();
    // The whole content is compared and not just the size, since a rewrite could keep the length.
    EXPECT_EQ(readAll(log), original);
}

// Each spelling comes once per export. They all lead to the same file, but comparing the path
// texts would catch only the first pair.
INSTANTIATE_TEST_SUITE_P(Spellings, InputAsOutputTest,
                         testing::Values(Spelling{"SamePathCsv", "{dir}/x/salon.txt", false},
                                         Spelling{"SamePathPng", "{dir}/x/salon.txt", true},
                                         Spelling{"SymbolicLinkCsv", "{dir}/lien.txt", false},
                                         Spelling{"SymbolicLinkPng", "{dir}/lien.txt", true},
                                         Spelling{"DotDotCsv", "{dir}/x/./../x/salon.txt", false},
                                         Spelling{"DotDotPng", "{dir}/x/./../x/salon.txt", true}),
                         [](const testing::TestParamInfo<Spelling>& info) {
                             // GoogleTest allows just letters, digits and underscores here, which
                             // the case names keep to.
                             return std::string(info.param.name);
                         });

// Another recording, not among the inputs, is no export target either.
TEST_F(HistorySafetyTest, RefusesToWriteOverAnyRecording) {
    // A log of the same form as the input, but passed only as the output, so checking the output
    // against the inputs would not be enough to refuse it.
    const QString other = dir.filePath(QStringLiteral("chambre.txt"));
    write(other, dayLog(QDate(2026, 12, 17), 16));
    const QByteArray before = readAll(other);
    const ProgramRun run = runHistory(
        {QStringLiteral("--csv"), QStringLiteral("excel"), QStringLiteral("--sortie"), other, log});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(readAll(other), before);
}

// What the viewer would read as a log is no output, with or without its header, and standard
// output that is the log read is refused before a byte is written (">>" would append to it).
TEST_F(HistorySafetyTest, RefusesEverythingItWouldReadAsALog) {
    // Cutting off the heading leaves bare records; the second file keeps the heading but not at
    // its start. Neither can be recognised by comparing its first bytes with the heading.
    const QString headerless = dir.filePath(QStringLiteral("sans-entete.txt"));
    write(headerless, original.mid(LogHeader().size()));
    const QString blankFirst = dir.filePath(QStringLiteral("ligne-vide.txt"));
    write(blankFirst, "\r\n" + original);
    for (const QString& other : {headerless, blankFirst}) {
        const QByteArray before = readAll(other);
        const ProgramRun run = runHistory({QStringLiteral("--csv"), QStringLiteral("excel"),
                                           QStringLiteral("--sortie"), other, log});
        EXPECT_EQ(run.ExitCode, 2) << other.toStdString();
        EXPECT_EQ(readAll(other), before);
    }
    // The program gets a dash here and not a path: the shell opens the file, so the arguments do
    // not show that the output and the log are the same.
    const QStringList toStandardOutput{QStringLiteral("--csv"), QStringLiteral("excel"),
                                       QStringLiteral("--sortie"), QStringLiteral("-"), log};
    const ProgramRun appended =
        runHistory(toStandardOutput, QStringLiteral(":;"), QStringLiteral(" >> '%1'").arg(log));
    EXPECT_EQ(appended.ExitCode, 2) << appended.Errors.toStdString();
    EXPECT_TRUE(appended.Errors.contains(QStringLiteral("la sortie standard est l'enregistrement")))
        << appended.Errors.toStdString();
    EXPECT_EQ(readAll(log), original);
    // Another log taking standard output is refused too.
    const ProgramRun onOther = runHistory(toStandardOutput, QStringLiteral(":;"),
                                          QStringLiteral(" >> '%1'").arg(headerless));
    EXPECT_EQ(onOther.ExitCode, 2) << onOther.Errors.toStdString();
    // The shell empties the log before the program starts: too late to save it, but said.
    const ProgramRun emptied =
        runHistory(toStandardOutput, QStringLiteral(":;"), QStringLiteral(" > '%1'").arg(log));
    EXPECT_EQ(emptied.ExitCode, 2);
    EXPECT_TRUE(emptied.Errors.contains(QStringLiteral("« > » l'a vidé")))
        << emptied.Errors.toStdString();
    // Empty because the shell truncated it on opening, and nothing may have been written into it
    // since, not even a CSV heading.
    EXPECT_EQ(readAll(log), QByteArray());
}

// A FIFO and a device are written into, never replaced by a file: the FIFO's reader gets the
// CSV, and /dev/null (in a private mount namespace, on a /dev of its own) stays a device.
TEST_F(HistorySafetyTest, WritesIntoWhatIsNotAFile) {
    // Opening a FIFO for writing normally waits until a reader has it open, so cat is started
    // before the program.
    const QString fifo = dir.filePath(QStringLiteral("tube"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess reader;
    reader.start(QStringLiteral("cat"), {fifo});
    ASSERT_TRUE(reader.waitForStarted());
    const ProgramRun run = runHistory({QStringLiteral("--csv"), QStringLiteral("international"),
                                       QStringLiteral("--sortie"), fifo, log});
    // cat ends when the writer closes the FIFO. Had the program put a new file in its place, cat
    // would go on waiting at the old one and this would time out.
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    EXPECT_TRUE(reader.readAllStandardOutput().startsWith(
        "instant,temperature_celsius,room\n2026-12-17T10:00:00+01:00,18.50,salon\n"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // The probe runs a command that does nothing in a new mount namespace, to see whether that is
    // permitted. The FIFO has been checked by then, so a skip leaves out just the device.
    if (::geteuid() != 0 || QProcess::execute(QStringLiteral("unshare"),
                                              {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "/dev/null not tried: needs root and a private mount namespace";
    // The program, then a look at /dev/null, inside the namespace ("$0" is the word "exec").
    const ProgramRun devNull = runHistory(
        {QStringLiteral("--csv"), QStringLiteral("excel"), QStringLiteral("--sortie"),
         QStringLiteral("/dev/null"), log},
        QStringLiteral("exec unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /dev "
                       "&& mknod -m 666 /dev/null c 1 3 && \"$@\"; code=$?; test -c "
                       "/dev/null && exit $code; exit 99'"),
        {});
    // The inner script passes the program's exit code on only if /dev/null is still a character
    // device, and ends with 99 if not. A single zero thus shows both that the export succeeded and
    // that the device is still there.
    EXPECT_EQ(devNull.ExitCode, 0) << devNull.Errors.toStdString();
}

// The filesystem fills up while an export is written: the export made before stays whole.
TEST_F(HistorySafetyTest, AFailedExportLeavesTheEarlierOneWhole) {
    // Enough records for an export larger than the room left.
    write(log, dayLog(QDate(2026, 12, 17), 10, 1400));
    // The first export is the one to be preserved. It has 1400 records, and the log is then
    // doubled to 2800, so the second export needs about twice the space.
    const QString target = dir.filePath(QStringLiteral("rapport.csv"));
    ProgramRun first = runHistory({QStringLiteral("--csv"), QStringLiteral("excel"),
                                   QStringLiteral("--sortie"), target, log});
    ASSERT_EQ(first.ExitCode, 0) << first.Errors.toStdString();
    // The second day's records start at 10:00 on the 18th, after the first run has ended at 09:19,
    // so no instant occurs twice.
    write(log, dayLog(QDate(2026, 12, 17), 10, 1400) + dayLog(QDate(2026, 12, 18), 10, 1400));
    const QByteArray earlier = readAll(target);

    // A small filesystem of its own when this runs as root; else a file-size limit on the
    // child, which fails its writes the same way (EFBIG instead of ENOSPC).
    const QString small = dir.filePath(QStringLiteral("petit"));
    // The mount point has to exist before the mount is tried.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("petit")));
    const bool mounted =
        QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=80k"), QStringLiteral("tmpfs"), small}) == 0;
    QString placed = target;
    // Rows here take 33 or 34 bytes, so the earlier export is about 46,700 bytes and the new one
    // about 93,400. In blocks of 512 bytes the limit is 91 + 4 = 95 blocks, or 48,640 bytes: above
    // the old size and below the new. XFSZ is ignored because the signal would otherwise kill the
    // program; ignored, it lets the write return an error.
    QString prefix = QStringLiteral("trap '' XFSZ; ulimit -f %1;").arg(earlier.size() / 512 + 4);
    if (mounted) {
        // The earlier export is copied onto the small filesystem, where its 46,700 bytes fit in 80
        // KiB but the new 93,400 do not. The limit on the child is then not needed.
        placed = small + QStringLiteral("/rapport.csv");
        write(placed, earlier);
        prefix.clear();
    }
    const ProgramRun run = runHistory(
        {QStringLiteral("--csv"), QStringLiteral("excel"), QStringLiteral("--sortie"), placed, log},
        prefix);
    // The file and the listing are both read before the unmount, which takes the small
    // filesystem's contents out of reach.
    const QByteArray after = readAll(placed);
    const QStringList left = QDir(mounted ? small : dir.path()).entryList(QDir::Files);
    if (mounted)
        QProcess::execute(QStringLiteral("umount"), {small});
    // Says in the test output which of the two ways was taken, since they lead to different error
    // messages.
    std::cout << "  [ filesystem ] " << (mounted ? "tmpfs of 80 KiB" : "RLIMIT_FSIZE") << '\n';
    EXPECT_EQ(run.ExitCode, 1) << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("impossible d'écrire")) &&
                (run.Errors.contains(QStringLiteral("plus de place")) ||
                 run.Errors.contains(QStringLiteral("taille maximale"))))
        << run.Errors.toStdString();
    EXPECT_EQ(after, earlier);
    EXPECT_EQ(left.size(), mounted ? 1 : 2) << left.join(u' ').toStdString(); // no temporary left
}

// Days 15, 14, 16 in that order: exported in instant order, and the clock going back is said.
TEST_F(HistorySafetyTest, SortsAFileWhoseClockWentBackAndSaysSo) {
    // Three records a day, with the later headings cut off so that the file has just one. The
    // clock goes back once, from the 15th to the 14th; the step to the 16th goes forward.
    QByteArray bytes = dayLog(QDate(2026, 12, 15), 18, 3);
    for (const QDate day : {QDate(2026, 12, 14), QDate(2026, 12, 16)})
        bytes += dayLog(day, 18, 3).mid(LogHeader().size());
    write(log, bytes);
    const ProgramRun run = runHistory({QStringLiteral("--csv"), QStringLiteral("international"),
                                       QStringLiteral("--sortie"), QStringLiteral("-"), log});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("salon.txt : l'horloge a reculé 1 fois")))
        << run.Errors.toStdString();
    // The heading and nine records: rows 1 to 3 are the 14th, 4 to 6 the 15th and 7 to 9 the 16th.
    // Without trimmed, the final line end would add an eleventh, empty row.
    const QList<QByteArray> rows = run.Output.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 10);
    EXPECT_TRUE(rows[1].startsWith("2026-12-14T10:00:00+01:00"));
    EXPECT_TRUE(rows[4].startsWith("2026-12-15T10:00:00+01:00"));
    EXPECT_TRUE(rows[9].startsWith("2026-12-16T10:02:00+01:00"));
}

// Two rooms keep their names; two daily files of one recording are one room; a file given
// twice counts once.
TEST_F(HistorySafetyTest, ExportsRoomsSideBySide) {
    const QString chambre = dir.filePath(QStringLiteral("chambre.txt"));
    write(chambre, dayLog(QDate(2026, 12, 17), 16, 2));
    write(dir.filePath(QStringLiteral("salon-2026-12-17.txt")), dayLog(QDate(2026, 12, 17), 20, 2));
    write(dir.filePath(QStringLiteral("salon-2026-12-18.txt")), dayLog(QDate(2026, 12, 18), 21, 2));
    // The later day is passed first, and chambre.txt comes twice under two paths, the second
    // through x/../, so neither the order nor the text of the paths may matter to the result.
    const ProgramRun run = runHistory({QStringLiteral("--csv"), QStringLiteral("international"),
                                       QStringLiteral("--sortie"), QStringLiteral("-"),
                                       dir.filePath(QStringLiteral("salon-2026-12-18.txt")),
                                       dir.filePath(QStringLiteral("salon-2026-12-17.txt")),
                                       chambre, dir.path() + QStringLiteral("/x/../chambre.txt")});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    // At the same instant salon stands before chambre, as in the arguments. A second count of
    // chambre would show as repeated rows, and the date in a daily file's name must not become
    // part of the room's name.
    EXPECT_EQ(run.Output, QByteArray("instant,temperature_celsius,room\n"
                                     "2026-12-17T10:00:00+01:00,20.00,salon\n"
                                     "2026-12-17T10:00:00+01:00,16.00,chambre\n"
                                     "2026-12-17T10:01:00+01:00,20.10,salon\n"
                                     "2026-12-17T10:01:00+01:00,16.10,chambre\n"
                                     "2026-12-18T10:00:00+01:00,21.00,salon\n"
                                     "2026-12-18T10:01:00+01:00,21.10,salon\n"));
}

// With no locale at all (as from cron), French daily files for days 1 to 12 take their dates
// from their names; a log whose dates read both ways needs --ordre-dates, and says so.
TEST_F(HistorySafetyTest, DatesDailyFilesByTheirNamesUnderNoLocale) {
    // Up to day 12 the day could also be a month: 04/12/2026 alone may mean 4 December or 12
    // April.
    QStringList daily;
    for (int d = 1; d <= 12; ++d) {
        daily << dir.filePath(QStringLiteral("salon-2026-12-%1.txt").arg(d, 2, 10, QChar(u'0')));
        write(daily.back(), dayLog(QDate(2026, 12, d), 18, 2));
    }
    // The same kind of date, but without one in the file name to settle the order.
    const QString undated = dir.filePath(QStringLiteral("chambre.txt"));
    write(undated, dayLog(QDate(2026, 12, 4), 16, 2));
    // runHistory passes the test's own environment on, so it cannot serve here: env -i starts the
    // program with an empty one, without a locale and without TZ. The expected rows accordingly
    // carry +00:00. In the joined text standard error comes first, then standard output.
    const auto runBare = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/env"),
                      QStringList{QStringLiteral("-i"), QStringLiteral(HISTORY_PROGRAM)} +
                          arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardError()) +
                                                 process.readAllStandardOutput()};
    };
    const QStringList toStandardOutput{QStringLiteral("--csv"), QStringLiteral("international"),
                                       QStringLiteral("--sortie"), QStringLiteral("-")};
    const auto [dailyCode, dailyText] = runBare(toStandardOutput + daily);
    EXPECT_EQ(dailyCode, 0) << dailyText.toStdString();
    // The second record of each day is looked for, one minute on and a tenth of a degree warmer,
    // so reading the first line alone would not pass.
    for (int d = 1; d <= 12; ++d)
        EXPECT_TRUE(dailyText.contains(
            QStringLiteral("2026-12-%1T10:01:00+00:00,18.10,salon\n").arg(d, 2, 10, QChar(u'0'))))
            << d;
    // The program's messages start with its name, so this asserts that it had nothing to report.
    EXPECT_FALSE(dailyText.contains(QStringLiteral("korvanel-historique :")))
        << dailyText.toStdString();

    // An ambiguous date ends in exit code 1 and not in a guess, and the message must name the
    // option that settles it.
    const auto [asked, askedText] = runBare(toStandardOutput + QStringList{undated});
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(askedText.contains(QStringLiteral("--ordre-dates jma|mja|amj")))
        << askedText.toStdString();
    // The same file again, now with the order stated: its dates are read as 4 December.
    const auto [stated, statedText] =
        runBare(QStringList{QStringLiteral("--ordre-dates"), QStringLiteral("jma")} +
                toStandardOutput + QStringList{undated});
    EXPECT_EQ(stated, 0) << statedText.toStdString();
    EXPECT_TRUE(statedText.contains(QStringLiteral("2026-12-04T10:00:00+00:00,16.00,chambre")))
        << statedText.toStdString();
}

// One name in two folders is two places, named by their folders; a daily file and its backup
// copy count each record once and say so, and say an instant they disagree on; a date far from
// the rest is left out and said.
TEST_F(HistorySafetyTest, TellsRoomsApartAndCountsCopiesOnce) {
    for (const char* folder : {"maison", "chalet", "sauvegarde"})
        ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(folder)));
    write(dir.filePath(QStringLiteral("maison/salon.txt")), dayLog(QDate(2026, 12, 14), 20, 2));
    write(dir.filePath(QStringLiteral("chalet/salon.txt")), dayLog(QDate(2026, 12, 14), 5, 2));
    // Two records, 21,00 at 10:00 and 21,10 at 10:01. The copy below changes the second alone, so
    // the first becomes a duplicate and the second a contradiction.
    const QByteArray day = dayLog(QDate(2026, 12, 15), 21, 2);
    write(dir.filePath(QStringLiteral("cuisine-2026-12-15.txt")), day);
    // The copy was taken before a value was corrected: one instant with two values.
    write(dir.filePath(QStringLiteral("sauvegarde/cuisine-2026-12-15.txt")),
          QByteArray(day).replace("21,10", "21,20"));
    // One good record followed by one in the year 9999, which must be counted in the messages but
    // not appear among the rows.
    write(dir.filePath(QStringLiteral("cuisine-2026-12-16.txt")),
          dayLog(QDate(2026, 12, 16), 22, 1) + "17/12/9999\t10:00:00\t40,00\r\n");
    const ProgramRun run = runHistory(
        {QStringLiteral("--csv"), QStringLiteral("international"), QStringLiteral("--sortie"),
         QStringLiteral("-"), dir.filePath(QStringLiteral("maison/salon.txt")),
         dir.filePath(QStringLiteral("chalet/salon.txt")),
         dir.filePath(QStringLiteral("cuisine-2026-12-15.txt")),
         dir.filePath(QStringLiteral("sauvegarde/cuisine-2026-12-15.txt")),
         dir.filePath(QStringLiteral("cuisine-2026-12-16.txt"))});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    // The two salon files are separate rooms, so their folders are put in front, while cuisine
    // stays one room across its three files. The record shared by the copies appears once; where
    // they disagree both values are kept, 21.10 and then 21.20.
    EXPECT_EQ(run.Output, QByteArray("instant,temperature_celsius,room\n"
                                     "2026-12-14T10:00:00+01:00,20.00,maison/salon\n"
                                     "2026-12-14T10:00:00+01:00,5.00,chalet/salon\n"
                                     "2026-12-14T10:01:00+01:00,20.10,maison/salon\n"
                                     "2026-12-14T10:01:00+01:00,5.10,chalet/salon\n"
                                     "2026-12-15T10:00:00+01:00,21.00,cuisine\n"
                                     "2026-12-15T10:01:00+01:00,21.10,cuisine\n"
                                     "2026-12-15T10:01:00+01:00,21.20,cuisine\n"
                                     "2026-12-16T10:00:00+01:00,22.00,cuisine\n"));
    // The one duplicate is 10:00 on the 15th, and the one instant with two values is 10:01.
    EXPECT_TRUE(run.Errors.contains(QStringLiteral("est une copie de")) &&
                run.Errors.contains(QStringLiteral("cuisine : 1 relevé(s) en double")) &&
                run.Errors.contains(
                    QStringLiteral("cuisine : 1 instant(s) avec des températures différentes")))
        << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains(
        QStringLiteral("cuisine-2026-12-16.txt : 1 ligne datée(s) loin du reste")))
        << run.Errors.toStdString();
}

// A command line with its expected answer. Each text contains the empty string, so an empty
// errorHas or outputHas makes no demand on that stream.
struct UsageCase {
    const char* name;
    QStringList arguments;
    int exitCode;
    const char* errorHas;
    const char* outputHas;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the log from HistorySafetyTest and runs once for each command line of the table.
class HistoryUsageTest : public HistorySafetyTest, public testing::WithParamInterface<UsageCase> {};

// Usage errors are one French line and exit 2; help and version go to standard output.
TEST_P(HistoryUsageTest, AnswersLikeTheRecorder) {
    const UsageCase& c = GetParam();
    QStringList arguments;
    // Both placeholders are filled in on a copy. An argument that is empty, as in EmptyZone, stays
    // an argument of its own, because runHistory quotes it for the shell.
    for (QString a : c.arguments)
        arguments
            << a.replace(QStringLiteral("{log}"), log).replace(QStringLiteral("{dir}"), dir.path());
    // Standard input holds the log.
    const ProgramRun run = runHistory(arguments, QStringLiteral("exec <'%1';").arg(log));
    EXPECT_EQ(run.ExitCode, c.exitCode) << run.Errors.toStdString();
    EXPECT_TRUE(run.Errors.contains(QString::fromUtf8(c.errorHas))) << run.Errors.toStdString();
    if (c.exitCode == 2) {
        EXPECT_EQ(run.Errors.count(u'\n'), 1) << run.Errors.toStdString();
    }
    EXPECT_TRUE(run.Output.contains(c.outputHas)) << run.Output.left(200).toStdString();
    // Several refused lines name b.csv and must not create it. A file called "-" would mean that
    // the dash was taken for a path; the program shares the test's working directory, so the file
    // would turn up here.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("b.csv"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("-")));
}

// WindowWithoutADisplay asks for no export, which leaves the window, and that is refused without a
// display. Standard input has no file name to take the room from, hence "entrée standard" where
// the same log given by its path yields salon. KORVANEL_VERSION must be a string literal, since it
// is joined to the literals around it.
INSTANTIATE_TEST_SUITE_P(
    Lines, HistoryUsageTest,
    testing::Values(
        UsageCase{"UnknownOption", {"--nimportequoi"}, 2, "option inconnue « --nimportequoi »", ""},
        UsageCase{"Version", {"--version"}, 0, "", "korvanel-historique " KORVANEL_VERSION "\n"},
        UsageCase{"Help", {"--help"}, 0, "", "Utilisation :"},
        UsageCase{"CsvAndPng",
                  {"--csv", "excel", "--png", "{dir}/a.png", "--sortie", "{dir}/b.csv", "{log}"},
                  2,
                  "une sortie à la fois",
                  ""},
        UsageCase{"PngWithSortie",
                  {"--png", "{dir}/a.png", "--sortie", "{dir}/b.csv", "{log}"},
                  2,
                  "--sortie ne va qu'avec --csv",
                  ""},
        UsageCase{"TwiceTheSameOption",
                  {"--csv", "excel", "--sortie", "{dir}/b.csv", "--sortie", "{dir}/b.csv", "{log}"},
                  2,
                  "donnée deux fois",
                  ""},
        UsageCase{"UnknownZone",
                  {"--csv", "excel", "--fuseau", "Mars/Olympus", "--sortie", "-", "{log}"},
                  2,
                  "fuseau inconnu « Mars/Olympus »",
                  ""},
        UsageCase{"WindowWithoutADisplay", {"{log}"}, 2, "aucun affichage", ""},
        UsageCase{"EmptyZone",
                  {"--csv", "excel", "--fuseau", "", "--sortie", "-", "{log}"},
                  2,
                  "le fuseau ne peut pas être vide",
                  ""},
        UsageCase{"PictureTooLarge",
                  {"--png", "{dir}/a.png", "--taille", "10001x600", "{log}"},
                  2,
                  "taille invalide « 10001x600 »",
                  ""},
        UsageCase{"UnknownDateOrder",
                  {"--csv", "excel", "--ordre-dates", "jam", "--sortie", "-", "{log}"},
                  2,
                  "ordre des dates inconnu « jam »",
                  ""},
        UsageCase{"DashReadsStandardInput",
                  {"--csv", "excel", "--sortie", "-", "-"},
                  0,
                  "",
                  "17/12/2026 10:00:00;18,50;entrée standard\r\n"},
        UsageCase{"SortieDashIsStandardOutput",
                  {"--csv", "excel", "--sortie", "-", "{log}"},
                  0,
                  "",
                  "17/12/2026 10:00:00;18,50;salon\r\n"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

} // namespace
