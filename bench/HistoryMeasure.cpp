// Measures the viewer on one log: reading it, opening and showing it, and redraws.
//   korvanel_history_measure FILE
// Prints "name value" lines for scripts/bench.sh.
#include "HistoryChart.h"
#include "HistoryDocument.h"
#include "HistoryWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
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

int main(int argc, char** argv) {
    QApplication app(argc, argv);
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
