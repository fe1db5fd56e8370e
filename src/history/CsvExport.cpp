/*
 * Merges the record ranges of several rooms into one CSV stream ordered by instant, in a form for
 * Excel or a plain one with ISO-style instants. WriteCsv keeps one pending record per room in a
 * heap, takes the earliest, formats it with the digit helpers and appends a room field prepared
 * beforehand. Rows gather in a byte array that goes to the device in blocks. The order of the
 * output relies on each range already being sorted by instant.
 */
#include "CsvExport.h"

#include "LocalInstants.h"

#include <QByteArray>
#include <QDate>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace {

// Fills exactly width places from the right, zero-padded, and returns the position after them: 7
// in width 2 gives 07. The value must not be negative.
char* putDigits(char* p, qint64 value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

char* putTemperature(char* p, double temperature, char separator) {
    // Rounding to whole hundredths comes before the sign and the split, so 19.996 carries to 20.00
    // and -0.004 becomes 0.00 without a minus.
    qint64 hundredths = std::llround(temperature * 100.0);
    if (hundredths < 0) {
        *p++ = '-';
        hundredths = -hundredths;
    }
    char digits[24];
    int n = 0;
    qint64 whole = hundredths / 100;
    // Digits come out lowest first and are copied back reversed; the do-while yields one 0 when
    // the whole part is zero, as in 0.50.
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    while (n > 0)
        *p++ = digits[--n];
    *p++ = separator;
    return putDigits(p, hundredths % 100, 2);
}

} // namespace

namespace {

// A room name as one CSV field: quoted when it holds the separator, a quote or a line break.
// A name that a spreadsheet would take for a formula (=, +, -, @ first) is made plain text by
// a leading apostrophe.
QByteArray field(const QString& text, char separator) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.isEmpty() && QByteArrayView("=+-@").contains(bytes.front()))
        bytes.prepend('\'');
    if (!bytes.contains(separator) && !bytes.contains('"') && !bytes.contains('\n') &&
        !bytes.contains('\r'))
        return bytes;
    // Inner quotes are doubled before the outer pair goes on: a"b becomes "a""b".
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

} // namespace

bool WriteCsv(const std::vector<CsvSeries>& series, CsvForm form, QIODevice& device) {
    const bool excel = form == CsvForm::Excel;
    const char separator = excel ? ';' : ',';
    // The first three bytes are the UTF-8 byte order mark, which tells Excel the encoding. The
    // literal is split where a hex escape would otherwise swallow the following C or c as another
    // digit.
    QByteArray out = excel ? QByteArray("\xEF\xBB\xBF"
                                        "Date et heure;Temp\xC3\xA9rature (\xC2\xB0"
                                        "C);Pi\xC3\xA8"
                                        "ce\r\n")
                           : QByteArray("instant,temperature_celsius,room\n");
    constexpr qsizetype flushAt = 1 << 20;
    out.reserve(flushAt + 512);
    std::vector<QByteArray> rooms;
    std::vector<std::size_t> next;
    std::vector<std::size_t> last;
    // The rooms by their next record's instant, then by their order: a heap, so that many rooms
    // cost a logarithm per record rather than a look at every room.
    using Head = std::pair<qint64, std::size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    for (std::size_t k = 0; k < series.size(); ++k) {
        const CsvSeries& s = series[k];
        rooms.push_back(separator + field(s.Room, separator) + (excel ? "\r\n" : "\n"));
        next.push_back(s.First);
        // An end past the records is cut to their count; a range left empty adds no row.
        last.push_back(std::min(s.Last, s.Records->size()));
        if (next[k] < last[k])
            heads.emplace((*s.Records)[next[k]].Instant(), k);
    }
    qint64 cachedDay = std::numeric_limits<qint64>::min();
    int year = 0, month = 0, day = 0;
    while (!heads.empty()) {
        const std::size_t pick = heads.top().second;
        heads.pop();
        const HistoryRecord& r = (*series[pick].Records)[next[pick]++];
        // A room's next record enters the heap only once its previous one is taken, so the heap
        // holds at most one entry per room.
        if (next[pick] < last[pick])
            heads.emplace((*series[pick].Records)[next[pick]].Instant(), pick);
        const qint64 local = r.LocalSeconds();
        qint64 dayNumber = local / SecondsPerDay;
        qint64 second = local % SecondsPerDay;
        // Division truncates toward zero, so times before the epoch need a correction: local
        // second -1 gives day 0 and second -1, which become day -1 and its last second.
        if (second < 0) {
            second += SecondsPerDay;
            --dayNumber;
        }
        // Rows in sequence often share a day, so the calendar conversion runs only when the day
        // number changes.
        if (dayNumber != cachedDay) {
            QDate::fromJulianDay(dayNumber + EpochJulianDay).getDate(&year, &month, &day);
            cachedDay = dayNumber;
        }
        // Large enough for any row start: at most 26 characters up to the separator, then 21 of
        // temperature.
        char line[96];
        char* p = line;
        if (excel) {
            p = putDigits(p, day, 2);
            *p++ = '/';
            p = putDigits(p, month, 2);
            *p++ = '/';
            p = putDigits(p, year, 4);
            *p++ = ' ';
        } else {
            p = putDigits(p, year, 4);
            *p++ = '-';
            p = putDigits(p, month, 2);
            *p++ = '-';
            p = putDigits(p, day, 2);
            *p++ = 'T';
        }
        p = putDigits(p, second / 3600, 2);
        *p++ = ':';
        p = putDigits(p, second / 60 % 60, 2);
        *p++ = ':';
        p = putDigits(p, second % 60, 2);
        if (!excel) {
            // The sign is written apart from the digits, so -12600 seconds gives -03:30.
            const qint32 offset = std::abs(r.Offset());
            *p++ = r.Offset() < 0 ? '-' : '+';
            p = putDigits(p, offset / 3600, 2);
            *p++ = ':';
            p = putDigits(p, offset / 60 % 60, 2);
        }
        *p++ = separator;
        p = putTemperature(p, r.Temperature(), excel ? ',' : '.');
        out.append(line, p - line);
        out.append(rooms[pick]);
        if (out.size() >= flushAt) {
            // A short write counts as failure; blocks written earlier stay on the device.
            if (device.write(out) != out.size())
                return false;
            out.clear();
        }
    }
    // Sends the remaining rows, or the header alone when no room had records.
    return device.write(out) == out.size();
}
