/*
 * Checks a summary of a long record series against plain loops over the same records. A generated
 * series with known gaps goes through Build, then RangeStats and Decimate answer for one view at a
 * time and are compared with a full scan. A second test grows a summary through Extend and expects
 * the points of one built in one go. Both queries take the records again, so each test passes the
 * vector its summary was last built or extended from.
 */
#include "SeriesSummary.h"

#include <QRandomGenerator>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Records one second apart with `holes` (start index, seconds missing) and a wandering value.
std::vector<HistoryRecord> series(std::size_t count,
                                  std::vector<std::pair<std::size_t, int>> holes) {
    std::vector<HistoryRecord> records;
    QRandomGenerator random(7);
    qint64 instant = 1'800'000'000;
    for (std::size_t i = 0; i < count; ++i) {
        // The missing seconds come on top of the usual one, so {1000, 3} puts record 1000 four
        // seconds after record 999.
        for (const auto& [at, seconds] : holes)
            if (at == i)
                instant += seconds;
        records.push_back(
            {instant++, 3600, static_cast<float>(20 + random.bounded(-500, 500) / 100.0)});
    }
    return records;
}

history::Stats bruteStats(const std::vector<HistoryRecord>& records, double from, double to) {
    history::Stats s{0, 1e9, 0, -1e9};
    for (const HistoryRecord& r : records)
        if (r.Instant() >= from && r.Instant() <= to) {
            ++s.Count;
            s.Minimum = std::min<double>(s.Minimum, r.Temperature());
            s.Maximum = std::max<double>(s.Maximum, r.Temperature());
            s.Mean += r.Temperature();
        }
    // At least one record must lie in the range: with none, the mean is 0/0 and the extremes keep
    // their starting values.
    s.Mean /= static_cast<double>(s.Count);
    return s;
}

struct RangeCase {
    const char* name;
    double from; // seconds after the first record
    double to;
    int columns;
};

// Read in test names.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class SeriesSummaryTest : public testing::TestWithParam<RangeCase> {};

TEST_P(SeriesSummaryTest, AgreesWithEveryRecordAndBreaksAtEachGap) {
    const RangeCase& c = GetParam();
    // The steps into records 1000, 50,000, 50,001 and 99,990 last 4, 2, 601 and 11 seconds. The
    // limit of 2 given to Build lets the second pass, so the whole series has three breaks.
    const auto records = series(100'000, {{1000, 3}, {50'000, 1}, {50'001, 600}, {99'990, 10}});
    SeriesSummary summary;
    summary.Build(records, 2);
    const double from = static_cast<double>(records.front().Instant()) + c.from;
    const double to = static_cast<double>(records.front().Instant()) + c.to;
    const history::Stats fast = summary.RangeStats(records, from, to);
    const history::Stats brute = bruteStats(records, from, to);
    EXPECT_EQ(fast.Count, brute.Count);
    EXPECT_FLOAT_EQ(fast.Minimum, brute.Minimum);
    EXPECT_FLOAT_EQ(fast.Maximum, brute.Maximum);
    EXPECT_NEAR(fast.Mean, brute.Mean, 1e-6);

    const history::PlotPoints points = summary.Decimate(records, from, to, c.columns);
    // With 7 columns, the 100,000 records must come down to 36 points at the very most, breaks
    // included.
    EXPECT_LE(points.Keys.size(), 4 * c.columns + 8);
    EXPECT_TRUE(std::is_sorted(points.Keys.begin(), points.Keys.end()));
    double low = 1e9;
    double high = -1e9;
    int breaks = 0;
    for (qsizetype i = 0; i < points.Values.size(); ++i) {
        if (std::isnan(points.Values[i])) {
            ++breaks;
            continue;
        }
        // Points may lie just outside the view, to carry the line to its edges; their values must
        // not count as extremes.
        if (points.Keys[i] >= from && points.Keys[i] <= to) {
            low = std::min(low, points.Values[i]);
            high = std::max(high, points.Values[i]);
        }
    }
    EXPECT_FLOAT_EQ(low, brute.Minimum);
    EXPECT_FLOAT_EQ(high, brute.Maximum);
    // Steps longer than two seconds inside the view (and its edge records) break the line.
    int expectedBreaks = 0;
    const std::size_t first = history::LowerIndex(records, from);
    // Each step is judged from its later record, so the one leading into the view counts. The loop
    // stops once the earlier record is past the end, which still counts the step leading out.
    for (std::size_t i = first == 0 ? 1 : first; i < records.size(); ++i) {
        if (records[i - 1].Instant() > to)
            break;
        expectedBreaks += records[i].Instant() - records[i - 1].Instant() > 2;
    }
    EXPECT_EQ(breaks, expectedBreaks);
}

INSTANTIATE_TEST_SUITE_P(Ranges, SeriesSummaryTest,
                         testing::Values(RangeCase{"Everything", -10, 200'000, 1000},
                                         RangeCase{"NarrowColumns", -10, 200'000, 7},
                                         RangeCase{"AroundTheLongGap", 49'900, 50'800, 100},
                                         RangeCase{"FewRecordsAllShown", 990, 1100, 1000},
                                         RangeCase{"OddEdges", 123.5, 77'777.25, 333},
                                         RangeCase{"EndWithAShortGap", 99'000, 100'700, 50}),
                         [](const testing::TestParamInfo<RangeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SeriesSummaryExtendTest, GivesTheSameAsBuildingAfresh) {
    // No holes here: a break is a NaN, which never equals itself, so the comparison of Values
    // would fail.
    auto records = series(10'000, {});
    SeriesSummary grown;
    grown.Build(std::vector<HistoryRecord>(records.begin(), records.begin() + 1234), 2);
    // Extend gets the whole vector, including the 1234 records already summarised.
    grown.Extend(records);
    SeriesSummary fresh;
    fresh.Build(records, 2);
    const double from = static_cast<double>(records.front().Instant());
    const double to = from + 9999;
    EXPECT_EQ(grown.Decimate(records, from, to, 100).Values,
              fresh.Decimate(records, from, to, 100).Values);
}

} // namespace
