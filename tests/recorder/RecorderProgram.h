/*
 * Gives the recorder's tests a temporary folder, a command line and checks on the log the program
 * writes. A test starts a board on path("board"), starts the recorder with recording(), polls the
 * log with waitForRecords(), then ends with stop() and expectOneLog(). The folder is the only
 * state they share, one for each test.
 */
#pragma once

// The recorder run as the user runs it, on the simulated board and real files.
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

class RecorderProgramTest : public testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList recording(const QString& output, QStringList more = {}) const {
        return QStringList{QStringLiteral("--port"),    path(QStringLiteral("board")),
                           QStringLiteral("--sortie"),  output,
                           QStringLiteral("--periode"), QStringLiteral("1")} +
               more;
    }
    // A file that does not yet start with the whole header counts as 0, so polling can begin
    // before the recorder has written anything.
    static int recordsIn(const QString& file) {
        const QByteArray bytes = FileBytes(file);
        return bytes.startsWith(LogHeader()) ? RecordCount(bytes.mid(LogHeader().size())) : 0;
    }
    static bool waitForRecords(const QString& file, int count, int timeoutMs = 8000) {
        return RunEventLoopUntil([&] { return recordsIn(file) >= count; }, timeoutMs);
    }
    // The file holds the header once, then whole records only.
    static void expectOneLog(const QString& file) {
        const QByteArray bytes = FileBytes(file);
        ASSERT_TRUE(bytes.startsWith(LogHeader())) << bytes.toStdString();
        EXPECT_EQ(bytes.count(LogHeader()), 1) << bytes.toStdString();
        EXPECT_TRUE(OnlyWholeRecords(bytes.mid(LogHeader().size()))) << bytes.toStdString();
        EXPECT_FALSE(bytes.contains('\0'));
    }
    // A failed ASSERT leaves only this function: the calling test goes on.
    static void stop(ProgramProcess& recorder) {
        ASSERT_EQ(::kill(static_cast<pid_t>(recorder.Pid()), SIGTERM), 0);
        ASSERT_TRUE(recorder.Finish());
        EXPECT_EQ(recorder.ExitCode(), 0) << recorder.Errors.toStdString();
    }
    QStringList entries() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Outlives the processes held in a test's local variables, since the fixture is destroyed
    // after the test body.
    QTemporaryDir dir;
};
