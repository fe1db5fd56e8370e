#pragma once

#include "HistorySeries.h"

// Lowest, highest and sum of each block of records, so that the statistics of a range and the
// points for the plot come from a few blocks per pixel column instead of every record: a pan
// across a month of records a second stays well within a frame.
class SeriesSummary {
public:
    // Summarises every record; `gap`: a longer step between two records breaks the line.
    void Build(const std::vector<HistoryRecord>& records, qint64 gap);
    // The records grew at their end (same gap): only the new blocks are summarised.
    void Extend(const std::vector<HistoryRecord>& records);
    qint64 Gap() const { return gap; }

    // Records with from <= Instant <= to.
    history::Stats RangeStats(const std::vector<HistoryRecord>& records, double from,
                              double to) const;

    // What the plot is handed for [from, to] drawn over `columns` pixel columns: every record
    // when they are few, else the first, lowest, highest and last record of each column, with
    // one record beyond each edge. A step longer than the gap gets a NaN value between its
    // ends, so the line breaks there.
    history::PlotPoints Decimate(const std::vector<HistoryRecord>& records, double from, double to,
                                 int columns) const;

private:
    struct Block {
        std::size_t Low;
        std::size_t High;
        double Sum;
        // The values at Low and High, kept here: a pass over a month's blocks then reads the
        // blocks alone instead of two records scattered through memory for each.
        double LowValue;
        double HighValue;
        bool Gap; // a step into or inside the block is longer than the gap
    };
    struct Extremes {
        std::size_t Low;
        std::size_t High;
        double Sum;
        bool Gap; // a step between two records of the range is longer than the gap
    };
    static constexpr std::size_t blockSize = 64;

    Block summarise(const std::vector<HistoryRecord>& records, std::size_t first) const;
    // Records [first, last), first < last.
    Extremes scan(const std::vector<HistoryRecord>& records, std::size_t first,
                  std::size_t last) const;

    std::vector<Block> blocks;
    qint64 gap = 2;
};
