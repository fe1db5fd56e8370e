/*
 * Exercises OpenLogFile on real files: creating a log, moving an earlier file aside, continuing an
 * own log, and leaving the folder as it was when a step fails. The fixture gives each test a fresh
 * folder, and the parameterized classes add tables of rows to it. The lock lives as long as the
 * handle inside a LogOpenResult, so the scope of that result decides whether a second opening can
 * succeed. Failures are provoked through size limits, read-only mounts, dropped capabilities and a
 * replaced lock function. The last tests write through an open descriptor with WriteWhole and
 * CompleteLogEnd.
 */
#include "LogFile.h"
#include "DroppedCapabilities.h"
#include "LogFileSupport.h"
#include "LogText.h"
#include "TestSeams.h"

#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class LogFileTest : public testing::Test {
protected:
    QString filePath(const QString& name) const { return folder.filePath(name); }
    QStringList files() const { return Entries(folder.path()); }

    QTemporaryDir folder;
    QTemporaryDir elsewhere; // the current folder during the tests
    // Must stay declared after elsewhere, whose path it needs. Destruction runs the other way, so
    // the process leaves that folder before it is removed.
    CurrentFolder current{elsewhere.path()};
};

TEST_F(LogFileTest, NewFileHoldsExactlyTheHeader) {
    const LogOpenResult opened = OpenLogFile(filePath("salon.txt"));
    ASSERT_FALSE(opened.Error);
    ASSERT_TRUE(opened.Handle.Valid());
    EXPECT_TRUE(opened.BackupName.isEmpty());
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader());
    EXPECT_EQ(files(), QStringList{"salon.txt"});
    // Without this flag a program started during a recording would inherit the descriptor, and
    // with it the lock, which could then outlive the recording.
    EXPECT_TRUE(::fcntl(opened.Handle.Get(), F_GETFD) & FD_CLOEXEC);
    // A path handled as a bare file name would leave its file here, in the current folder.
    EXPECT_TRUE(Entries(elsewhere.path()).isEmpty());
}

struct BackupCase {
    const char* name;
    const char* chosen;
    QStringList present; // earlier files besides the chosen one, each holding its own name
    const char* backup;  // where the chosen file's earlier content goes
};

// GoogleTest looks a row printer up by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const BackupCase& c, std::ostream* out) {
    *out << c.name;
}

// LogFileTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class BackupTest : public LogFileTest, public testing::WithParamInterface<BackupCase> {};

TEST_P(BackupTest, EarlierFileMovesBesideItUnderTheFirstFreeName) {
    const BackupCase& c = GetParam();
    const QString chosen = QString::fromLatin1(c.chosen);
    ASSERT_TRUE(WriteBytes(filePath(chosen), "earlier log\r\n"));
    for (const QString& name : c.present)
        ASSERT_TRUE(WriteBytes(filePath(name), name.toLatin1()));

    const LogOpenResult opened = OpenLogFile(filePath(chosen));
    ASSERT_FALSE(opened.Error) << LogErrorText(*opened.Error).toStdString();
    EXPECT_EQ(opened.BackupName, QString::fromLatin1(c.backup));
    EXPECT_EQ(ReadBytes(filePath(chosen)), LogHeader());
    EXPECT_EQ(ReadBytes(filePath(c.backup)), "earlier log\r\n");
    // As each older backup holds its own name, both an overwritten and a swapped file would show
    // up here.
    for (const QString& name : c.present)
        EXPECT_EQ(ReadBytes(filePath(name)), name.toLatin1()) << "older backup replaced";
    QStringList expected = c.present + QStringList{chosen, c.backup};
    expected.removeDuplicates();
    expected.sort();
    // The whole listing is compared, hidden names included, so a temporary file left behind fails
    // the test as well. The expected names are sorted because Entries lists by name.
    EXPECT_EQ(files(), expected);
    EXPECT_TRUE(Entries(elsewhere.path()).isEmpty()) << "backup went to the current folder";
}

// Only the last extension is replaced, so "a.b.txt" gives "a.b.BAK". When the plain name is taken,
// a number goes before ".BAK", starting at 1: with salon.BAK, salon.1.BAK and salon.2.BAK present,
// the file goes to salon.3.BAK.
INSTANTIATE_TEST_SUITE_P(
    Backups, BackupTest,
    testing::Values(BackupCase{"Documented", "salon.txt", {}, "salon.BAK"},
                    BackupCase{"NoExtension", "essai", {}, "essai.BAK"},
                    BackupCase{"TwoDots", "a.b.txt", {}, "a.b.BAK"},
                    BackupCase{"OlderBackupKept", "salon.txt", {"salon.BAK"}, "salon.1.BAK"},
                    BackupCase{"SpareNamesTaken",
                               "salon.txt",
                               {"salon.BAK", "salon.1.BAK", "salon.2.BAK"},
                               "salon.3.BAK"},
                    // The chosen file is its own backup name: it is kept under the next one.
                    BackupCase{"ChosenIsBak", "salon.BAK", {}, "salon.1.BAK"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogFileTest, SymbolicLinkIsMovedAndItsTargetLeftAlone) {
    ASSERT_TRUE(WriteBytes(filePath("target.txt"), "target"));
    // The link text is relative. It still resolves after the move because the backup stays in the
    // same folder.
    ASSERT_EQ(::symlink("target.txt", QFile::encodeName(filePath("salon.txt")).constData()), 0);

    const LogOpenResult opened = OpenLogFile(filePath("salon.txt"));
    ASSERT_FALSE(opened.Error);
    EXPECT_EQ(QFile::symLinkTarget(filePath("salon.BAK")), filePath("target.txt"));
    EXPECT_EQ(ReadBytes(filePath("target.txt")), "target");
    // The new log must be a file of its own: writing through the link would have put the header
    // into target.txt.
    EXPECT_FALSE(QFileInfo(filePath("salon.txt")).isSymLink());
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader());
}

TEST_F(LogFileTest, UnusablePathsAreReportedAndChangeNothing) {
    ASSERT_TRUE(QDir(folder.path()).mkdir("mesures"));
    ASSERT_TRUE(WriteBytes(filePath("plain"), "plain"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(filePath("pipe")).constData(), 0600), 0);
    // Each row fails for a different property of the path: a missing parent, a folder as the
    // target, a plain file used as a folder, and a FIFO. NotARegularFile is carried in the same
    // Errno field as the system's codes.
    const struct {
        const char* path;
        int error;
    } cases[] = {
        {"absent/salon.txt", ENOENT}, {"mesures", EISDIR},       {"mesures/", EISDIR},
        {"plain/salon.txt", ENOTDIR}, {"pipe", NotARegularFile},
    };
    // All rows share this folder, so one listing taken beforehand serves to show after each row
    // that nothing was added, renamed or removed.
    const QStringList before = files();
    for (const auto& c : cases) {
        const LogOpenResult opened = OpenLogFile(filePath(c.path));
        ASSERT_TRUE(opened.Error) << c.path;
        EXPECT_EQ(opened.Error->Step, LogStep::Create) << c.path;
        EXPECT_EQ(opened.Error->Errno, c.error) << c.path;
        EXPECT_EQ(opened.Error->Path, filePath(c.path));
        EXPECT_FALSE(opened.Handle.Valid());
        EXPECT_EQ(files(), before) << c.path;
        EXPECT_TRUE(Entries(filePath("mesures")).isEmpty()) << c.path;
    }
    EXPECT_EQ(ReadBytes(filePath("plain")), "plain");
}

TEST_F(LogFileTest, FileBeingRecordedIsNeitherMovedNorOpenedTwice) {
    // This result must stay alive to the end of the test, since destroying it would close the
    // descriptor and release the lock.
    const LogOpenResult first = OpenLogFile(filePath("salon.txt"));
    ASSERT_FALSE(first.Error);
    ASSERT_EQ(WriteWhole(first.Handle.Get(), "record\r\n"), 0);

    // Both openings happen in one process and still conflict, because flock() locks belong to the
    // open file description and not to the process.
    const LogOpenResult second = OpenLogFile(filePath("salon.txt"));
    ASSERT_TRUE(second.Error);
    EXPECT_EQ(second.Error->Step, LogStep::Create);
    EXPECT_EQ(second.Error->Errno, EWOULDBLOCK);
    // No salon.BAK may appear: the lock has to be found held before the file is moved, otherwise
    // the first recording would go on under the backup's name.
    EXPECT_EQ(files(), QStringList{"salon.txt"});
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader() + "record\r\n");

    // Other programs may still read it while it is recorded.
    QFile reader(filePath("salon.txt"));
    // flock() is advisory, so it holds back programs that ask for the lock and not plain readers.
    EXPECT_TRUE(reader.open(QIODevice::ReadOnly));
}

TEST_F(LogFileTest, FileIsFreeForTheNextRecordingOnceClosed) {
    {
        // The inner scope ends the first recording: destroying the result closes the descriptor,
        // which releases the lock.
        const LogOpenResult first = OpenLogFile(filePath("salon.txt"));
        ASSERT_FALSE(first.Error);
    }
    const LogOpenResult second = OpenLogFile(filePath("salon.txt"));
    ASSERT_FALSE(second.Error);
    // Without ContinueOwnLog even a log made by this program is moved aside rather than continued.
    EXPECT_EQ(files(), (QStringList{"salon.BAK", "salon.txt"}));
}

TEST_F(LogFileTest, HeaderThatCannotBeWrittenTakesEverythingBack) {
    ASSERT_TRUE(WriteBytes(filePath("salon.txt"), "earlier log\r\n"));
    // Declared outside the block so that the result outlives the size limit, which is lifted
    // before the files are examined.
    LogOpenResult opened;
    {
        FileSizeLimit full(40); // the header does not fit
        opened = OpenLogFile(filePath("salon.txt"));
    }
    ASSERT_TRUE(opened.Error);
    EXPECT_EQ(opened.Error->Step, LogStep::Header);
    EXPECT_EQ(opened.Error->Errno, EFBIG);
    // By the time the header fails, the earlier file has already been renamed. Undoing means
    // removing the partial new file and giving the earlier one its name back, so salon.BAK must be
    // gone too.
    EXPECT_EQ(files(), QStringList{"salon.txt"});
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), "earlier log\r\n");
}

// Root ignores permission bits, so a read-only folder is made with a read-only mount.
TEST_F(LogFileTest, ReadOnlyFolderIsReportedAndChangesNothing) {
    ASSERT_TRUE(QDir(folder.path()).mkdir("with"));
    ASSERT_TRUE(QDir(folder.path()).mkdir("without"));
    ASSERT_TRUE(WriteBytes(filePath("with/salon.txt"), "earlier log\r\n"));
    // The mounts come after the folders have been filled, since nothing can be written there
    // afterwards. Their destructors unmount before the fixture removes the folder.
    ScopedMount with(filePath("with"));
    ScopedMount without(filePath("without"));
    if (!with.ReadOnly() || !without.ReadOnly())
        GTEST_SKIP() << "cannot make a read-only mount: " << with.Why() << without.Why();

    const LogOpenResult existing = OpenLogFile(filePath("with/salon.txt"));
    ASSERT_TRUE(existing.Error);
    // The same read-only folder fails at different steps. With an earlier file the rename comes
    // first and is refused; without one, the creation of the new file is.
    EXPECT_EQ(existing.Error->Step, LogStep::Backup);
    EXPECT_EQ(existing.Error->Errno, EROFS);
    EXPECT_EQ(existing.Error->BackupName, "salon.BAK");
    EXPECT_EQ(Entries(filePath("with")), QStringList{"salon.txt"});
    EXPECT_EQ(ReadBytes(filePath("with/salon.txt")), "earlier log\r\n");

    const LogOpenResult fresh = OpenLogFile(filePath("without/salon.txt"));
    ASSERT_TRUE(fresh.Error);
    EXPECT_EQ(fresh.Error->Step, LogStep::Create);
    EXPECT_EQ(fresh.Error->Errno, EROFS);
    EXPECT_TRUE(Entries(filePath("without")).isEmpty());
}

// A file system that cannot lock, as NFS or CIFS may answer flock().
thread_local int lockError = 0;
// Follows the contract of flock(): -1 with the reason in errno. A plain function captures nothing,
// so the reason comes from lockError, which has to be set before OpenLogFile is called.
int unlockable(int, int) {
    errno = lockError;
    return -1;
}

struct UnlockableCase {
    const char* name;
    int error;
    bool earlierFile;
};

// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const UnlockableCase& c, std::ostream* out) {
    *out << c.name;
}

class UnlockableTest : public LogFileTest, public testing::WithParamInterface<UnlockableCase> {};

TEST_P(UnlockableTest, RecordsWithoutTheLock) {
    const UnlockableCase& c = GetParam();
    if (c.earlierFile) {
        ASSERT_TRUE(WriteBytes(filePath("salon.txt"), "earlier log\r\n"));
    }
    lockError = c.error;
    const LogOpenResult opened =
        OpenLogFile(filePath("salon.txt"), {true, unlockable, std::nullopt});
    ASSERT_FALSE(opened.Error) << LogErrorText(*opened.Error).toStdString();
    EXPECT_TRUE(opened.Handle.Valid());
    // The recording goes ahead, and Locked is what tells the caller that nothing keeps another
    // recording off this file.
    EXPECT_FALSE(opened.Locked);
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader());
    if (c.earlierFile) {
        EXPECT_EQ(ReadBytes(filePath("salon.BAK")), "earlier log\r\n");
    }
}

// These codes say that locks are unavailable, so recording continues. EWOULDBLOCK says that
// someone holds the lock, and the tests above expect a refusal for it. Each code runs with and
// without an earlier file, to cover both the plain creation and the move.
INSTANTIATE_TEST_SUITE_P(FileSystems, UnlockableTest,
                         testing::Values(UnlockableCase{"NoLocks", ENOLCK, false},
                                         UnlockableCase{"NoLocksWithEarlierFile", ENOLCK, true},
                                         UnlockableCase{"NotSupported", EOPNOTSUPP, false},
                                         UnlockableCase{"NotSupportedWithEarlierFile", EOPNOTSUPP,
                                                        true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An earlier file that this user may not open (mode 000): moving it needs the folder only.
TEST_F(LogFileTest, EarlierFileThatCannotBeOpenedIsStillBackedUp) {
    // Renaming needs write permission on the folder and none on the file. Mode 0700 therefore
    // allows the backup, while 0500 still lets the folder be searched and listed but refuses the
    // rename.
    const struct {
        const char* name;
        mode_t folderMode;
        bool backedUp;
    } cases[] = {{"writable folder", 0700, true}, {"read-only folder", 0500, false}};
    for (const auto& c : cases) {
        // A folder for each row, because the row changes the folder's own mode.
        QTemporaryDir place;
        const QString chosen = place.filePath("salon.txt");
        const QByteArray encodedFolder = QFile::encodeName(place.path());
        ASSERT_TRUE(WriteBytes(chosen, "earlier log\r\n"));
        ASSERT_EQ(::chmod(QFile::encodeName(chosen).constData(), 0), 0);
        ASSERT_EQ(::chmod(encodedFolder.constData(), c.folderMode), 0);
        LogOpenResult opened;
        {
            // These two capabilities let root pass over permission bits. Without dropping them, a
            // run as root would open the file and the case would not be tested.
            const DroppedCapabilities user({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});
            // Confirms the precondition before the real call. AT_EACCESS asks about the effective
            // identity, the one open() uses, whereas the default asks about the real one.
            ASSERT_NE(
                ::faccessat(AT_FDCWD, QFile::encodeName(chosen).constData(), R_OK, AT_EACCESS), 0)
                << "the file can still be opened: " << c.name;
            opened = OpenLogFile(chosen);
        }
        ::chmod(encodedFolder.constData(), 0700);
        if (c.backedUp) {
            ASSERT_FALSE(opened.Error) << LogErrorText(*opened.Error).toStdString();
            EXPECT_EQ(opened.BackupName, "salon.BAK");
            EXPECT_EQ(ReadBytes(chosen), LogHeader()) << c.name;
            EXPECT_EQ(ReadBytes(place.filePath("salon.BAK")), "earlier log\r\n") << c.name;
        } else {
            // The message names the step that failed: the rename, not a creation.
            ASSERT_TRUE(opened.Error) << c.name;
            EXPECT_EQ(opened.Error->Step, LogStep::Backup) << c.name;
            EXPECT_EQ(opened.Error->Errno, EACCES) << c.name;
            EXPECT_TRUE(LogErrorText(*opened.Error).startsWith("Impossible de renommer"));
            EXPECT_EQ(Entries(place.path()), QStringList{"salon.txt"}) << c.name;
        }
    }
}

struct OwnLogCase {
    const char* name;
    QByteArray before;
    QByteArray after;        // the file once opened; empty: moved aside, a new log in its place
    QByteArray cutLine = {}; // taken out of the log and kept beside it in salon.coupure
    BackupReason moved = BackupReason::None;
};

// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const OwnLogCase& c, std::ostream* out) {
    *out << c.name;
}

// A whole record in the form of FrenchSettings: day first, 24-hour clock, decimal comma, ended by
// CR LF. It serves both as earlier content and as the record appended afterwards.
const QByteArray someRecord = "14/12/2007\t14:05:09\t21,50\r\n";

class OwnLogTest : public LogFileTest, public testing::WithParamInterface<OwnLogCase> {};

TEST_P(OwnLogTest, IsContinuedAndAnythingElseMovedAside) {
    const OwnLogCase& c = GetParam();
    ASSERT_TRUE(WriteBytes(filePath("salon.txt"), c.before));
    LogOpenOptions options;
    // Setting this turns continuation on, and the settings tell how the records of an own log
    // should look.
    options.ContinueOwnLog = FrenchSettings();
    const LogOpenResult opened = OpenLogFile(filePath("salon.txt"), options);
    ASSERT_FALSE(opened.Error) << LogErrorText(*opened.Error).toStdString();
    const bool continued = !c.after.isEmpty();
    EXPECT_EQ(opened.Continued, continued);
    EXPECT_EQ(opened.CutLine, c.cutLine);
    EXPECT_EQ(opened.Moved, c.moved);
    if (!c.cutLine.isEmpty()) {
        EXPECT_EQ(opened.CutLineKeptIn, "salon.coupure");
        // The fragment is kept byte for byte and then ended. A fragment that already stops after
        // its carriage return, "2\r", is therefore stored as "2\r\r\n".
        EXPECT_EQ(ReadBytes(filePath("salon.coupure")), c.cutLine + "\r\n");
    }
    EXPECT_TRUE(opened.Locked);
    if (continued) {
        EXPECT_EQ(ReadBytes(filePath("salon.txt")), c.after);
        EXPECT_EQ(files(), c.cutLine.isEmpty() ? QStringList{"salon.txt"}
                                               : QStringList({"salon.coupure", "salon.txt"}));
    } else {
        EXPECT_EQ(opened.BackupName, "salon.BAK");
        // A file that is moved aside keeps all its bytes, an incomplete or foreign line included.
        EXPECT_EQ(ReadBytes(filePath("salon.BAK")), c.before);
        EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader());
    }
    // The next record goes at the end, on a line of its own.
    ASSERT_EQ(WriteWhole(opened.Handle.Get(), someRecord), 0);
    // Appending a real record checks where the handle is positioned. A wrong offset would
    // overwrite the log's start, or join the record to the line before it.
    EXPECT_TRUE(ReadBytes(filePath("salon.txt")).endsWith("\r\n" + someRecord));
}

const QByteArray header = LogHeader();
// An empty file and a header cut at 30 bytes are completed to a whole header, and no cut line is
// reported for them. An unended line after the header is taken out. A wrong header gives NotALog,
// even when its first line is the start of a plausible one. A right header followed only by ended
// lines that do not read as French records gives OtherRegionalSettings, as for "12/14/07" with
// "PM" and a decimal point.
INSTANTIATE_TEST_SUITE_P(
    Restarts, OwnLogTest,
    testing::Values(
        OwnLogCase{"HeaderOnly", header, header},
        OwnLogCase{"WithRecords", header + someRecord, header + someRecord},
        OwnLogCase{"Empty", "", header}, OwnLogCase{"HeaderCutShort", header.left(30), header},
        // A fragment would read as a record once ended ("2,00" for 22,50 cut by 6 bytes): it
        // is taken out, whatever it holds.
        OwnLogCase{"LastLineCut", header + someRecord + "14/12/2007\t14:0", header + someRecord,
                   "14/12/2007\t14:0"},
        OwnLogCase{"LastRecordCutBySixBytes", header + someRecord + "14/12/2007\t14:05:10\t2",
                   header + someRecord, "14/12/2007\t14:05:10\t2"},
        OwnLogCase{"CutAfterItsCarriageReturn", header + someRecord + "14/12/2007\t14:05:10\t2\r",
                   header + someRecord, "14/12/2007\t14:05:10\t2\r"},
        OwnLogCase{"FirstRecordCut", header + "14/12/2007\t14:05", header, "14/12/2007\t14:05"},
        // After an earlier cut: the records before the ended line still tell it is ours.
        OwnLogCase{"CutLineEndedBefore", header + someRecord + "14/12/2007\t14:0\r\n",
                   header + someRecord + "14/12/2007\t14:0\r\n"},
        OwnLogCase{"NegativeTemperature", header + "14/12/2007\t14:05:09\t-3,13\r\n",
                   header + "14/12/2007\t14:05:09\t-3,13\r\n"},
        OwnLogCase{"NotALog", "earlier log\r\n", {}, {}, BackupReason::NotALog},
        OwnLogCase{"AnotherHeader",
                   "Suivi de temp\xE9rature\r\nautre programme\r\n",
                   {},
                   {},
                   BackupReason::NotALog},
        OwnLogCase{"OtherRegionalSettings",
                   header + "12/14/07\t2:05:09 PM\t21.50\r\n",
                   {},
                   {},
                   BackupReason::OtherRegionalSettings},
        OwnLogCase{"LineTooLongForARecord",
                   header + QByteArray(600, 'x') + "\r\n",
                   {},
                   {},
                   BackupReason::OtherRegionalSettings}),
    [](const auto& info) { return std::string(info.param.name); });

// Designators of different looks ("matin", "après-midi"): a last record of either half of the
// day is one of ours.
TEST_F(LogFileTest, OwnLogIsKnownWhicheverDesignatorItsLastRecordHas) {
    RegionalSettings settings = FrenchSettings();
    settings.TwelveHourClock = true;
    settings.MorningDesignator = QStringLiteral("matin");
    settings.AfternoonDesignator = QStringLiteral("après-midi");
    LogOpenOptions options;
    options.ContinueOwnLog = settings;
    // With the 12-hour clock 9:05:09 falls under "matin" and 14:05:09 under "après-midi", so
    // recognition that knew a single designator would fail in one of the two rounds.
    for (const QTime time : {QTime(9, 5, 9), QTime(14, 5, 9)}) {
        const QByteArray bytes =
            LogHeader() + LogRecordAt(QDate(2007, 12, 14), time, 21.5, settings);
        // Replaces the log of the previous round. That round's result was destroyed at the end of
        // the loop body, so its lock is already free.
        ASSERT_TRUE(WriteBytes(filePath("salon.txt"), bytes));
        const LogOpenResult opened = OpenLogFile(filePath("salon.txt"), options);
        ASSERT_FALSE(opened.Error) << LogErrorText(*opened.Error).toStdString();
        EXPECT_TRUE(opened.Continued) << bytes.toStdString();
        EXPECT_EQ(opened.Moved, BackupReason::None) << bytes.toStdString();
    }
}

TEST_F(LogFileTest, OwnLogHeldByAnotherRecordingIsRefusedAndKept) {
    LogOpenOptions options;
    options.ContinueOwnLog = FrenchSettings();
    const LogOpenResult first = OpenLogFile(filePath("salon.txt"), options);
    ASSERT_FALSE(first.Error);
    // The file now holds just a header, which would qualify as an own log to continue. The lock
    // has to win over that, or two recordings would mix their lines in one file.
    const LogOpenResult second = OpenLogFile(filePath("salon.txt"), options);
    ASSERT_TRUE(second.Error);
    EXPECT_EQ(second.Error->Errno, EWOULDBLOCK);
    EXPECT_EQ(files(), QStringList{"salon.txt"});
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader());
}

TEST_F(LogFileTest, AllBackupNamesTakenHaveAnErrorOfTheirOwn) {
    ASSERT_TRUE(WriteBytes(filePath("salon.txt"), "earlier log\r\n"));
    // The bound is inclusive: number 0 gives the plain salon.BAK and the rest are the numbered
    // names. A single free name would let the move succeed.
    for (int n = 0; n <= SpareBackups; ++n)
        ASSERT_TRUE(WriteBytes(filePath(BackupName("salon.txt", n)), "older"));
    const QStringList before = files();
    const LogOpenResult opened = OpenLogFile(filePath("salon.txt"));
    ASSERT_TRUE(opened.Error);
    EXPECT_EQ(opened.Error->Step, LogStep::Backup);
    // No system call fails when the names run out, so this code is the program's own and
    // LogErrorText words it separately.
    EXPECT_EQ(opened.Error->Errno, BackupsExhausted);
    EXPECT_EQ(LogErrorText(*opened.Error),
              QStringLiteral("Impossible de mettre de côté le fichier existant « %1 » : les noms "
                             "de sauvegarde « salon.BAK » à « salon.999.BAK » sont tous pris.\n"
                             "Le fichier n'a pas été modifié et l'enregistrement n'a pas "
                             "commencé.")
                  .arg(filePath("salon.txt")));
    EXPECT_EQ(files(), before);
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), "earlier log\r\n");
}

// Another program shortening the log (log rotation's copy and truncate) leaves no hole.
TEST_F(LogFileTest, AppendsAtTheEndAfterAnotherProgramShortensTheFile) {
    const LogOpenResult opened = OpenLogFile(filePath("salon.txt"));
    ASSERT_FALSE(opened.Error);
    ASSERT_EQ(WriteWhole(opened.Handle.Get(), someRecord), 0);
    // Shortens the file by its path while the descriptor stays open. A descriptor that kept its
    // old offset would write the next record far past the new end, and the gap would read as zero
    // bytes.
    ASSERT_EQ(::truncate(QFile::encodeName(filePath("salon.txt")).constData(), 0), 0);
    bool wrote = false;
    // The emptied file has lost its header as well, so completing the end means writing the header
    // again, and wrote reports that something was added.
    ASSERT_EQ(CompleteLogEnd(opened.Handle.Get(), &wrote), 0);
    EXPECT_TRUE(wrote);
    ASSERT_EQ(WriteWhole(opened.Handle.Get(), someRecord), 0);
    EXPECT_EQ(ReadBytes(filePath("salon.txt")), LogHeader() + someRecord);
    ASSERT_EQ(CompleteLogEnd(opened.Handle.Get(), &wrote), 0);
    EXPECT_FALSE(wrote) << "a whole line needs nothing";
}

TEST(WriteWholeTest, FailedWriteLeavesNoPartOfItsBytes) {
    QTemporaryDir folder;
    const QString path = folder.filePath("log");
    // Opened without O_APPEND, so where the next write lands depends on what WriteWhole does with
    // the position and not on the kernel.
    const UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.Valid());
    ASSERT_EQ(WriteWhole(fd.Get(), "first line\r\n"), 0);
    {
        // The first line takes 12 bytes, which leaves 8 under the limit for a line of 13. The
        // kernel accepts those 8 before refusing the rest, so WriteWhole has a partial line to
        // take back.
        FileSizeLimit full(20); // the second line only half fits
        EXPECT_EQ(WriteWhole(fd.Get(), "second line\r\n"), EFBIG);
    }
    EXPECT_EQ(ReadBytes(path), "first line\r\n");
    // Cutting the file back to 12 bytes is not enough: a write starting at offset 20 would leave 8
    // zero bytes between the two lines.
    ASSERT_EQ(WriteWhole(fd.Get(), "third line\r\n"), 0);
    EXPECT_EQ(ReadBytes(path), "first line\r\nthird line\r\n");
}

} // namespace
