/*
 * Turns the records of several files into one series in time order and computes figures from it.
 * Join makes the sorted list that LowerIndex needs for its binary search, and RangeStats starts
 * from that index. RangeStats and Days both gather their values in an Accumulator.
 */
#include "HistorySeries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace history {

namespace {

constexpr qint64 secondsPerDay = 86400;
// Julian day of 1970-01-01, added to a day count since that date to get a QDate.
const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();

struct Accumulator {
    qint64 Count = 0;
    double Sum = 0;
    // Infinite starting bounds let the first value set both.
    double Low = std::numeric_limits<double>::infinity();
    double High = -std::numeric_limits<double>::infinity();
    void Add(double v) {
        ++Count;
        Sum += v;
        Low = std::min(Low, v);
        High = std::max(High, v);
    }
    Stats Result() const {
        // Without records the result is all zeros, not infinities and a division by zero.
        if (Count == 0)
            return {};
        return {Count, Low, Sum / static_cast<double>(Count), High};
    }
};

// Rounds down where C++ rounds towards zero, for b > 0: one second before 1970, -1 / 86400 must
// give day -1, not 0.
qint64 floorDiv(qint64 a, qint64 b) {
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
        return a->front().Instant() < b->front().Instant();
    });
    std::vector<HistoryRecord> joined;
    joined.reserve(total);
    for (const auto* f : ordered)
        joined.insert(joined.end(), f->begin(), f->end());
    // Files that overlap in time (or a clock set back) are put in order, keeping equal
    // instants in the order they were read.
    const auto byInstant = [](const HistoryRecord& a, const HistoryRecord& b) {
        return a.Instant() < b.Instant();
    };
    if (!std::is_sorted(joined.begin(), joined.end(), byInstant))
        std::stable_sort(joined.begin(), joined.end(), byInstant);
    return joined;
}

qint64 Period(const std::vector<HistoryRecord>& records) {
    // A sample of the steps is enough to find the usual one.
    std::vector<qint64> steps;
    // 10000 records give a stride of 2. Each sampled step is still taken between neighbours, i - 1
    // and i.
    const std::size_t stride = std::max<std::size_t>(1, records.size() / 4096);
    for (std::size_t i = stride; i < records.size(); i += stride) {
        const qint64 step = records[i].Instant() - records[i - 1].Instant();
        if (step > 0)
            steps.push_back(step);
    }
    if (steps.empty())
        return 1;
    // With an even count this is the upper of the two middle steps: 1, 1, 2, 60 gives 2.
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}

std::size_t LowerIndex(const std::vector<HistoryRecord>& records, double instant) {
    return static_cast<std::size_t>(
        std::lower_bound(records.begin(), records.end(), instant,
                         [](const HistoryRecord& r, double t) { return r.Instant() < t; }) -
        records.begin());
}

Stats RangeStats(const std::vector<HistoryRecord>& records, double from, double to) {
    Accumulator acc;
    for (std::size_t i = LowerIndex(records, from); i < records.size(); ++i) {
        if (records[i].Instant() > to)
            break;
        acc.Add(records[i].Temperature());
    }
    return acc.Result();
}

std::vector<DayStats> Days(const std::vector<HistoryRecord>& records, std::size_t from,
                           std::size_t* lastStart) {
    std::vector<DayStats> days;
    if (lastStart)
        *lastStart = from;
    Accumulator acc;
    // Matches no real day, so the first record opens one; flush then adds nothing, as the count is
    // still 0.
    qint64 current = std::numeric_limits<qint64>::min();
    const auto flush = [&] {
        if (acc.Count > 0)
            days.push_back({QDate::fromJulianDay(current + epochDay), acc.Result()});
        acc = {};
    };
    for (std::size_t i = from; i < records.size(); ++i) {
        const HistoryRecord& r = records[i];
        const qint64 day = floorDiv(r.LocalSeconds(), secondsPerDay);
        if (day != current) {
            flush();
            current = day;
            if (lastStart)
                *lastStart = i;
        }
        acc.Add(r.Temperature());
    }
    flush();
    return days;
}

} // namespace history
