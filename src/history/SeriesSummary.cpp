/*
 * Answers two questions about records sorted by instant, range statistics and plot points, without
 * reading each record every time. Build or Extend first condenses full runs of 64 records into
 * blocks. Both queries then find their index range by binary search and pass it to scan, which
 * takes whole blocks where it can and single records elsewhere. The records are not kept here, so
 * each query must be given the same records the blocks were made from.
 */
#include "SeriesSummary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Index just past the last record at or before `instant`, so records exactly at the upper bound
// are included; records.size() when none is later.
std::size_t upperIndex(const std::vector<HistoryRecord>& records, double instant) {
    return static_cast<std::size_t>(
        std::upper_bound(records.begin(), records.end(), instant,
                         [](double t, const HistoryRecord& r) { return t < r.Instant(); }) -
        records.begin());
}

} // namespace

// Needs blockSize records from `first` on, which the loop in Extend checks. Strict comparisons
// keep the earliest of equal temperatures.
SeriesSummary::Block SeriesSummary::summarise(const std::vector<HistoryRecord>& records,
                                              std::size_t first) const {
    const double start = records[first].Temperature();
    Block b{first, first, 0, start, start, false};
    for (std::size_t i = first; i < first + blockSize; ++i) {
        const double t = records[i].Temperature();
        b.Sum += t;
        if (t < b.LowValue) {
            b.Low = i;
            b.LowValue = t;
        }
        if (t > b.HighValue) {
            b.High = i;
            b.HighValue = t;
        }
        // The step into the block counts as well: scan jumps over whole blocks and would otherwise
        // never compare a block's first record with the one before it. Record 0 has none before
        // it.
        if (i > 0 && records[i].Instant() - records[i - 1].Instant() > gap)
            b.Gap = true;
    }
    return b;
}

// Gap flags are worked out with the gap of the time, so a new gap makes the old blocks useless.
void SeriesSummary::Build(const std::vector<HistoryRecord>& records, qint64 newGap) {
    gap = newGap;
    blocks.clear();
    Extend(records);
}

// Only full blocks are made: 200 records give 3 blocks covering 0 to 191, and the last 8 are read
// singly until there are 256. Records already summarised must be unchanged; otherwise Build is
// needed.
void SeriesSummary::Extend(const std::vector<HistoryRecord>& records) {
    if (blocks.size() * blockSize > records.size())
        blocks.clear(); // fewer records than before: not an extension
    blocks.reserve(records.size() / blockSize);
    for (std::size_t first = blocks.size() * blockSize; first + blockSize <= records.size();
         first += blockSize)
        blocks.push_back(summarise(records, first));
}

SeriesSummary::Extremes SeriesSummary::scan(const std::vector<HistoryRecord>& records,
                                            std::size_t first, std::size_t last) const {
    Extremes e{first, first, records[first].Temperature(), false};
    double low = records[first].Temperature();
    double high = low;
    // Starting one past `first` keeps out the step that leads into the range. For [100, 300),
    // records 101 to 127 are read singly, then blocks 2 and 3 (128 to 255), then 256 to 299
    // singly.
    std::size_t i = first + 1;
    while (i < last) {
        // Whole blocks, but never the block whose first step comes from outside the range.
        if (i % blockSize == 0 && i + blockSize <= last && i / blockSize < blocks.size()) {
            const Block& b = blocks[i / blockSize];
            e.Sum += b.Sum;
            e.Gap = e.Gap || b.Gap;
            if (b.LowValue < low) {
                e.Low = b.Low;
                low = b.LowValue;
            }
            if (b.HighValue > high) {
                e.High = b.High;
                high = b.HighValue;
            }
            i += blockSize;
            continue;
        }
        const double t = records[i].Temperature();
        e.Sum += t;
        if (t < low) {
            e.Low = i;
            low = t;
        }
        if (t > high) {
            e.High = i;
            high = t;
        }
        if (records[i].Instant() - records[i - 1].Instant() > gap)
            e.Gap = true;
        ++i;
    }
    return e;
}

history::Stats SeriesSummary::RangeStats(const std::vector<HistoryRecord>& records, double from,
                                         double to) const {
    const std::size_t first = history::LowerIndex(records, from);
    const std::size_t last = upperIndex(records, to);
    // Leaving here keeps scan's rule that first < last and the average's division away from a zero
    // count.
    if (first >= last)
        return {};
    const Extremes e = scan(records, first, last);
    const auto count = static_cast<qint64>(last - first);
    return {count, records[e.Low].Temperature(), e.Sum / static_cast<double>(count),
            records[e.High].Temperature()};
}

history::PlotPoints SeriesSummary::Decimate(const std::vector<HistoryRecord>& records, double from,
                                            double to, int columns) const {
    history::PlotPoints out;
    // Written as !(to > from) so that a NaN bound is turned away too; past this point the column
    // width is above zero.
    if (records.empty() || columns <= 0 || !(to > from))
        return out;
    std::size_t first = history::LowerIndex(records, from);
    if (first > 0)
        --first;
    const std::size_t last = std::min(upperIndex(records, to) + 1, records.size());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto put = [&out, &records](std::size_t i) {
        out.Keys.push_back(static_cast<double>(records[i].Instant()));
        out.Values.push_back(records[i].Temperature());
    };
    const auto stepIsGap = [&](std::size_t i) {
        return i > first && records[i].Instant() - records[i - 1].Instant() > gap;
    };
    // The NaN point sits midway between the two records, so the keys stay in order: instants 100
    // and 200 get a break at 150.
    const auto putBreak = [&](std::size_t i) {
        out.Keys.push_back(static_cast<double>(records[i - 1].Instant() + records[i].Instant()) /
                           2);
        out.Values.push_back(nan);
    };
    // The first, the extremes in the order they came, and the last record of [a, b).
    const auto putColumn = [&](std::size_t a, std::size_t b, std::size_t low, std::size_t high) {
        // The four indices never decrease, so equal ones are neighbours and comparing with the
        // previous one is enough: 5, 5, 9, 9 puts 5 and 9. records.size() is no valid index, so
        // the first pick always passes.
        const std::size_t picks[4] = {a, std::min(low, high), std::max(low, high), b - 1};
        std::size_t previous = records.size();
        for (std::size_t k : picks)
            if (k != previous) {
                put(k);
                previous = k;
            }
    };

    // At four records or fewer per column on average, thinning would gain little: with 800
    // columns, up to 3200 records are put as they are.
    if (last - first <= static_cast<std::size_t>(columns) * 4) {
        for (std::size_t i = first; i < last; ++i) {
            if (stepIsGap(i))
                putBreak(i);
            put(i);
        }
        return out;
    }
    out.Keys.reserve(columns * 4 + 16);
    out.Values.reserve(columns * 4 + 16);
    const double width = (to - from) / columns;
    std::size_t i = first;
    while (i < last) {
        // Rounding down, not toward zero, gives the record before the left edge a column of its
        // own: with from 1000 and width 10, instant 995 falls in column -1, not 0.
        const double column =
            std::floor((static_cast<double>(records[i].Instant()) - from) / width);
        const double columnEnd = from + (column + 1) * width;
        // The search starts at i + 1, so `end` is always past i and the loop advances even if
        // rounding puts columnEnd at or before this record. Columns without records are never
        // visited.
        const auto end = std::min(
            last,
            static_cast<std::size_t>(
                std::lower_bound(records.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                 records.end(), columnEnd,
                                 [](const HistoryRecord& r, double t) { return r.Instant() < t; }) -
                records.begin()));
        if (stepIsGap(i))
            putBreak(i);
        const Extremes e = scan(records, i, end);
        if (!e.Gap) {
            putColumn(i, end, e.Low, e.High);
            i = end;
            continue;
        }
        // A gap inside the column: each piece between gaps is a column of its own.
        std::size_t start = i;
        while (start < end) {
            std::size_t stop = start + 1;
            while (stop < end && records[stop].Instant() - records[stop - 1].Instant() <= gap)
                ++stop;
            // Scanned again by piece, since the extremes of the whole column may both lie in one
            // piece and leave the others without theirs.
            const Extremes piece = scan(records, start, stop);
            putColumn(start, stop, piece.Low, piece.High);
            // Only breaks between pieces are put here; the step into the next column is tested
            // when that column begins.
            if (stop < end)
                putBreak(stop);
            start = stop;
        }
        i = end;
    }
    return out;
}
