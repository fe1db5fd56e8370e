#include "LogReader.h"

#include "LogText.h"

#include <QDate>
#include <algorithm>
#include <cstring>
#include <limits>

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
std::optional<float> parseTemperature(QByteArrayView text) {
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
    return static_cast<float>(negative ? -value : value);
}

} // namespace

LogReader::LogReader(const RegionalSettings& regional, QTimeZone zone)
    : hint(OrderOfPattern(regional.ShortDatePattern)), zone(zone), resolver(zone),
      morning(designatorKeys(regional.MorningDesignator, "am", "a")),
      afternoon(designatorKeys(regional.AfternoonDesignator, "pm", "p")) {
    order.Order = hint == DateOrder::YearMonthDay ? DateOrder::DayMonthYear : hint;
}

void LogReader::Reserve(std::size_t count) {
    records.reserve(count);
}

void LogReader::Feed(QByteArrayView bytes) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    if (!carry.isEmpty()) {
        const char* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (!newline) {
            carry.append(p, end - p);
            return;
        }
        carry.append(p, newline - p);
        const QByteArray line = std::move(carry);
        carry.clear();
        readLine(line.constData(), line.constData() + line.size());
        p = newline + 1;
    }
    while (p < end) {
        const char* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (!newline) {
            carry.append(p, end - p);
            break;
        }
        readLine(p, newline);
        p = newline + 1;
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
    while (end > begin && (end[-1] == '\r' || end[-1] == ' '))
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
    const std::optional<float> temperature = parseTemperature(temperatureText);
    if (!seconds || !temperature)
        return skip(lineNumber);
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

// The date order changed: the records already read are placed again under the new one.
void LogReader::placeAgain() {
    ++generation;
    resolver = InstantResolver(zone);
    lastInstant = std::numeric_limits<qint64>::min();
    std::size_t read = 0;
    std::size_t write = 0;
    for (DateRun& run : runs) {
        const qint64 kept = run.Kept;
        run.Kept = 0;
        for (qint64 k = 0; k < kept; ++k, ++read) {
            if (!run.Valid) {
                skip(run.FirstLine);
                continue;
            }
            const qint64 local = records[read].LocalSeconds();
            const qint64 secondOfDay = ((local % secondsPerDay) + secondsPerDay) % secondsPerDay;
            const auto placed =
                resolver.Resolve(run.Day * secondsPerDay + secondOfDay, lastInstant);
            records[write++] = {placed.Instant, placed.Offset, records[read].Temperature};
            lastInstant = placed.Instant;
            ++run.Kept;
        }
    }
    records.resize(write);
}

void LogReader::placePending() {
    if (!orderApplied) {
        std::vector<DateFields> dates;
        dates.reserve(runs.size());
        for (const DateRun& run : runs)
            dates.push_back(run.Fields);
        const DateOrderChoice choice = ChooseDateOrder(dates, hint);
        const bool changed = choice.Order != order.Order;
        order = choice;
        placeRunDays();
        if (changed && !records.empty())
            placeAgain();
        orderApplied = true;
    }
    for (const Pending& p : pending) {
        DateRun& run = runs[p.Run];
        if (!run.Valid) {
            skip(p.Line);
            continue;
        }
        const auto placed = resolver.Resolve(run.Day * secondsPerDay + p.SecondsOfDay, lastInstant);
        records.push_back({placed.Instant, placed.Offset, p.Temperature});
        lastInstant = placed.Instant;
        ++run.Kept;
    }
    pending.clear();
}
