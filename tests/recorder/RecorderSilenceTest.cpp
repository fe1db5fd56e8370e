// A board that stops answering for 20 real seconds, through the real program and its metrics.
#include "RecorderProgram.h"

namespace {

// The board loses its power with the adapter still plugged in: the port stays open, and nothing
// answers.
TEST_F(RecorderProgramTest, ABoardThatStopsAnsweringIsSaidAndSoIsItsReturn) {
    const auto board = StartBoard(path(QStringLiteral("board")));
    const quint16 port = FreeLoopbackPort();
    const auto recorder = StartRecorder(
        recording(path(QStringLiteral("salon.txt")),
                  {QStringLiteral("--metriques"), QStringLiteral("127.0.0.1:%1").arg(port)}));
    const auto linkUp = [&] { return ScrapedValue(port, "korvanel_link_up"); };
    ASSERT_TRUE(RunEventLoopUntil([&] { return linkUp() == 1; }, 5000))
        << recorder->Errors.toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(board->Pid()), SIGSTOP), 0);
    QElapsedTimer stopped;
    stopped.start();
    ASSERT_TRUE(recorder->WaitForErrors("ne répond plus", 8000)) << recorder->Errors.toStdString();
    std::printf("silence said %lld ms after the board stopped\n",
                static_cast<long long>(stopped.elapsed()));
    EXPECT_TRUE(RunEventLoopUntil([&] { return linkUp() == 0; }, 1000));
    RunEventLoop(20000 - static_cast<int>(stopped.elapsed()));
    EXPECT_EQ(linkUp(), 0) << "all through the silence";
    EXPECT_EQ(recorder->Errors.count("ne répond plus"), 1) << "said once";

    ASSERT_EQ(::kill(static_cast<pid_t>(board->Pid()), SIGCONT), 0);
    EXPECT_TRUE(recorder->WaitForErrors("répond de nouveau", 5000))
        << recorder->Errors.toStdString();
    EXPECT_TRUE(RunEventLoopUntil([&] { return linkUp() == 1; }, 3000));
    stop(*recorder);
}

} // namespace
