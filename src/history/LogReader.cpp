#include "LogReader.h"

#include "LocalInstants.h"
#include "LogFormat.h"

#include <QDate>
#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <unordered_map>

LogReader::LogReader(const RegionalSettings& regional, QTimeZone zone)
    : hint(OrderOfPattern(regional.ShortDatePattern)), zone(zone), resolver(zone), times(regional) {
    order.Order = hint == DateOrder::YearMonthDay ? DateOrder::DayMonthYear : hint;
}

void LogReader::Reserve(std::size_t count) {
    // Only a hint, and a bounded one (a year of one-second records, 270 MB): a guess from
    // the start of a file with a huge hole must not ask for more than the machine has, which
    // some allocators answer by ending the program rather than by failing. Beyond it, and
    // without the room, the records grow as they come.
    constexpr std::size_t mostReserved = std::size_t(1) << 25;
    try {
        records.reserve(std::min(count, mostReserved));
    } catch (const std::exception&) {
    }
}

const char* LogReader::readLines(const char* p, const char* end) {
    // The next LF is looked for once, not once per line: a file of lone CRs would otherwise
    // scan to its end for every line.
    const char* lf = nullptr;
    bool lfKnown = false;
    while (p < end) {
        if (afterCr) {
            afterCr = false;
            if (*p == '\n') {
                ++p;
                continue;
            }
            ++loneCr;
        }
        if (!lfKnown || (lf && lf < p)) {
            lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            lfKnown = true;
        }
        const char* limit = lf ? lf : end;
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', limit - p));
        const char* stop = cr ? cr : lf;
        if (!stop)
            return p;
        if (stop - p > MaxLineBytes) {
            ++lineNumber;
            ++overlong;
            skip(lineNumber);
        } else {
            readLine(p, stop);
        }
        afterCr = stop == cr;
        p = stop + 1;
    }
    return p;
}

void LogReader::keepPartial(const char* begin, const char* end) {
    if (carry.size() + (end - begin) > MaxLineBytes) {
        carry.clear();
        carry.squeeze();
        discarding = true;
        return;
    }
    carry.append(begin, end - begin);
}

void LogReader::Feed(QByteArrayView bytes) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    const auto lineEnd = [](const char* from, const char* to) -> const char* {
        for (const char* c = from; c < to; ++c)
            if (*c == '\n' || *c == '\r')
                return c;
        return nullptr;
    };
    while (p < end) {
        if (afterCr && (discarding || !carry.isEmpty())) {
            afterCr = false;
            if (*p == '\n') {
                ++p;
                continue;
            }
            ++loneCr;
        }
        if (discarding) {
            const char* stop = lineEnd(p, end);
            if (!stop)
                break;
            discarding = false;
            ++lineNumber;
            ++overlong;
            skip(lineNumber);
            afterCr = *stop == '\r';
            p = stop + 1;
            continue;
        }
        if (!carry.isEmpty()) {
            // The carried line ends within what a line may still hold, or it is too long.
            const char* limit = std::min(end, p + (MaxLineBytes - carry.size()) + 1);
            const char* stop = lineEnd(p, limit);
            if (!stop) {
                keepPartial(p, limit);
                p = limit;
                continue;
            }
            carry.append(p, stop - p);
            const QByteArray line = std::move(carry);
            carry.clear();
            readLine(line.constData(), line.constData() + line.size());
            afterCr = *stop == '\r';
            p = stop + 1;
            continue;
        }
        const char* rest = readLines(p, end);
        keepPartial(rest, end);
        break;
    }
    placePending();
}

void LogReader::skip(qint64 line) {
    ++skipped;
    // Lines with a date no order can read are found late: keep the first ones by number.
    const auto at = std::lower_bound(firstSkipped.begin(), firstSkipped.end(), line);
    if (at - firstSkipped.begin() < static_cast<std::ptrdiff_t>(FirstSkippedKept))
        firstSkipped.insert(at, line);
    if (firstSkipped.size() > FirstSkippedKept)
        firstSkipped.pop_back();
}

void LogReader::readLine(const char* begin, const char* end) {
    ++lineNumber;
    if (lineNumber == 1 && end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) {
        begin += 3;
        encoding = TextEncoding::Utf8;
    }
    while (end > begin && end[-1] == ' ')
        --end;
    QByteArrayView line(begin, end - begin);
    if (line.trimmed().isEmpty())
        return;
    bool utf8 = false;
    const HeaderLine header = HeaderLineOf(line, &utf8);
    if (utf8)
        encoding = TextEncoding::Utf8;
    if (header == HeaderLine::Title) {
        headerSeen = true;
        return;
    }
    if (header == HeaderLine::ColumnTitles)
        return;
    if (headerSeen && lineNumber <= HeaderLineCount) // the attribution
        return;

    const std::optional<RecordFields> fields = SplitRecord(line);
    if (!fields)
        return skip(lineNumber);
    const QByteArrayView date = fields->Date;

    // Dates change once a day: most lines repeat the previous one.
    if (runs.empty() || QByteArrayView(runs.back().Text) != date) {
        const std::optional<DateFields> dateFields = ParseDateFields(date);
        if (!dateFields)
            return skip(lineNumber);
        DateRun run;
        run.Text = date.toByteArray();
        run.Fields = *dateFields;
        run.FirstLine = lineNumber;
        runs.push_back(std::move(run));
        orderApplied = false;
    }
    const std::optional<int> seconds = times.SecondsOfDay(fields->Time);
    const std::optional<double> temperature = ParseTemperatureField(fields->Temperature);
    if (!seconds || !temperature)
        return skip(lineNumber);
    if (*temperature < LowestTemperature || *temperature > HighestTemperature) {
        ++outOfRange;
        return skip(lineNumber);
    }
    pending.push_back({static_cast<quint32>(runs.size() - 1), *seconds, *temperature, lineNumber});
}

void LogReader::placeRunDays() {
    for (DateRun& run : runs) {
        const QDate date = run.Fields.Under(order.Order);
        run.Valid = date.isValid();
        run.Day = run.Valid ? date.toJulianDay() - EpochJulianDay : 0;
    }
}

namespace {
bool earlier(const HistoryRecord& a, const HistoryRecord& b) {
    return a.Instant() < b.Instant();
}
} // namespace

// The date order changed: the records already read are placed again under the new one. Each
// record's day under the old order tells its date text, whatever order the records are now in.
void LogReader::placeAgain(const std::vector<std::pair<qint64, bool>>& oldDays) {
    ++generation;
    resolver = InstantResolver(zone);
    std::unordered_map<qint64, const DateRun*> runOfDay;
    for (std::size_t i = 0; i < oldDays.size() && i < runs.size(); ++i)
        if (oldDays[i].second)
            runOfDay.emplace(oldDays[i].first, &runs[i]);
    qint64 previous = std::numeric_limits<qint64>::min();
    std::size_t write = 0;
    for (const HistoryRecord& record : records) {
        const qint64 local = record.LocalSeconds();
        const qint64 day = local >= 0 ? local / SecondsPerDay : -((-local - 1) / SecondsPerDay) - 1;
        const auto found = runOfDay.find(day);
        if (found == runOfDay.end() || !found->second->Valid) {
            skip(found == runOfDay.end() ? 0 : found->second->FirstLine);
            continue;
        }
        const auto placed = resolver.Resolve(
            found->second->Day * SecondsPerDay + (local - day * SecondsPerDay), previous);
        records[write++] = {placed.Instant, placed.Offset, record.Temperature()};
        previous = placed.Instant;
    }
    records.resize(write);
    std::stable_sort(records.begin(), records.end(), earlier);
}

void LogReader::placePending() {
    if (!orderApplied) {
        std::vector<DateFields> dates;
        dates.reserve(runs.size());
        for (const DateRun& run : runs)
            dates.push_back(run.Fields);
        const DateOrderChoice choice =
            forcedOrder ? DateOrderChoice{*forcedOrder, true} : ChooseDateOrder(dates, hint);
        const bool changed = choice.Order != order.Order;
        std::vector<std::pair<qint64, bool>> oldDays;
        if (changed && !records.empty())
            for (const DateRun& run : runs)
                oldDays.emplace_back(run.Day, run.Valid);
        order = choice;
        placeRunDays();
        if (changed && !records.empty())
            placeAgain(oldDays);
        orderApplied = true;
    }
    const std::size_t before = records.size();
    for (const Pending& p : pending) {
        const DateRun& run = runs[p.Run];
        if (!run.Valid) {
            skip(p.Line);
            continue;
        }
        const auto placed = resolver.Resolve(run.Day * SecondsPerDay + p.SecondsOfDay, lastInstant);
        if (placed.Instant < lowest || placed.Instant > highest) {
            ++outOfSpan;
            skip(p.Line);
            continue;
        }
        if (placed.Instant < lastInstant)
            ++clockBacks;
        records.push_back({placed.Instant, placed.Offset, p.Temperature});
        lastInstant = placed.Instant;
    }
    pending.clear();
    // Kept in instant order at the cost of what was added: only the new records and those of
    // the old ones they reach back into are merged.
    const auto added = records.begin() + static_cast<std::ptrdiff_t>(before);
    if (added == records.end())
        return;
    if (!std::is_sorted(added, records.end(), earlier))
        std::stable_sort(added, records.end(), earlier);
    if (before > 0 && added->Instant() < (added - 1)->Instant())
        std::inplace_merge(std::upper_bound(records.begin(), added, *added, earlier), added,
                           records.end(), earlier);
}

std::vector<DateFields> LogReader::Dates() const {
    std::vector<DateFields> dates;
    dates.reserve(runs.size());
    for (const DateRun& run : runs)
        dates.push_back(run.Fields);
    return dates;
}

void LogReader::SetOrder(std::optional<DateOrder> forced) {
    if (forced == forcedOrder)
        return;
    forcedOrder = forced;
    orderApplied = false;
    placePending();
}

void LogReader::SetBounds(qint64 from, qint64 to) {
    const bool wider = from <= lowest && to >= highest;
    lowest = from;
    highest = to;
    if (wider)
        return;
    const auto outside = [from, to](const HistoryRecord& r) {
        return r.Instant() < from || r.Instant() > to;
    };
    const auto kept = std::remove_if(records.begin(), records.end(), outside);
    const auto dropped = records.end() - kept;
    if (dropped == 0)
        return;
    // Where those lines were is no longer known: they are counted, not numbered.
    outOfSpan += dropped;
    skipped += dropped;
    records.erase(kept, records.end());
    ++generation;
}
