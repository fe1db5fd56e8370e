// Lines for standard error that never wait for a reader.
#include "DiagnosticOutput.h"
#include "UniqueFd.h"

#include <QByteArray>
#include <QList>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Both tests hand the write end to a DiagnosticOutput and read back from the other end what it
// wrote. Capacity is cut to 4096 bytes so that little text fills it.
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
        // The write end stays open in this process, so no end of file would come: 200 ms with
        // nothing to read is what ends the loop.
        while (::poll(&ready, 1, 200) > 0) {
            const ssize_t n = ::read(Read.Get(), buffer, sizeof buffer);
            // poll also reports a closed write end as ready; read then gives 0, and without this
            // the loop would spin.
            if (n <= 0)
                break;
            all.append(buffer, n);
        }
        return all;
    }
    UniqueFd Read;
    UniqueFd Write;
};

TEST(DiagnosticOutputTest, AnOutputNobodyReadsCostsLinesThatAreCountedOnceItDrains) {
    Pipe pipe;
    ASSERT_TRUE(pipe.Write.Valid());
    DiagnosticOutput::Limits limits;
    // With the pipe, 4096 + 2048 = 6144 bytes of room. The lines below take 56 to 58 bytes each,
    // about 58 kB in all.
    limits.MaxQueuedBytes = 2048;
    DiagnosticOutput output(pipe.Write.Get(), QStringLiteral("essai"), limits);
    // Ten times what the pipe and the queue hold together: each call returns, none waits.
    constexpr int said = 1000;
    for (int i = 0; i < said; ++i)
        output.Say(QStringLiteral("ligne %1 d'un diagnostic assez long pour remplir").arg(i));

    QByteArray read;
    // Each Drain makes room for what is still queued. A round ends with 200 ms of quiet, so fifty
    // give up after some ten seconds.
    for (int round = 0; round < 50 && !read.contains("perdue"); ++round)
        read += pipe.Drain();
    ASSERT_TRUE(output.Flush(2s));
    read += pipe.Drain();
    const QList<QByteArray> lines = read.trimmed().split('\n');
    int written = 0;
    int dropped = -1;
    for (const QByteArray& line : lines) {
        ASSERT_TRUE(line.startsWith("essai : ")) << line.toStdString();
        if (line.contains("perdue")) {
            EXPECT_EQ(dropped, -1) << "said once";
            // "essai : " is 8 characters, so the number is the first word after it. A text that is
            // no number gives 0, which the check on dropped refuses.
            dropped = line.mid(8).split(' ').first().toInt();
        } else {
            ++written;
        }
    }
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(written + dropped, said) << "every line written or counted";
    EXPECT_TRUE(lines.first().endsWith(" 0 d'un diagnostic assez long pour remplir"))
        << "the oldest lines go first";
}

TEST(DiagnosticOutputTest, ARepeatedLineIsShownAFewTimesPerWindowWithHowOftenItCame) {
    Pipe pipe;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    DiagnosticOutput::Limits limits;
    limits.RepeatWindow = 60s;
    limits.Now = [&] { return now; };
    DiagnosticOutput output(pipe.Write.Get(), QStringLiteral("essai"), limits);
    const QString flapping = QStringLiteral("MQTT : connexion perdue");
    for (int i = 0; i < 30; ++i) {
        output.Say(flapping);
        output.Say(QStringLiteral("autre %1").arg(i % 2));
        now += 1s;
    }
    // The loop leaves the time at 30 s, so this makes 61 s, past the window opened at 0 s. The
    // line was shown at 0, 1 and 2 s and withheld 27 times; saying it again brings out that count.
    // Each "autre" line was withheld 12 times but is not said again, so no count is expected for
    // it.
    now += 31s;
    output.Say(flapping);
    ASSERT_TRUE(output.Flush(2s));
    // A few showings per window, so that separate events of the same text are all seen.
    EXPECT_EQ(pipe.Drain(), QByteArray("essai : MQTT : connexion perdue\n"
                                       "essai : autre 0\n"
                                       "essai : MQTT : connexion perdue\n"
                                       "essai : autre 1\n"
                                       "essai : MQTT : connexion perdue\n"
                                       "essai : autre 0\n"
                                       "essai : autre 1\n"
                                       "essai : autre 0\n"
                                       "essai : autre 1\n"
                                       "essai : répété 27 fois sans être affiché : MQTT : "
                                       "connexion perdue\n"
                                       "essai : MQTT : connexion perdue\n"));
}

} // namespace
