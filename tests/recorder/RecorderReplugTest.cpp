// Unplugs and replugs of the board under a running recorder: five by default, a hundred in the
// long run (KORVANEL_REPLUG_CYCLES).
#include "LogText.h"
#include "ProgramProcesses.h"
#include "Sanitizers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const int cycles = qEnvironmentVariableIntValue("KORVANEL_REPLUG_CYCLES") > 0
                       ? qEnvironmentVariableIntValue("KORVANEL_REPLUG_CYCLES")
                       : 5;
constexpr int upMs = 2500;
constexpr int pauseMs = 300;

// The lost durations said in "liaison rétablie ... après 2,1 s d'interruption".
std::vector<double> lostSeconds(const QByteArray& errors) {
    static const QRegularExpression back(
        QStringLiteral("liaison rétablie avec .* après ([0-9]+),([0-9]) s"));
    std::vector<double> seconds;
    auto matches = back.globalMatch(QString::fromUtf8(errors));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        seconds.push_back(match.captured(1).toDouble() + match.captured(2).toDouble() / 10);
    }
    return seconds;
}

TEST(RecorderReplugTest, ReplugsResumeEachTimeAndLeaveNothingBehind) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board"));
    const QString log = dir.filePath(QStringLiteral("salon.txt"));
    const auto board =
        StartBoard(link, {QStringLiteral("--replug-every"), QString::number(upMs),
                          QStringLiteral("--replug-pause"), QString::number(pauseMs)});
    const auto recorder = StartRecorder({QStringLiteral("--port"), link, QStringLiteral("--sortie"),
                                         log, QStringLiteral("--periode"), QStringLiteral("1")});

    const auto resumed = [&](std::size_t count) {
        return RunEventLoopUntil([&] { return lostSeconds(recorder->Errors).size() >= count; },
                                 static_cast<int>(count) * (upMs + pauseMs + 3000));
    };
    ASSERT_TRUE(resumed(1)) << recorder->Errors.toStdString();
    const int firstDescriptors = OpenDescriptors(recorder->Pid());
    const long firstResidentKb = ResidentKbOf(recorder->Pid());
    ASSERT_TRUE(resumed(cycles)) << recorder->Errors.toStdString();
    const int lastDescriptors = OpenDescriptors(recorder->Pid());
    const long lastResidentKb = ResidentKbOf(recorder->Pid());
    ASSERT_TRUE(recorder->process.state() == QProcess::Running);
    recorder->process.terminate();
    ASSERT_TRUE(recorder->Finish());
    EXPECT_EQ(recorder->ExitCode(), 0);

    std::printf("descriptors after cycle 1: %d, after cycle %d: %d\n", firstDescriptors, cycles,
                lastDescriptors);
    std::printf("own resident memory after cycle 1: %ld kB, after cycle %d: %ld kB\n",
                firstResidentKb, cycles, lastResidentKb);
    EXPECT_EQ(lastDescriptors, firstDescriptors);
#ifndef KORVANEL_ASAN
    // Pages touched once (a path longer than before, an allocator arena) may still come in.
    // AddressSanitizer's quarantine grows the resident set without a leak: not weighed there.
    EXPECT_LE(lastResidentKb - firstResidentKb, 256);
#endif

    double slowest = 0;
    for (double seconds : lostSeconds(recorder->Errors))
        slowest = std::max(slowest, seconds - pauseMs / 1000.0);
    std::printf("slowest resumption after a replug: %.1f s\n", slowest);
    EXPECT_LE(slowest, 3.0);
    EXPECT_EQ(recorder->Errors.count("liaison perdue"), lostSeconds(recorder->Errors).size());

    const QByteArray bytes = FileBytes(log);
    ASSERT_TRUE(bytes.startsWith(LogHeader()));
    const QByteArray records = bytes.mid(LogHeader().size());
    EXPECT_TRUE(OnlyWholeRecords(records));
    EXPECT_GE(RecordCount(records), cycles);
    // The board always says 22.5: any other value would be a record without a reading.
    EXPECT_EQ(records.count("\t22,50\r\n"), RecordCount(records));
}

} // namespace
