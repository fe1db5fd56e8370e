// Lines for standard error that never wait for a reader.
#include "StandardErrorLines.h"
#include "UniqueFd.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

struct Reader {
    const char* Name;
    bool NonBlocking; // the descriptor shared with someone who made it so
};

void PrintTo(const Reader& c, std::ostream* os) {
    *os << c.Name;
}

class StandardErrorLinesStopTest : public testing::TestWithParam<Reader> {};

// A pipe nobody reads holds the writer in write() (or in poll() when the descriptor is
// non-blocking): the owner still gets it back within the bound, and what was not written is lost.
TEST_P(StandardErrorLinesStopTest, AWriterHeldByAReaderThatNeverReadsIsJoinedWithinTheBound) {
    Pipe pipe;
    ASSERT_TRUE(pipe.Write.Valid());
    if (GetParam().NonBlocking)
        ::fcntl(pipe.Write.Get(), F_SETFL, ::fcntl(pipe.Write.Get(), F_GETFL) | O_NONBLOCK);
    StandardErrorLines::Limits limits;
    limits.FlushOnExit = 100ms;
    std::optional<StandardErrorLines> output(std::in_place, pipe.Write.Get(),
                                             QStringLiteral("essai"), limits);
    for (int i = 0; i < 200; ++i)
        output->Say(QStringLiteral("ligne %1 qui attend un lecteur qui ne vient pas").arg(i));
    ASSERT_FALSE(output->Flush(10ms)) << "the pipe is full, the writer waits";
    const auto before = std::chrono::steady_clock::now();
    output.reset();
    // The flush's bound, and a little for the interruption.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_TRUE(pipe.Drain().startsWith("essai : ligne 0 ")) << "what fit was written";
}

INSTANTIATE_TEST_SUITE_P(Pipe, StandardErrorLinesStopTest,
                         testing::Values(Reader{"Blocking", false}, Reader{"NonBlocking", true}),
                         [](const testing::TestParamInfo<Reader>& info) {
                             return std::string(info.param.Name);
                         });

std::atomic<int> earlierHandlerMessages{0};

void earlierHandler(QtMsgType, const QMessageLogContext&, const QString&) {
    ++earlierHandlerMessages;
}

// Qt says its warnings on whatever thread it is on; the output says them all, and once it is gone
// they go back to the handler that was there before, even while other threads are saying some.
TEST(StandardErrorLinesTest, LinesAndQtWarningsFromManyThreadsAreEachSaidOnce) {
    Pipe pipe;
    ::fcntl(pipe.Write.Get(), F_SETPIPE_SZ, 1 << 20);
    const QtMessageHandler before = qInstallMessageHandler(earlierHandler);
    constexpr int threads = 4;
    constexpr int each = 50;
    std::atomic<bool> going{true};
    std::vector<std::thread> sayers;
    {
        StandardErrorLines::Limits limits;
        limits.FlushOnExit = 2s;
        StandardErrorLines output(pipe.Write.Get(), QStringLiteral("essai"), limits);
        output.CatchQtMessages();
        for (int t = 0; t < threads; ++t)
            sayers.emplace_back([&output, t] {
                for (int i = 0; i < each; ++i) {
                    output.Say(QStringLiteral("fil %1 ligne %2").arg(t).arg(i));
                    qWarning("fil %d avertissement %d", t, i);
                }
            });
        for (std::thread& sayer : sayers)
            sayer.join();
        sayers.clear();
        // Still warning while the output goes away.
        sayers.emplace_back([&going] {
            while (going)
                qWarning("après");
        });
        ASSERT_TRUE(output.Flush(5s));
    }
    const int afterwards = earlierHandlerMessages.load();
    while (earlierHandlerMessages.load() == afterwards)
        std::this_thread::yield();
    going = false;
    sayers.front().join();
    qInstallMessageHandler(before);

    QSet<QByteArray> lines;
    for (const QByteArray& line : pipe.Drain().split('\n'))
        if (!line.isEmpty() && !line.endsWith("après") && !line.contains("répété"))
            lines.insert(line);
    EXPECT_EQ(lines.size(), 2 * threads * each);
}

} // namespace
