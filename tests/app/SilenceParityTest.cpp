// One silence rule for both programs: boards stopped at the same moment (kill -STOP) grey the
// window's readout and make the recorder say "ne répond plus" after the same silence, and both
// say the return.
#include "EventLoop.h"
#include "ProgramProcesses.h"
#include "TComPort.h"
#include "TestSeams.h"
#include "Unit1.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Each program gets a board process and a link of its own. A stopped process keeps its end of the
// line open, so both programs meet silence and not a lost connection.
TEST(SilenceParityTest, WindowAndRecorderSayTheSameSilenceAndTheSameReturn) {
    QTemporaryDir dir;
    const QString windowLink = dir.filePath(QStringLiteral("carte-fenetre"));
    const QString recorderLink = dir.filePath(QStringLiteral("carte-enregistreur"));
    const auto windowBoard = StartBoard(windowLink);
    const auto recorderBoard = StartBoard(recorderLink);
    const auto recorder =
        StartRecorder({QStringLiteral("--port"), recorderLink, QStringLiteral("--sortie"),
                       dir.filePath(QStringLiteral("salon.txt")), QStringLiteral("--periode"),
                       QStringLiteral("1")});

    const SystemClock clock;
    MessageRecorder boxes;
    TForm1 form(clock, FrenchSettings);
    form.ComPort1->Port = windowLink;
    form.Button7->click();
    ASSERT_TRUE(form.ComPort1->Connected());
    // Both programs must be receiving before the boards are stopped, or the delays measured later
    // would mean nothing: the readout is fresh, and the recorder's file has more than five
    // finished lines.
    ASSERT_TRUE(RunEventLoopUntil([&] { return form.ReadoutIsFresh(); }, 5000));
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return FileBytes(dir.filePath(QStringLiteral("salon.txt"))).count("\r\n") > 5; },
        5000))
        << recorder->Errors.toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(windowBoard->Pid()), SIGSTOP), 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(recorderBoard->Pid()), SIGSTOP), 0);
    QElapsedTimer stopped;
    stopped.start();
    // -1 stands for not yet seen. The condition below runs again and again, and this keeps the
    // first moment at which each sign appeared.
    qint64 greyedAt = -1;
    qint64 saidAt = -1;
    ASSERT_TRUE(RunEventLoopUntil(
        [&] {
            if (greyedAt < 0 && !form.ReadoutIsFresh())
                greyedAt = stopped.elapsed();
            if (saidAt < 0 && recorder->Errors.contains("ne répond plus"))
                saidAt = stopped.elapsed();
            return greyedAt >= 0 && saidAt >= 0;
        },
        10000))
        << recorder->Errors.toStdString();
    std::printf("readout greyed %lld ms and \"ne répond plus\" said %lld ms after the stop\n",
                static_cast<long long>(greyedAt), static_cast<long long>(saidAt));
    // The same number of unanswered polls: the two programs' poll rhythms differ by less than
    // a poll, and the recorder's line crosses a pipe.
    EXPECT_LE(std::abs(greyedAt - saidAt), 1500);
    EXPECT_EQ(form.Label6temp->palette().color(QPalette::WindowText), TForm1::StaleReadoutColor);

    // Counts from the stop and not from here, so the time already spent is taken off: if both
    // signs came after 4 s, the loop runs 16 s more. That is long enough to show a repeated
    // message.
    RunEventLoop(20000 - static_cast<int>(stopped.elapsed()));
    EXPECT_FALSE(form.ReadoutIsFresh()) << "grey all through the silence";
    EXPECT_EQ(recorder->Errors.count("ne répond plus"), 1) << "said once";

    // The same processes go on where they were halted, so the return is seen on the old links,
    // without any reopening.
    ASSERT_EQ(::kill(static_cast<pid_t>(windowBoard->Pid()), SIGCONT), 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(recorderBoard->Pid()), SIGCONT), 0);
    EXPECT_TRUE(RunEventLoopUntil([&] { return form.ReadoutIsFresh(); }, 5000));
    EXPECT_EQ(form.Label6temp->palette().color(QPalette::WindowText), TForm1::ReadoutColor);
    EXPECT_TRUE(recorder->WaitForErrors("répond de nouveau", 5000))
        << recorder->Errors.toStdString();
    form.Button8->click();
    // The recorder has no button to click: SIGTERM asks it to end, and Finish checks that it did.
    ASSERT_EQ(::kill(static_cast<pid_t>(recorder->Pid()), SIGTERM), 0);
    EXPECT_TRUE(recorder->Finish());
}

} // namespace
