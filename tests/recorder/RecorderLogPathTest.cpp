// The log stays at its path whatever happens to it: removed, emptied, its folder gone, moved aside,
// reopened on SIGHUP, every backup name taken, a name that is not UTF-8.
#include "RecorderProgram.h"

namespace {

// Runs the recorder as a separate program beside a simulated board and disturbs its log from
// outside: the file is removed, truncated, renamed or blocked by other files. Most tests follow
// the same path: start the board, start the recorder, wait for some records so that the log is in
// use, disturb it, then wait for the message and for new records at the same path. The waits poll
// the file and the program's error output, so the order matters: a disturbance that came before
// the first records would test the start instead.
TEST_F(RecorderProgramTest, ARemovedLogIsSaidAndStartsAgainAtItsPath) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(recording(salon));
    ASSERT_TRUE(waitForRecords(salon, 2)) << recorder->Errors.toStdString();
    ASSERT_TRUE(QFile::remove(salon));
    EXPECT_TRUE(recorder->WaitForErrors("a disparu", 2000)) << recorder->Errors.toStdString();
    // One record is enough here: the file that held the earlier ones is gone, so whatever is found
    // at the path was written after the removal.
    ASSERT_TRUE(waitForRecords(salon, 1)) << recorder->Errors.toStdString();
    expectOneLog(salon);
    EXPECT_EQ(recorder->Errors.count("a disparu"), 1) << "said once";
}

// With a file per day the folder itself goes away, so the recorder cannot make its file again
// until the test puts the folder back. It has to keep running and trying meanwhile.
TEST_F(RecorderProgramTest, ADailyFolderRemovedIsSaidAndRecordingResumesWhenItComesBack) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("mesures")));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(
        recording(path(QStringLiteral("mesures/salon.txt")), {QStringLiteral("--quotidien")}));
    // Works out the name at each call, so that a test running past midnight looks for the new
    // day's file at its next call.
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

TEST_F(RecorderProgramTest, ALogEmptiedByAnotherProgramGetsItsHeaderAndNoHole) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(recording(salon));
    ASSERT_TRUE(waitForRecords(salon, 3)) << recorder->Errors.toStdString();
    // Empties the file under the recorder, which still has it in use. A writer going on at its old
    // offset would leave a run of zero bytes before its next record.
    ASSERT_EQ(::truncate(FileNameBytes(salon).constData(), 0), 0);
    ASSERT_TRUE(waitForRecords(salon, 2))
        << recorder->Errors.toStdString() << recorder->Running() << "\n"
        << FileBytes(salon).toHex(' ').toStdString();
    expectOneLog(salon);
    // Reads the log back as a French one, the form the recorder writes: a skipped line would mean
    // that something other than a record got in.
    LogReader reader(RegionalSettings::FromLocale(QLocale(QStringLiteral("fr_FR"))));
    reader.Feed(FileBytes(salon));
    EXPECT_EQ(reader.SkippedCount(), 0);
    EXPECT_GE(reader.Records().size(), 2u);
    EXPECT_TRUE(recorder->Errors.contains("raccourci")) << recorder->Errors.toStdString();
}

// A file at the path that the recorder does not continue is moved aside, and why is said.
TEST_F(RecorderProgramTest, AFileMovedAsideAtTheStartIsSaidWithTheReason) {
    const QString salon = path(QStringLiteral("salon.txt"));
    // The header is the recorder's own; only the record differs, with the month first, a 12-hour
    // time and a decimal point. The reason given must therefore come from the records.
    const QByteArray other = LogHeader() + "12/14/07\t2:05:09 PM\t21.50\r\n";
    // The lambda is called on the spot, so its QFile is closed and the bytes are on file before
    // the recorder starts.
    ASSERT_TRUE([&] {
        QFile file(salon);
        return file.open(QIODevice::WriteOnly) && file.write(other) == other.size();
    }());
    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(recording(salon));
    EXPECT_TRUE(recorder->WaitForErrors("mis de côté sous « salon.BAK » : ses relevés sont "
                                        "écrits avec d'autres réglages régionaux"))
        << recorder->Errors.toStdString();
    // The old file must arrive under its new name byte for byte.
    EXPECT_EQ(FileBytes(path(QStringLiteral("salon.BAK"))), other);
}

TEST_F(RecorderProgramTest, HangUpReopensTheLogAndRecordingGoesOn) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const QString rotated = path(QStringLiteral("salon.txt.1"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(recording(salon));
    ASSERT_TRUE(waitForRecords(salon, 2)) << recorder->Errors.toStdString();
    // Log rotation: moved aside, then the program is told.
    ASSERT_TRUE(QFile::rename(salon, rotated));
    // After a rename an open descriptor still leads to the moved file, so without the signal or a
    // check of the path, records would go on into salon.txt.1.
    ASSERT_EQ(::kill(static_cast<pid_t>(recorder->Pid()), SIGHUP), 0);
    ASSERT_TRUE(recorder->WaitForErrors("journal rouvert")) << recorder->Errors.toStdString();
    ASSERT_TRUE(waitForRecords(salon, 2)) << recorder->Errors.toStdString();
    expectOneLog(salon);
    expectOneLog(rotated);
    // A tick between the move and the signal may already have made the new file, and said so;
    // the reopening then goes on in it.
    // Again, with nothing moved: the same file goes on.
    const int seen = recordsIn(salon);
    // `seen` was counted before this signal; the two records more must come on top of it in the
    // same file.
    ASSERT_EQ(::kill(static_cast<pid_t>(recorder->Pid()), SIGHUP), 0);
    ASSERT_TRUE(waitForRecords(salon, seen + 2)) << recorder->Errors.toStdString();
    EXPECT_EQ(recorder->Errors.count("journal rouvert"), 2);
    expectOneLog(salon);
    EXPECT_TRUE(recorder->Running());
    stop(*recorder);
}

// The file at the path is no log, so it would have to be moved aside, but no name is left for it.
// The recorder must then give up with exit code 3 and leave the file as it was, rather than
// overwrite it or a backup. No board is needed, as the program ends by itself.
TEST_F(RecorderProgramTest, AllBackupNamesTakenIsSaidAndNotRetried) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto write = [](const QString& file, const QByteArray& bytes) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write(salon, "autre chose\r\n"));
    // The bound is included: names 0 to SpareBackups are filled, which is SpareBackups + 1 files.
    for (int n = 0; n <= SpareBackups; ++n)
        ASSERT_TRUE(write(path(BackupName(salon, n)), "plus ancien"));
    const auto recorder = StartRecorder(recording(salon));
    ASSERT_TRUE(recorder->Finish());
    EXPECT_EQ(recorder->ExitCode(), 3);
    EXPECT_TRUE(recorder->Errors.contains("sont tous pris")) << recorder->Errors.toStdString();
    EXPECT_EQ(FileBytes(salon), "autre chose\r\n");
}

TEST_F(RecorderProgramTest, ALogNameWithANonUtf8ByteKeepsIt) {
    const auto board = StartBoard(path(QStringLiteral("board")));
    // The name's bytes go through the shell: a QString argument would be UTF-8.
    const auto recorder = std::make_unique<ProgramProcess>(
        QStringLiteral("/bin/sh"),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("exec \"$0\" --port \"$1\" --periode 1 --sortie "
                                   "\"$(printf '%s/caf\\351.txt' \"$2\")\""),
                    QStringLiteral(KORVANEL_RECORDER_EXE), path(QStringLiteral("board")),
                    dir.path()});
    // Octal 351 in the shell's printf and E9 here are the same byte, 233. Alone before a dot it is
    // not valid UTF-8.
    const QByteArray named = QFile::encodeName(dir.path()) + "/caf\xE9.txt";
    // Read by its bytes: QFile would turn the name into UTF-8.
    const auto bytesOf = [&] {
        QByteArray bytes;
        const UniqueFd fd(::open(named.constData(), O_RDONLY | O_CLOEXEC));
        char buffer[4096];
        ssize_t n = 0;
        while (fd.Valid() && (n = ::read(fd.Get(), buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
        return bytes;
    };
    // A file not there yet gives no bytes and so no record, and the wait goes on.
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return RecordCount(bytesOf().mid(LogHeader().size())) >= 1; }, 8000))
        << recorder->Errors.toStdString();
    EXPECT_TRUE(bytesOf().startsWith(LogHeader()));
    stop(*recorder);
    QList<QByteArray> names;
    if (DIR* folder = ::opendir(QFile::encodeName(dir.path()).constData())) {
        while (const dirent* entry = ::readdir(folder)) {
            // Leaves out "." and "..", along with other names that begin with a dot.
            if (entry->d_name[0] != '.')
                names << QByteArray(entry->d_name);
        }
        ::closedir(folder);
    }
    // readdir gives names in no set order, so they are sorted before the comparison. A second file
    // named in UTF-8 would show up as an extra entry.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray>{"board", "caf\xE9.txt"})) << "no other name was made";
    // QDir cannot name it to remove it.
    ::unlink(named.constData());
}

} // namespace
