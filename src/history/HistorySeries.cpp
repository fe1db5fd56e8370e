#include "HistorySeries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace HistorySeries {

namespace {

constexpr qint64 secondsPerDay = 86400;
const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();

struct Accumulator {
    qint64 count = 0;
    double sum = 0;
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void Add(double v) {
        ++count;
        sum += v;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    Stats Result() const {
        if (count == 0)
            return {};
        return {count, low, sum / static_cast<double>(count), high};
    }
};

qint64 FloorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && (a < 0) ? 1 : 0);
}

} // namespace

std::vector<HistoryRecord> Join(const std::vector<const std::vector<HistoryRecord>*>& files) {
    std::vector<const std::vector<HistoryRecord>*> ordered;
    std::size_t total = 0;
    for (const auto* f : files) {
        if (!f->empty())
            ordered.push_back(f);
        total += f->size();
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        return a->front().Instant < b->front().Instant;
    });
    std::vector<HistoryRecord> joined;
    joined.reserve(total);
    for (const auto* f : ordered)
        joined.insert(joined.end(), f->begin(), f->end());
    // Files that overlap in time (or a clock set back) are put in order, keeping equal
    // instants in the order they were read.
    const auto byInstant = [](const HistoryRecord& a, const HistoryRecord& b) {
        return a.Instant < b.Instant;
    };
    if (!std::is_sorted(joined.begin(), joined.end(), byInstant))
        std::stable_sort(joined.begin(), joined.end(), byInstant);
    return joined;
}

qint64 Period(const std::vector<HistoryRecord>& records) {
    // A sample of the steps is enough to find the usual one.
    std::vector<qint64> steps;
    const std::size_t stride = std::max<std::size_t>(1, records.size() / 4096);
    for (std::size_t i = stride; i < records.size(); i += stride) {
        const qint64 step = records[i].Instant - records[i - 1].Instant;
        if (step > 0)
            steps.push_back(step);
    }
    if (steps.empty())
        return 1;
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}

std::size_t LowerIndex(const std::vector<HistoryRecord>& records, double instant) {
    return static_cast<std::size_t>(
        std::lower_bound(records.begin(), records.end(), instant,
                         [](const HistoryRecord& r, double t) { return r.Instant < t; }) -
        records.begin());
}

Stats RangeStats(const std::vector<HistoryRecord>& records, double from, double to) {
    Accumulator acc;
    for (std::size_t i = LowerIndex(records, from); i < records.size(); ++i) {
        if (records[i].Instant > to)
            break;
        acc.Add(records[i].Temperature);
    }
    return acc.Result();
}

std::vector<DayStats> Days(const std::vector<HistoryRecord>& records) {
    std::vector<DayStats> days;
    Accumulator acc;
    qint64 current = std::numeric_limits<qint64>::min();
    const auto flush = [&] {
        if (acc.count > 0)
            days.push_back({QDate::fromJulianDay(current + epochDay), acc.Result()});
        acc = {};
    };
    for (const HistoryRecord& r : records) {
        const qint64 day = FloorDiv(r.LocalSeconds(), secondsPerDay);
        if (day != current) {
            flush();
            current = day;
        }
        acc.Add(r.Temperature);
    }
    flush();
    return days;
}

PlotPoints Decimate(const std::vector<HistoryRecord>& records, double from, double to, int columns,
                    qint64 gap) {
    PlotPoints out;
    if (records.empty() || columns <= 0 || !(to > from))
        return out;
    // One record on each side, so the line runs to the edges of the view.
    std::size_t first = LowerIndex(records, from);
    if (first > 0)
        --first;
    const std::size_t afterView = static_cast<std::size_t>(
        std::upper_bound(records.begin(), records.end(), to,
                         [](double t, const HistoryRecord& r) { return t < r.Instant; }) -
        records.begin());
    const std::size_t last = std::min(afterView + 1, records.size());
    const std::size_t count = last - first;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto put = [&out](double key, double value) {
        out.Keys.push_back(key);
        out.Values.push_back(value);
    };
    const auto breakBefore = [&](std::size_t i) {
        if (i > first && records[i].Instant - records[i - 1].Instant > gap)
            put(static_cast<double>(records[i - 1].Instant + records[i].Instant) / 2, nan);
    };

    if (count <= static_cast<std::size_t>(columns) * 4) {
        out.Keys.reserve(static_cast<qsizetype>(count));
        out.Values.reserve(static_cast<qsizetype>(count));
        for (std::size_t i = first; i < last; ++i) {
            breakBefore(i);
            put(static_cast<double>(records[i].Instant), records[i].Temperature);
        }
        return out;
    }

    out.Keys.reserve(columns * 4 + 16);
    out.Values.reserve(columns * 4 + 16);
    const double width = (to - from) / columns;
    std::size_t i = first;
    while (i < last) {
        const double column = std::floor((static_cast<double>(records[i].Instant) - from) / width);
        const double columnEnd = from + (column + 1) * width;
        breakBefore(i);
        const std::size_t start = i;
        std::size_t low = i;
        std::size_t high = i;
        ++i;
        // A step longer than the gap ends the column early so that the break is drawn.
        while (i < last && static_cast<double>(records[i].Instant) < columnEnd &&
               records[i].Instant - records[i - 1].Instant <= gap) {
            if (records[i].Temperature < records[low].Temperature)
                low = i;
            if (records[i].Temperature > records[high].Temperature)
                high = i;
            ++i;
        }
        const std::size_t end = i - 1;
        // The first, the extremes in the order they came, and the last record of the column.
        std::size_t picks[4] = {start, std::min(low, high), std::max(low, high), end};
        std::size_t previous = records.size();
        for (std::size_t k : picks) {
            if (k == previous)
                continue;
            put(static_cast<double>(records[k].Instant), records[k].Temperature);
            previous = k;
        }
    }
    return out;
}

} // namespace HistorySeries
