#include "LogState.h"
#include "LogFileSupport.h"
#include "LogText.h"
#include "RegionalFormats.h"
#include "TestSeams.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class LogStateTest : public testing::Test {
protected:
    QString filePath(const QString& name) const { return folder.filePath(name); }
    QByteArray record(const char* time, const char* mean) const {
        return QByteArray("14/12/2007\t") + time + '\t' + mean + "\r\n";
    }
    // The failure to report: the first of the recording.
    std::optional<LogError> tick(const char* time, std::optional<double> mean,
                                 const RegionalSettings& settings = FrenchSettings()) {
        clock.Time = QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss"));
        const LogStepOutcome step = log.LoggingStep(mean, ReadMoment(clock), settings);
        return step.FirstFailure ? step.Error : std::nullopt;
    }

    QTemporaryDir folder;
    FixedClock clock{QDate(2007, 12, 14), QTime(14, 5, 9)};
    LogState log;
};

TEST_F(LogStateTest, OpeningStartsTheRecordingWithTheHeader) {
    ASSERT_FALSE(log.OpenLog(filePath("salon.txt")));
    EXPECT_TRUE(log.Recording);
    EXPECT_TRUE(log.LogHandle.Valid());
    EXPECT_EQ(log.LogPath, filePath("salon.txt"));
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader());
}

TEST_F(LogStateTest, FailedOpeningLeavesTheRecordingOff) {
    const std::optional<LogError> error = log.OpenLog(filePath("absent/salon.txt"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Step, LogStep::Create);
    EXPECT_EQ(error->Errno, ENOENT);
    EXPECT_FALSE(log.Recording);
    EXPECT_FALSE(log.LogHandle.Valid());
    // Ticks log nothing and do not fail.
    EXPECT_FALSE(tick("14:05:09", 21.5));
    EXPECT_TRUE(log.NowTimeText.isEmpty());
}

// Each row is one chart tick; after it the file holds the header and every record so far.
TEST_F(LogStateTest, AtMostOneRecordPerSecondAndNoneForTicksWithoutReading) {
    const struct {
        const char* time;
        std::optional<double> mean;
        const char* record; // nullptr: nothing written
        const char* lastLogged;
    } ticks[] = {
        {"14:05:09", 21.5, "21,50", "14:05:09"},
        {"14:05:09", 22.0, nullptr, "14:05:09"}, // same second: only the first writes
        {"14:05:10", std::nullopt, nullptr, "14:05:09"},
        {"14:05:10", 20.125, "20,13", "14:05:10"}, // the empty tick did not hide it
        {"14:05:10", std::nullopt, nullptr, "14:05:10"},
        {"14:05:11", -3.125, "-3,13", "14:05:11"},
        {"14:05:12", -0.003, "0,00", "14:05:12"},
    };
    ASSERT_FALSE(log.OpenLog(filePath("salon.txt")));
    QByteArray expected = LogHeader();
    for (const auto& t : ticks) {
        EXPECT_FALSE(tick(t.time, t.mean)) << t.time;
        if (t.record)
            expected += record(t.time, t.record);
        EXPECT_EQ(ReadBytes(filePath("salon.txt")), expected) << t.time;
        EXPECT_EQ(log.NowTimeText, t.time);
        EXPECT_EQ(log.LastLoggedTime, t.lastLogged);
    }
}

// A tick of whole days reads the same time every time: the day tells the records apart.
TEST_F(LogStateTest, TicksOfWholeDaysEachWriteARecord) {
    ASSERT_FALSE(log.OpenLog(filePath("salon.txt")));
    QByteArray expected = LogHeader();
    for (const int days : {0, 1, 481, 961}) {
        clock.Date = QDate(2007, 12, 14).addDays(days);
        EXPECT_FALSE(log.LoggingStep(21.5, ReadMoment(clock), FrenchSettings()).Error) << days;
        expected += DateText(clock.Date, FrenchSettings()).toLatin1() + "\t14:05:09\t21,50\r\n";
    }
    // Two ticks in one second of one day still give one record.
    log.LoggingStep(22.0, ReadMoment(clock), FrenchSettings());
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), expected);
}

TEST_F(LogStateTest, TwelveHourClockRecordsTheDesignatorOncePerSecond) {
    ASSERT_FALSE(log.OpenLog(filePath("salon.txt")));
    clock.Time = QTime(14, 5, 9);
    log.LoggingStep(20.125, ReadMoment(clock), AmericanSettings());
    log.LoggingStep(19.0, ReadMoment(clock), AmericanSettings());
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader() + "12/14/07\t2:05:09 PM\t20.13\r\n");
}

TEST_F(LogStateTest, ATickOnMidnightPairsTheDateWithItsOwnTime) {
    // Every reading of this clock takes a millisecond, and the first one falls just before
    // midnight: a date and a time read one after the other belong to two days.
    class RunningClock final : public Clock {
    public:
        QDate CurrentDate() const override { return next().date(); }
        QTime CurrentTime() const override { return next().time(); }
        mutable QDateTime now{QDate(2007, 12, 14), QTime(23, 59, 59, 999)};

    private:
        QDateTime next() const {
            const QDateTime read = now;
            now = now.addMSecs(1);
            return read;
        }
    };
    for (const bool timeFirst : {false, true}) {
        RunningClock running;
        if (timeFirst)
            running.CurrentTime();
        const Moment moment = ReadMoment(running);
        EXPECT_EQ(QDateTime(moment.Date, moment.Time).secsTo(running.now), 0) << timeFirst;
    }
    ASSERT_FALSE(log.OpenLog(filePath("salon.txt")));
    RunningClock running;
    log.LoggingStep(21.5, ReadMoment(running), FrenchSettings());
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader() + "15/12/2007\t00:00:00\t21,50\r\n");
}

TEST_F(LogStateTest, LastLoggedTimeOutlivesTheRecording) {
    ASSERT_FALSE(log.OpenLog(filePath("salon.txt")));
    tick("14:05:09", 21.5);
    log.CloseLog();
    EXPECT_FALSE(log.Recording);
    EXPECT_FALSE(log.LogHandle.Valid());
    EXPECT_EQ(log.NowTimeText, "14:05:09");
    EXPECT_EQ(log.LastLoggedTime, "14:05:09");
    EXPECT_FALSE(tick("14:05:10", 21.5)) << "ticks between recordings log nothing";
    EXPECT_EQ(log.NowTimeText, "14:05:09");

    // The same file again: it is no longer locked, so it becomes the backup.
    ASSERT_FALSE(log.OpenLog(filePath("salon.txt")));
    EXPECT_EQ(ReadBytes(filePath("salon.BAK")), LogHeader() + record("14:05:09", "21,50"));
    tick("14:05:09", 23.0); // same time text as the last tick of the previous recording
    tick("14:05:10", 24.0);
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader() + record("14:05:10", "24,00"));
}

TEST_F(LogStateTest, OpeningWhileRecordingDoesNothing) {
    ASSERT_FALSE(log.OpenLog(filePath("salon.txt")));
    EXPECT_FALSE(log.OpenLog(filePath("other.txt")));
    EXPECT_EQ(log.LogPath, filePath("salon.txt"));
    EXPECT_EQ(Entries(folder.path()), QStringList{"salon.txt"});
}

TEST_F(LogStateTest, WriteFailureIsReportedOncePerRecordingAndTheRecordingGoesOn) {
    ASSERT_FALSE(log.OpenLog(filePath("salon.txt")));
    const QByteArray first = record("14:05:09", "21,50");
    {
        FileSizeLimit full(LogHeader().size() + first.size() + 10);
        EXPECT_FALSE(tick("14:05:09", 21.5));
        const std::optional<LogError> error = tick("14:05:10", 21.5); // only partly fits
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Step, LogStep::Write);
        EXPECT_EQ(error->Errno, EFBIG);
        EXPECT_EQ(error->Path, filePath("salon.txt"));
        EXPECT_FALSE(tick("14:05:11", 21.5)) << "reported a second time";
        EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader() + first) << "half a line left";
        EXPECT_TRUE(log.Recording);
        full.Lift();
        EXPECT_FALSE(tick("14:05:12", 22.0));
    }
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader() + first + record("14:05:12", "22,00"));

    // A new recording reports its own first failure.
    log.CloseLog();
    ASSERT_FALSE(log.OpenLog(filePath("other.txt")));
    FileSizeLimit full(LogHeader().size());
    EXPECT_TRUE(tick("14:05:13", 21.5));
}

TEST_F(LogStateTest, FullDiskIsReportedOnceAndLeavesWholeRecords) {
    ASSERT_TRUE(QDir(folder.path()).mkdir("disk"));
    ScopedMount disk(filePath("disk"));
    if (!disk.Tmpfs("size=8k,mode=0755"))
        GTEST_SKIP() << "cannot mount a small tmpfs: " << disk.Why();
    ASSERT_FALSE(log.OpenLog(filePath("disk/salon.txt")));

    std::vector<LogError> reported;
    int written = 0;
    QTime time(0, 0, 0);
    for (int i = 0; i < 1000; ++i, time = time.addSecs(1)) {
        clock.Time = time;
        const qint64 before = QFileInfo(filePath("disk/salon.txt")).size();
        if (const LogStepOutcome step = log.LoggingStep(20.5, ReadMoment(clock), FrenchSettings());
            step.FirstFailure)
            reported.push_back(*step.Error);
        written += QFileInfo(filePath("disk/salon.txt")).size() > before;
    }
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front().Errno, ENOSPC);
    const QByteArray bytes = ReadBytes(filePath("disk/salon.txt"));
    ASSERT_GT(written, 0);
    EXPECT_TRUE(bytes.endsWith("\t20,50\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), 5 + written) << "every record whole";
}

// A file-size limit (ulimit -f) in a process that ignores SIGXFSZ fails the write, which is
// reported, and leaves whole records; without it the signal ends the process.
TEST_F(LogStateTest, FileSizeLimitFailsTheWriteInsteadOfEndingTheProcess) {
    const QByteArray first = record("14:05:09", "21,50");
    for (const bool ignored : {true, false}) {
        const QString path = filePath(ignored ? "ignored.txt" : "default.txt");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_DFL);
            if (ignored)
                IgnoreFileSizeSignal();
            const rlimit limit{rlim_t(LogHeader().size() + first.size() + 10), RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            LogState recording;
            FixedClock childClock{QDate(2007, 12, 14), QTime(14, 5, 9)};
            if (recording.OpenLog(path))
                ::_exit(1);
            recording.LoggingStep(21.5, ReadMoment(childClock), FrenchSettings());
            childClock.Time = QTime(14, 5, 10);
            const std::optional<LogError> error =
                recording.LoggingStep(21.5, ReadMoment(childClock), FrenchSettings()).Error;
            ::_exit(error && error->Step == LogStep::Write && error->Errno == EFBIG ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (ignored) {
            ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 0) << "no EFBIG reported";
            EXPECT_EQ(ReadBytes(path), LogHeader() + first);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        }
    }
}

TEST_F(LogStateTest, EndingTheProgramDuringARecordingKeepsEveryRecord) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child records three ticks and is killed without closing anything.
        LogState recording;
        FixedClock childClock{QDate(2007, 12, 14), QTime(14, 5, 9)};
        if (recording.OpenLog(filePath("salon.txt")))
            ::_exit(1);
        for (int s = 9; s < 12; ++s) {
            childClock.Time = QTime(14, 5, s);
            recording.LoggingStep(21.5, ReadMoment(childClock), FrenchSettings());
        }
        ::raise(SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader() + record("14:05:09", "21,50") +
                                                    record("14:05:10", "21,50") +
                                                    record("14:05:11", "21,50"));
}

// What another program does to the log between two ticks, and what the next tick makes of it.
struct Interference {
    const char* name;
    std::function<void(const QString& path)> act;
    bool continueOwnLog;
    std::optional<LogRenewal> renewed;
    const char* expected; // HEADER, R1 (the first record) and R2 (the next one) stand for bytes
    const char* backup;   // what salon.BAK then holds, nullptr when there is none
};

// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const Interference& c, std::ostream* out) {
    *out << c.name;
}

class LogInterferenceTest : public LogStateTest,
                            public testing::WithParamInterface<Interference> {};

QByteArray expand(const char* pattern, const QByteArray& first, const QByteArray& second) {
    return QByteArray(pattern)
        .replace("HEADER", LogHeader())
        .replace("R1", first)
        .replace("R2", second);
}

void truncateTo(const QString& path, off_t size) {
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
}

TEST_P(LogInterferenceTest, TheNextRecordIsAtThePathWithItsHeader) {
    const Interference& c = GetParam();
    if (c.continueOwnLog)
        log.ContinueOwnLog = FrenchSettings();
    const QString path = filePath("salon.txt");
    ASSERT_FALSE(log.OpenLog(path));
    const QByteArray first = record("14:05:09", "21,50");
    const QByteArray second = record("14:05:10", "22,00");
    tick("14:05:09", 21.5);
    c.act(path);
    clock.Time = QTime(14, 5, 10);
    const LogStepOutcome step = log.LoggingStep(22.0, ReadMoment(clock), FrenchSettings());
    EXPECT_EQ(step.Result, LogStepResult::Written);
    EXPECT_EQ(step.Renewed, c.renewed);
    EXPECT_EQ(step.BackupName, c.backup ? QStringLiteral("salon.BAK") : QString());
    const QByteArray bytes = ReadBytes(path);
    EXPECT_EQ(bytes, expand(c.expected, first, second));
    EXPECT_FALSE(bytes.contains('\0'));
    if (c.backup) {
        EXPECT_EQ(ReadBytes(filePath("salon.BAK")), expand(c.backup, first, second));
    }
    // Said once: the following tick finds its file as it left it.
    clock.Time = QTime(14, 5, 11);
    EXPECT_FALSE(log.LoggingStep(22.0, ReadMoment(clock), FrenchSettings()).Renewed);
    EXPECT_EQ(ReadBytes(path), bytes + record("14:05:11", "22,00"));
}

const auto removed = [](const QString& path) { QFile::remove(path); };
const auto emptied = [](const QString& path) { truncateTo(path, 0); };
const auto cutMidLine = [](const QString& path) { truncateTo(path, LogHeader().size() + 5); };
const auto cutInHeader = [](const QString& path) { truncateTo(path, 20); };
const auto replacedByOther = [](const QString& path) {
    const QString other = path + QStringLiteral(".new");
    WriteBytes(other, "autre chose\r\n");
    ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData());
};
const auto replacedByCopy = [](const QString& path) {
    const QString copy = path + QStringLiteral(".copie");
    QFile::copy(path, copy);
    ::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData());
};
const auto rotatedByRename = [](const QString& path) {
    QFile::rename(path, path + QStringLiteral(".1"));
};
// cp of a larger file over the running log: the same file, other bytes where our records were.
const auto copiedOver = [](const QString& path) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray("fichier étranger, plus long que le journal\r\n").repeated(10));
};
const auto noteAppended = [](const QString& path) {
    QFile file(path);
    file.open(QIODevice::Append);
    file.write("note sans fin de ligne");
};

INSTANTIATE_TEST_SUITE_P(
    Others, LogInterferenceTest,
    testing::Values(
        Interference{"Removed", removed, false, LogRenewal::Removed, "HEADERR2", nullptr},
        Interference{"RotatedByRename", rotatedByRename, true, LogRenewal::Removed, "HEADERR2",
                     nullptr},
        Interference{"Emptied", emptied, false, LogRenewal::Truncated, "HEADERR2", nullptr},
        Interference{"CutMidLine", cutMidLine, false, LogRenewal::Truncated, "HEADER14/12\r\nR2",
                     nullptr},
        Interference{"CutInTheHeader", cutInHeader, false, LogRenewal::Truncated, "HEADERR2",
                     nullptr},
        Interference{"ReplacedByAnotherFile", replacedByOther, true, LogRenewal::Replaced,
                     "HEADERR2", "autre chose\r\n"},
        Interference{"ReplacedByACopyInTheWindow", replacedByCopy, false, LogRenewal::Replaced,
                     "HEADERR2", "HEADERR1"},
        Interference{"ReplacedByACopyInTheRecorder", replacedByCopy, true, LogRenewal::Replaced,
                     "HEADERR1R2", nullptr},
        Interference{"NoteAppended", noteAppended, false, LogRenewal::Appended,
                     "HEADERR1note sans fin de ligne\r\nR2", nullptr},
        Interference{"CopiedOverInTheRecorder", copiedOver, true, LogRenewal::Foreign, "HEADERR2",
                     "fichier étranger, plus long que le journal\r\n"
                     "fichier étranger, plus long que le journal\r\n"
                     "fichier étranger, plus long que le journal\r\n"
                     "fichier étranger, plus long que le journal\r\n"
                     "fichier étranger, plus long que le journal\r\n"
                     "fichier étranger, plus long que le journal\r\n"
                     "fichier étranger, plus long que le journal\r\n"
                     "fichier étranger, plus long que le journal\r\n"
                     "fichier étranger, plus long que le journal\r\n"
                     "fichier étranger, plus long que le journal\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogStateTest, AFolderRemovedFailsEachTickUntilItComesBack) {
    ASSERT_TRUE(QDir(folder.path()).mkdir("mesures"));
    const QString path = filePath("mesures/salon.txt");
    ASSERT_FALSE(log.OpenLog(path));
    tick("14:05:09", 21.5);
    ASSERT_TRUE(QDir(filePath("mesures")).removeRecursively());
    for (const char* time : {"14:05:10", "14:05:11"}) {
        clock.Time = QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss"));
        const LogStepOutcome step = log.LoggingStep(21.5, ReadMoment(clock), FrenchSettings());
        EXPECT_EQ(step.Result, LogStepResult::Failed) << time;
        ASSERT_TRUE(step.Error) << time;
        EXPECT_EQ(step.Error->Step, LogStep::Write);
        EXPECT_EQ(step.Error->Errno, ENOENT);
        EXPECT_FALSE(step.Renewed);
    }
    ASSERT_TRUE(QDir(folder.path()).mkdir("mesures"));
    clock.Time = QTime(14, 5, 12);
    const LogStepOutcome step = log.LoggingStep(22.0, ReadMoment(clock), FrenchSettings());
    EXPECT_EQ(step.Result, LogStepResult::Written);
    EXPECT_EQ(step.Renewed, LogRenewal::Removed);
    EXPECT_EQ(ReadBytes(path), LogHeader() + record("14:05:12", "22,00"));
}

TEST_F(LogStateTest, AClockSetBackStillWritesItsRecords) {
    ASSERT_FALSE(log.OpenLog(filePath("salon.txt")));
    for (const char* time : {"14:05:10", "14:05:09", "14:05:10", "14:05:10"})
        EXPECT_FALSE(tick(time, 21.5)) << time;
    // Every earlier second is written; only the very same second twice in a row is skipped.
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader() + record("14:05:10", "21,50") +
                                                    record("14:05:09", "21,50") +
                                                    record("14:05:10", "21,50"));
}

TEST_F(LogStateTest, ARecorderRestartedGoesOnInTheSameFile) {
    for (const char* time : {"14:05:09", "14:05:10", "14:05:11"}) {
        LogState recorder;
        recorder.ContinueOwnLog = FrenchSettings();
        ASSERT_FALSE(recorder.OpenLog(filePath("salon.txt")));
        clock.Time = QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss"));
        recorder.LoggingStep(21.5, ReadMoment(clock), FrenchSettings());
    }
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader() + record("14:05:09", "21,50") +
                                                    record("14:05:10", "21,50") +
                                                    record("14:05:11", "21,50"));
    EXPECT_EQ(Entries(folder.path()), QStringList{"salon.txt"});
}

TEST_F(LogStateTest, ReopeningFollowsTheFileAtThePath) {
    log.ContinueOwnLog = FrenchSettings();
    const QString path = filePath("salon.txt");
    ASSERT_FALSE(log.OpenLog(path));
    tick("14:05:09", 21.5);
    // Nothing moved: the same file goes on, with no backup.
    EXPECT_FALSE(log.Reopen());
    tick("14:05:10", 21.5);
    EXPECT_EQ(ReadBytes(path),
              LogHeader() + record("14:05:09", "21,50") + record("14:05:10", "21,50"));
    // Rotated: the old name keeps what it had, the path starts again with its header.
    ASSERT_TRUE(QFile::rename(path, path + ".1"));
    EXPECT_FALSE(log.Reopen());
    EXPECT_EQ(ReadBytes(path), LogHeader());
    const LogStepOutcome step = [&] {
        clock.Time = QTime(14, 5, 11);
        return log.LoggingStep(21.5, ReadMoment(clock), FrenchSettings());
    }();
    EXPECT_FALSE(step.Renewed) << "asked for, so no news";
    EXPECT_EQ(ReadBytes(path), LogHeader() + record("14:05:11", "21,50"));
    EXPECT_EQ(ReadBytes(path + ".1"),
              LogHeader() + record("14:05:09", "21,50") + record("14:05:10", "21,50"));
}

TEST_F(LogStateTest, AReopeningThatFailsIsTriedAgainAtEachTick) {
    log.ContinueOwnLog = FrenchSettings();
    ASSERT_TRUE(QDir(folder.path()).mkdir("mesures"));
    const QString path = filePath("mesures/salon.txt");
    ASSERT_FALSE(log.OpenLog(path));
    ASSERT_TRUE(QDir(filePath("mesures")).removeRecursively());
    const std::optional<LogError> error = log.Reopen();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Errno, ENOENT);
    EXPECT_TRUE(log.Recording);
    clock.Time = QTime(14, 5, 10);
    EXPECT_EQ(log.LoggingStep(21.5, ReadMoment(clock), FrenchSettings()).Result,
              LogStepResult::Failed);
    ASSERT_TRUE(QDir(folder.path()).mkdir("mesures"));
    clock.Time = QTime(14, 5, 11);
    const LogStepOutcome step = log.LoggingStep(21.5, ReadMoment(clock), FrenchSettings());
    EXPECT_EQ(step.Result, LogStepResult::Written);
    EXPECT_EQ(ReadBytes(path), LogHeader() + record("14:05:11", "21,50"));
}

} // namespace
