#include "LogReader.h"

#include "LogText.h"

#include <QDate>
#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <unordered_map>

namespace {

constexpr qint64 secondsPerDay = 86400;
const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool startsWith(QByteArrayView text, const char* prefix) {
    return text.startsWith(QByteArrayView(prefix));
}

// A designator as compared: ASCII letters lowered, dots and blanks left out.
QByteArray designatorKey(QByteArrayView text) {
    QByteArray key;
    for (char c : text) {
        if (c == '.' || c == ' ')
            continue;
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

std::vector<QByteArray> designatorKeys(const QString& regional, const char* plain,
                                       const char* letter) {
    std::vector<QByteArray> keys{plain, letter};
    if (!regional.trimmed().isEmpty()) {
        keys.push_back(designatorKey(ToWindows1252(regional)));
        keys.push_back(designatorKey(regional.toUtf8()));
    }
    return keys;
}

// Blanks, a sign, digits with one decimal comma or point, blanks.
std::optional<double> parseTemperature(QByteArrayView text) {
    static constexpr double scale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    double value = 0;
    int digits = 0;
    int decimals = -1;
    for (; i < n; ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            if (++digits > 12)
                return std::nullopt;
            value = value * 10 + (c - '0');
            if (decimals >= 0)
                ++decimals;
        } else if ((c == ',' || c == '.') && decimals < 0) {
            decimals = 0;
        } else {
            break;
        }
    }
    while (i < n && text[i] == ' ')
        ++i;
    if (i != n || digits == 0 || decimals > 9)
        return std::nullopt;
    if (decimals > 0)
        value /= scale[decimals];
    return negative ? -value : value;
}

} // namespace

LogReader::LogReader(const RegionalSettings& regional, QTimeZone zone)
    : hint(OrderOfPattern(regional.ShortDatePattern)), zone(zone), resolver(zone),
      morning(designatorKeys(regional.MorningDesignator, "am", "a")),
      afternoon(designatorKeys(regional.AfternoonDesignator, "pm", "p")) {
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
    if (startsWith(line, "Suivi de temp")) {
        headerSeen = true;
        if (line.contains(QByteArrayView("\xC3\xA9")))
            encoding = TextEncoding::Utf8;
        return;
    }
    if (startsWith(line, "Date")) { // the column titles
        if (line.contains(QByteArrayView("\xC2\xB0")))
            encoding = TextEncoding::Utf8;
        return;
    }
    if (headerSeen && lineNumber <= 5) // the attribution
        return;

    const char* tab1 = static_cast<const char*>(std::memchr(begin, '\t', end - begin));
    const char* tab2 =
        tab1 ? static_cast<const char*>(std::memchr(tab1 + 1, '\t', end - tab1 - 1)) : nullptr;
    if (!tab2)
        return skip(lineNumber);
    const char* tab3 = static_cast<const char*>(std::memchr(tab2 + 1, '\t', end - tab2 - 1));
    const QByteArrayView date(begin, tab1 - begin);
    const QByteArrayView time(tab1 + 1, tab2 - tab1 - 1);
    const QByteArrayView temperatureText(tab2 + 1, (tab3 ? tab3 : end) - tab2 - 1);

    // Dates change once a day: most lines repeat the previous one.
    if (runs.empty() || QByteArrayView(runs.back().Text) != date) {
        const std::optional<DateFields> fields = ParseDateFields(date);
        if (!fields)
            return skip(lineNumber);
        DateRun run;
        run.Text = date.toByteArray();
        run.Fields = *fields;
        run.FirstLine = lineNumber;
        runs.push_back(std::move(run));
        orderApplied = false;
    }
    const std::optional<int> seconds = secondsOfDay(time);
    const std::optional<double> temperature = parseTemperature(temperatureText);
    if (!seconds || !temperature)
        return skip(lineNumber);
    if (*temperature < LowestTemperature || *temperature > HighestTemperature) {
        ++outOfRange;
        return skip(lineNumber);
    }
    pending.push_back({static_cast<quint32>(runs.size() - 1), *seconds, *temperature, lineNumber});
}

std::optional<int> LogReader::secondsOfDay(QByteArrayView text) const {
    qsizetype i = 0;
    const qsizetype n = text.size();
    QByteArrayView designator;
    const auto skipBlanks = [&] {
        while (i < n && text[i] == ' ')
            ++i;
    };
    const auto readWord = [&] {
        const qsizetype start = i;
        while (i < n && !isDigit(text[i]) && text[i] != ' ')
            ++i;
        return text.sliced(start, i - start);
    };
    skipBlanks();
    if (i < n && isLetter(text[i])) {
        designator = readWord();
        skipBlanks();
    }
    int parts[3] = {0, 0, 0};
    int count = 0;
    while (count < 3 && i < n && isDigit(text[i])) {
        int value = 0;
        int digits = 0;
        while (i < n && isDigit(text[i])) {
            if (++digits > 2)
                return std::nullopt;
            value = value * 10 + (text[i++] - '0');
        }
        if (count > 0 && digits != 2)
            return std::nullopt;
        parts[count++] = value;
        // One separator between the numbers, any character but a digit, letter or blank.
        if (count < 3 && i + 1 < n && !isDigit(text[i]) && !isLetter(text[i]) && text[i] != ' ' &&
            isDigit(text[i + 1]))
            ++i;
        else
            break;
    }
    if (count < 2)
        return std::nullopt;
    skipBlanks();
    if (i < n) {
        if (!designator.isEmpty())
            return std::nullopt;
        designator = text.sliced(i);
    }
    int hour = parts[0];
    if (!designator.isEmpty()) {
        const QByteArray key = designatorKey(designator);
        const auto among = [&key](const std::vector<QByteArray>& keys) {
            for (const QByteArray& k : keys)
                if (k == key)
                    return true;
            return false;
        };
        const bool am = among(morning);
        const bool pm = !am && among(afternoon);
        if ((!am && !pm) || hour < 1 || hour > 12)
            return std::nullopt;
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 23 || parts[1] > 59 || parts[2] > 59)
        return std::nullopt;
    return hour * 3600 + parts[1] * 60 + parts[2];
}

void LogReader::placeRunDays() {
    for (DateRun& run : runs) {
        const QDate date = run.Fields.Under(order.Order);
        run.Valid = date.isValid();
        run.Day = run.Valid ? date.toJulianDay() - epochDay : 0;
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
        const qint64 day = local >= 0 ? local / secondsPerDay : -((-local - 1) / secondsPerDay) - 1;
        const auto found = runOfDay.find(day);
        if (found == runOfDay.end() || !found->second->Valid) {
            skip(found == runOfDay.end() ? 0 : found->second->FirstLine);
            continue;
        }
        const auto placed = resolver.Resolve(
            found->second->Day * secondsPerDay + (local - day * secondsPerDay), previous);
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
        const auto placed = resolver.Resolve(run.Day * secondsPerDay + p.SecondsOfDay, lastInstant);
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
