#pragma once

#include "HistoryRecord.h"

#include <QDate>
#include <QVector>
#include <vector>

// Records of one or more files, in time order, and what the viewer computes from them.
namespace history {

// Joins the files' records in time order (files may come in any order).
std::vector<HistoryRecord> Join(const std::vector<const std::vector<HistoryRecord>*>& files);

// The usual time between two records: the median of the steps, in seconds (1 when unknown).
qint64 Period(const std::vector<HistoryRecord>& records);

// Index of the first record at or after `instant`.
std::size_t LowerIndex(const std::vector<HistoryRecord>& records, double instant);

struct Stats {
    qint64 Count = 0;
    double Minimum = 0;
    double Mean = 0;
    double Maximum = 0;
};
// Records with from <= Instant <= to.
Stats RangeStats(const std::vector<HistoryRecord>& records, double from, double to);

struct DayStats {
    QDate Day; // the local date
    Stats Values;
};
// The local days of records [from, end); `lastStart`, when given, gets the index of the first
// record of the last day, where a later call can start again once records are added.
std::vector<DayStats> Days(const std::vector<HistoryRecord>& records, std::size_t from = 0,
                           std::size_t* lastStart = nullptr);

// Points handed to the plot: keys and values, NaN where the line breaks.
struct PlotPoints {
    QVector<double> Keys;
    QVector<double> Values;
};

} // namespace history
