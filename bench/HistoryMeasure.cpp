// Measures the viewer on one log: reading it, opening and showing it, and redraws; or, with
// --reecriture, how long a key waits while the followed log is rewritten by `cp COPY FILE`.
//   korvanel_history_measure FILE
//   korvanel_history_measure --reecriture FILE COPY
// Prints "name value" lines for scripts/bench.sh.
#include "HistoryChart.h"
#include "HistoryDocument.h"
#include "HistoryWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field)))
                .trimmed()
                .split(' ')[0]
                .toLong();
    return -1;
}

// Median time of a redraw after `change`, over several runs.
template <class Change> double redrawMs(HistoryChart* chart, Change change, int runs = 15) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        change(i);
        chart->replot(QCustomPlot::rpImmediateRefresh);
        QCoreApplication::processEvents();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

} // namespace

// Posts a key to the window every 10 ms and notes how long each waits to be taken, from the
// first paint until `cp` has rewritten the file and the window has read it again.
class KeyLatency : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && posted.isValid() &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_F35) {
            worst = std::max(worst, static_cast<double>(posted.nsecsElapsed()) / 1e6);
            posted.invalidate();
        }
        return false;
    }
    void Post(QWidget* to) {
        if (posted.isValid())
            return; // the last one still waits
        posted.start();
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, Qt::Key_F35, {}));
    }
    QElapsedTimer posted;
    double worst = 0;
};

int MeasureRewrite(const QString& path, const QString& copy) {
    HistoryWindow window;
    window.resize(1280, 720);
    window.OpenFiles({path});
    window.show();
    window.Chart()->replot(QCustomPlot::rpImmediateRefresh);
    QCoreApplication::processEvents();
    const qint64 full = window.Document().RecordCount();
    KeyLatency keys;
    qApp->installEventFilter(&keys);
    // Any stall of the window's thread, whether or not a key waited through it: the longest
    // time between two ticks of a 10 ms timer.
    QTimer poster;
    QElapsedTimer sinceTick;
    sinceTick.start();
    double worstGap = 0;
    QObject::connect(&poster, &QTimer::timeout, [&] {
        worstGap = std::max(worstGap, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
        keys.Post(&window);
    });
    poster.start(10);
    QElapsedTimer whole;
    whole.start();
    QProcess cp;
    cp.start(QStringLiteral("cp"), {copy, path});
    while (cp.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double copied = static_cast<double>(whole.nsecsElapsed()) / 1e6;
    // Read again in full: the follow timer has seen the last change and no read is running.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 60000 &&
           (settle.elapsed() < 2500 || window.findChild<QProgressDialog*>() != nullptr ||
            window.Document().RecordCount() != full))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double reread = static_cast<double>(whole.nsecsElapsed()) / 1e6;
    std::printf("copy_ms %.0f\nshown_again_ms %.0f\nrecords_after %lld\nworst_key_ms %.1f\n"
                "worst_tick_gap_ms %.1f\npeak_rss_mb %.1f\n",
                copied, reread, static_cast<long long>(window.Document().RecordCount()), keys.worst,
                worstGap, statusKb("VmHWM:") / 1024.0);
    return 0;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 4 && QByteArrayView(argv[1]) == "--reecriture")
        return MeasureRewrite(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc < 2) {
        std::fputs("korvanel_history_measure FILE\n", stderr);
        return 1;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);

    // Reading alone, best of three.
    std::vector<double> reads;
    std::size_t records = 0;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        HistoryDocument document;
        document.Open({path});
        reads.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        records = static_cast<std::size_t>(document.RecordCount());
    }
    std::printf("records %zu\nread_ms %.1f\n", records,
                *std::min_element(reads.begin(), reads.end()));

    // Opening and showing: from the call to the first painted frame.
    QElapsedTimer timer;
    timer.start();
    HistoryWindow window;
    window.resize(1280, 720);
    window.OpenFiles({path});
    window.show();
    window.Chart()->replot(QCustomPlot::rpImmediateRefresh);
    QCoreApplication::processEvents();
    std::printf("open_and_show_ms %.1f\n", static_cast<double>(timer.nsecsElapsed()) / 1e6);

    HistoryChart* chart = window.Chart();
    const auto& all = window.Document().Rooms().front().Records();
    const double first = static_cast<double>(all.front().Instant());
    const double last = static_cast<double>(all.back().Instant());
    std::printf("points_full_view %lld\n", static_cast<long long>(chart->Series()->data()->size()));
    std::printf("redraw_full_ms %.2f\n", redrawMs(chart, [](int) {}));
    // A pan at full view: the points are handed again for the new range, then drawn.
    std::printf("pan_full_ms %.2f\n", redrawMs(chart, [&](int i) {
                    const double shift = (i % 2 ? -1 : 1) * (last - first) * 0.01;
                    chart->xAxis->setRange(chart->xAxis->range().lower + shift,
                                           chart->xAxis->range().upper + shift);
                }));
    // Zoomed to an afternoon of the middle day.
    const double afternoon = first + std::floor((last - first) / 2 / 86400) * 86400;
    chart->ShowRange(afternoon, afternoon + 4 * 3600);
    std::printf("points_afternoon %lld\n", static_cast<long long>(chart->Series()->data()->size()));
    std::printf("redraw_zoomed_ms %.2f\n", redrawMs(chart, [](int) {}));
    std::printf("pan_zoomed_ms %.2f\n", redrawMs(chart, [&](int i) {
                    const double shift = (i % 2 ? -1 : 1) * 300.0;
                    chart->xAxis->setRange(chart->xAxis->range().lower + shift,
                                           chart->xAxis->range().upper + shift);
                }));
    std::printf("rss_mb %.1f\npeak_rss_mb %.1f\n", statusKb("VmRSS:") / 1024.0,
                statusKb("VmHWM:") / 1024.0);
    return 0;
}
