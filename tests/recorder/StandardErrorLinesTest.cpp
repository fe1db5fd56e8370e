// Lines for standard error that never wait for a reader.
#include "StandardErrorLines.h"
#include "UniqueFd.h"

#include <QByteArray>
#include <QList>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

struct Pipe {
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            Read.Reset(fds[0]);
            Write.Reset(fds[1]);
            ::fcntl(Write.Get(), F_SETPIPE_SZ, 4096);
        }
    }
    // What the pipe holds now, without waiting for more.
    QByteArray Drain() const {
        QByteArray all;
        char buffer[4096];
        pollfd ready{Read.Get(), POLLIN, 0};
        while (::poll(&ready, 1, 200) > 0) {
            const ssize_t n = ::read(Read.Get(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            all.append(buffer, n);
        }
        return all;
    }
    UniqueFd Read;
    UniqueFd Write;
};

TEST(StandardErrorLinesTest, AnOutputNobodyReadsCostsLinesThatAreCountedOnceItDrains) {
    Pipe pipe;
    ASSERT_TRUE(pipe.Write.Valid());
    StandardErrorLines::Limits limits;
    limits.MaxQueuedBytes = 2048;
    StandardErrorLines output(pipe.Write.Get(), QStringLiteral("essai"), limits);
    // Ten times what the pipe and the queue hold together: each call returns, none waits.
    constexpr int said = 1000;
    for (int i = 0; i < said; ++i)
        output.Say(QStringLiteral("ligne %1 d'un diagnostic assez long pour remplir").arg(i));

    // A reader at last: everything queued, then what was lost, comes out.
    QByteArray read;
    for (int round = 0; round < 100 && !output.Flush(50ms); ++round)
        read += pipe.Drain();
    ASSERT_TRUE(output.Flush(50ms));
    read += pipe.Drain();
    const QList<QByteArray> lines = read.trimmed().split('\n');
    int written = 0;
    int dropped = 0;
    for (const QByteArray& line : lines) {
        ASSERT_TRUE(line.startsWith("essai : ")) << line.toStdString();
        if (line.contains("perdue")) {
            // Once per time the output fell behind, with what that time cost.
            dropped += line.mid(8).split(' ').first().toInt();
        } else {
            ++written;
        }
    }
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(written + dropped, said) << "every line written or counted";
    EXPECT_TRUE(lines.first().endsWith(" 0 d'un diagnostic assez long pour remplir"))
        << "the oldest lines go first";
}

TEST(StandardErrorLinesTest, AFloodIsHeldBackAndCountedWhileAlternatingEventsAreShown) {
    Pipe pipe;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    StandardErrorLines::Limits limits;
    limits.RepeatWindow = 60s;
    limits.RepeatsShown = 3;
    limits.Now = [&] { return now; };
    StandardErrorLines output(pipe.Write.Get(), QStringLiteral("essai"), limits);
    // The same line every second, nothing between: shown a few times, then once a window.
    const QString flood = QStringLiteral("requête non envoyée");
    for (int i = 0; i < 30; ++i) {
        output.Say(flood);
        now += 1s;
    }
    // A link that comes and goes: each loss shown, up to three a window.
    for (int i = 0; i < 5; ++i) {
        output.Say(QStringLiteral("liaison perdue"));
        output.Say(QStringLiteral("liaison rétablie après %1 s").arg(i));
        now += 1s;
    }
    now += 60s;
    output.Say(flood);
    output.Say(QStringLiteral("liaison perdue"));
    ASSERT_TRUE(output.Flush(2s));
    EXPECT_EQ(pipe.Drain(), QByteArray("essai : requête non envoyée\n"
                                       "essai : requête non envoyée\n"
                                       "essai : requête non envoyée\n"
                                       "essai : liaison perdue\n"
                                       "essai : liaison rétablie après 0 s\n"
                                       "essai : liaison perdue\n"
                                       "essai : liaison rétablie après 1 s\n"
                                       "essai : liaison perdue\n"
                                       "essai : liaison rétablie après 2 s\n"
                                       "essai : liaison rétablie après 3 s\n"
                                       "essai : liaison rétablie après 4 s\n"
                                       "essai : répété 27 fois sans être affiché : requête non "
                                       "envoyée\n"
                                       "essai : requête non envoyée\n"
                                       "essai : répété 2 fois sans être affiché : liaison perdue\n"
                                       "essai : liaison perdue\n"));
}

} // namespace
