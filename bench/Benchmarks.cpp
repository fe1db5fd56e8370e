#include "EventLoop.h"
#include "LinkProbe.h"
// Costs of the work the program repeats while it runs: the chart tick with its log record,
// the repaint that follows it, the dispatch of a reply, and the texts of a record.
#include "BoardProtocol.h"
#include "ChartImage.h"
#include "RegionalFormats.h"
#include "TComPort.h"
#include "TestSeams.h"
#include "Unit1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QPaintEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

const RegionalSettings& french() {
    static const RegionalSettings settings =
        RegionalSettings::FromLocale(QLocale(QStringLiteral("fr_FR")));
    return settings;
}

// Counts what the chart widget paints, to show that a tick repaints a strip, not the chart.
class PaintCounter : public QObject {
public:
    long long Events = 0;
    long long Pixels = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++Events;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                Pixels += static_cast<long long>(r.width()) * r.height();
        }
        return QObject::eventFilter(watched, event);
    }
};

// The main window under french settings, recording into a real file, its timers stopped so
// that only the benchmark drives it. Every tick is a second later and has one reading, so
// every tick writes a record, synced to the storage unless `sync` is off.
class RecordingWindow {
public:
    explicit RecordingWindow(bool sync = true) {
        BoardLinkProbe::HoldSchedules(*form.Link);
        form.Log.Sync = sync;
        opened = !form.Log.OpenLog(folder.filePath(QStringLiteral("bench.txt")));
    }

    void Tick() {
        second = (second + 1) % 86400;
        clock.Time = QTime(0, 0).addSecs(second);
        BoardLinkProbe::SetSums(*form.Link, 21.5 + (second % 7) * 0.5, 1);
        form.Timer3Timer();
    }

    qint64 LogSize() const {
        return QFileInfo(folder.filePath(QStringLiteral("bench.txt"))).size();
    }

    QTemporaryDir folder;
    MessageRecorder boxes;
    FixedClock clock{QDate(2007, 12, 14), QTime(0, 0)};
    TForm1 form{clock, [] { return french(); }};
    bool opened = false;
    int second = 0;
};

void runTicks(benchmark::State& state, bool sync) {
    RecordingWindow window(sync);
    if (!window.opened) {
        state.SkipWithError("the log file could not be opened");
        return;
    }
    for (auto _ : state)
        window.Tick();
    state.counters["log_bytes_per_tick"] = benchmark::Counter(static_cast<double>(window.LogSize()),
                                                              benchmark::Counter::kAvgIterations);
    if (!window.boxes.Boxes.empty())
        state.SkipWithError("a tick showed a message box");
}

// Each record is synced (fdatasync): the wall time shows what the storage costs.
void BM_ChartTick(benchmark::State& state) {
    runTicks(state, true);
}
BENCHMARK(BM_ChartTick);

// The same without the sync (a recorder's --sans-sync): the difference is fdatasync's cost.
void BM_ChartTickWithoutSync(benchmark::State& state) {
    runTicks(state, false);
}
BENCHMARK(BM_ChartTickWithoutSync);

// The chart on screen: the tick untimed, then the repaint it asked for, up to the flush of the
// window's backing store.
void BM_ChartRepaintAfterTick(benchmark::State& state) {
    RecordingWindow window;
    PaintCounter painted;
    window.form.Image1->installEventFilter(&painted);
    window.form.show();
    // The display server exposes the window in its own time: wait for it, not for a count of
    // empty event passes.
    RunEventLoopUntil([&] { return painted.Events > 0; }, 5000);
    if (painted.Events == 0) {
        state.SkipWithError("the chart was never painted");
        return;
    }
    painted.Events = painted.Pixels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.Tick();
        state.ResumeTiming();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    state.counters["paints_per_tick"] =
        benchmark::Counter(static_cast<double>(painted.Events), benchmark::Counter::kAvgIterations);
    state.counters["pixels_per_tick"] =
        benchmark::Counter(static_cast<double>(painted.Pixels), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChartRepaintAfterTick);

void BM_ReplyDispatch(benchmark::State& state) {
    BoardProtocol board;
    // A second between polls, the reply 5 ms after its request, read once its burst is over.
    BoardProtocol::TimePoint now{};
    board.Now = [&now] { return now; };
    const std::array<std::uint8_t, 2> reply{0x00, 0x32};
    for (auto _ : state) {
        now += std::chrono::seconds(1);
        board.ReadTemperatureRequest();
        now += std::chrono::milliseconds(5);
        board.Interpret(reply);
        now += BoardProtocol::BurstGap;
        auto effects = board.Interpret({});
        benchmark::DoNotOptimize(effects);
        board.ClearFlags();
    }
    if (board.SampleCount != state.iterations())
        state.SkipWithError("a reply was not taken as a reading");
}
BENCHMARK(BM_ReplyDispatch);

// One receive notification for a lone byte, through the real port on a pseudo-terminal and the
// window's handler, the repaint of the lamps included. The bytes come back to back here; how
// that adds up when they come once a millisecond, sleeps and wake-ups included, is measured by
// korvanel_lone_bytes.
void BM_LoneByteNotification(benchmark::State& state) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) < 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    termios raw{};
    ::tcgetattr(master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(master, TCSANOW, &raw);
    {
        MessageRecorder boxes;
        FixedClock clock{QDate(2007, 12, 14), QTime(14, 5, 9)};
        TForm1 form{clock, [] { return french(); }};
        long notifications = 0;
        auto handler = form.ComPort1->OnRxChar;
        form.ComPort1->OnRxChar = [&](QObject* sender, int count) {
            ++notifications;
            handler(sender, count);
        };
        form.show();
        form.ComPort1->Port = QString::fromLocal8Bit(name);
        form.Button7->click();
        // Only the notifications run.
        BoardLinkProbe::HoldSchedules(*form.Link);
        QCoreApplication::processEvents();
        const unsigned char stray = 0xE5;
        for (auto _ : state) {
            const long before = notifications;
            if (::write(master, &stray, 1) != 1) {
                state.SkipWithError("write failed");
                break;
            }
            while (notifications == before)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // What the handler left for later: the lamps' repaint.
            QCoreApplication::processEvents();
        }
        if (!boxes.Boxes.empty())
            state.SkipWithError("a box was shown");
        form.Button8->click();
    }
    ::close(master);
    ::close(slave);
}
BENCHMARK(BM_LoneByteNotification)->MeasureProcessCPUTime();

void BM_FixedText(benchmark::State& state) {
    double value = 21.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        QString text = FixedText(value, 2, french());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_FixedText);

void BM_DateText(benchmark::State& state) {
    const QDate date(2007, 12, 14);
    for (auto _ : state) {
        QString text = DateText(date, french());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_DateText);

void BM_TimeText(benchmark::State& state) {
    const QTime time(14, 5, 9);
    for (auto _ : state) {
        QString text = TimeText(time, french());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_TimeText);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
