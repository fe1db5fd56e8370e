/*
 * Writes the text of the temperature log and reads it back. For writing, date, time and mean are
 * joined into one QString, which ToWindows1252 turns into bytes as the last step, as it does for
 * the header. For reading, header lines are recognised by their beginning, records are split at
 * the tabs into views, and time or temperature texts are parsed strictly, giving nullopt for
 * whatever does not fit. Shapes reduce records to a look that can be compared with what given
 * settings would write. The last functions handle a final line without its line end.
 */
#include "LogFormat.h"

#include "DateFields.h"
#include "RegionalFormats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace {

// Code page 1252 bytes 0x80 to 0x9F; 0 where the code page leaves the byte undefined.
constexpr std::array<char32_t, 32> upperControlRange{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The zeros in the table never match, because U+0000 already returns through the first test.
// Example: the euro sign U+20AC is entry 0 and gives byte 0x80.
char byteOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (std::size_t i = 0; i < upperControlRange.size(); ++i)
        if (upperControlRange[i] == c)
            return static_cast<char>(0x80 + i);
    // Regions may use narrow or figure spaces (designators, month names): the nearest is the
    // code page's own no-break space.
    if (c == 0x202F || c == 0x2007)
        return static_cast<char>(0xA0);
    return '?';
}

QString titleText() {
    return QStringLiteral("Suivi de température");
}

QString columnTitlesText() {
    return QStringLiteral("Date       \tHeure      \tTempérature (°C)");
}

QString lineEndText() {
    return QString::fromLatin1(LineEnd);
}

// A header line is known by its beginning: the title up to its first accented letter, the
// column titles by their first word, whatever the encoding and spacing after them.
QByteArray titleKey() {
    // Stops before the é and gives "Suivi de temp", whose ASCII bytes are the same in Windows-1252
    // and UTF-8.
    const QString title = titleText();
    qsizetype plain = 0;
    while (plain < title.size() && title[plain].unicode() < 0x80)
        ++plain;
    return title.left(plain).toLatin1();
}

QByteArray columnTitlesKey() {
    return columnTitlesText().section(u' ', 0, 0).toLatin1();
}

// Whether `line` holds one of the accented characters of `text` as UTF-8 writes it.
bool holdsUtf8Of(QByteArrayView line, const QString& text) {
    // The é is the single byte E9 in Windows-1252 but the pair C3 A9 in UTF-8, so finding the pair
    // tells the encodings apart.
    for (const QChar c : text)
        if (c.unicode() >= 0x80 && line.contains(QString(c).toUtf8()))
            return true;
    return false;
}

// Bytes from 0x80 up count as letters, so that accented designators are accepted in either
// encoding. The cast is needed where char is signed.
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           static_cast<unsigned char>(c) >= 0x80;
}

// A designator as compared: ASCII letters lowered, dots and blanks left out.
QByteArray designatorKey(QByteArrayView text) {
    QByteArray key;
    for (char c : text) {
        if (c == '.' || c == ' ')
            continue;
        // Bytes of accented letters stay as they are, so those must match in case too; "P.M."
        // becomes "pm".
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return key;
}

std::vector<QByteArray> designatorKeys(const QString& regional, const char* plain,
                                       const char* letter) {
    std::vector<QByteArray> keys{plain, letter};
    // The region's word is kept in both encodings, since a field's bytes are compared without
    // decoding. A blank one adds no key.
    if (!regional.trimmed().isEmpty()) {
        keys.push_back(designatorKey(ToWindows1252(regional)));
        keys.push_back(designatorKey(regional.toUtf8()));
    }
    return keys;
}

} // namespace

QByteArray ToWindows1252(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    // Going through UCS-4 turns a surrogate pair into one '?' instead of two.
    for (char32_t c : text.toUcs4())
        bytes += byteOf(c);
    return bytes;
}

QString LogAttribution() {
    return QStringLiteral("Korvanel - acquisition de température PIC16F628A / DS1620");
}

QByteArray LogHeader() {
    const QString end = lineEndText();
    return ToWindows1252(titleText() + end + LogAttribution() + end + end + columnTitlesText() +
                         end + end);
}

HeaderLine HeaderLineOf(QByteArrayView line, bool* utf8) {
    static const QByteArray title = titleKey();
    static const QByteArray columns = columnTitlesKey();
    HeaderLine kind = HeaderLine::None;
    QString text;
    if (line.startsWith(title)) {
        kind = HeaderLine::Title;
        text = titleText();
    } else if (line.startsWith(columns)) {
        kind = HeaderLine::ColumnTitles;
        text = columnTitlesText();
    }
    // Set on every call, so the caller's flag becomes false for a line that is no header or has no
    // accents.
    if (utf8)
        *utf8 = kind != HeaderLine::None && holdsUtf8Of(line, text);
    return kind;
}

QByteArray LogRecord(const QString& dateText, const QString& timeText, double mean,
                     const RegionalSettings& settings) {
    const QChar tab = QLatin1Char(FieldSeparator);
    return ToWindows1252(dateText + tab + timeText + tab +
                         FixedText(mean, TemperatureDecimals, settings) + lineEndText());
}

QByteArray LogRecordAt(QDate date, QTime time, double mean, const RegionalSettings& settings) {
    return LogRecord(DateText(date, settings), TimeText(time, settings), mean, settings);
}

// The fields are views into `line`, so its bytes must outlive the result. Empty fields are
// accepted; only a missing first or second tab gives nullopt.
std::optional<RecordFields> SplitRecord(QByteArrayView line) {
    const qsizetype tab1 = line.indexOf(FieldSeparator);
    // Without a first tab this is -1 as well, so one test covers both.
    const qsizetype tab2 = tab1 < 0 ? -1 : line.indexOf(FieldSeparator, tab1 + 1);
    if (tab2 < 0)
        return std::nullopt;
    const qsizetype tab3 = line.indexOf(FieldSeparator, tab2 + 1);
    const qsizetype end = tab3 < 0 ? line.size() : tab3;
    return RecordFields{line.first(tab1), line.sliced(tab1 + 1, tab2 - tab1 - 1),
                        line.sliced(tab2 + 1, end - tab2 - 1)};
}

std::optional<double> ParseTemperatureField(QByteArrayView text) {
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
    // -1 means no decimal mark yet; from 0 on it counts the digits after the mark, and a second
    // mark ends the number.
    int decimals = -1;
    for (; i < n; ++i) {
        const char c = text[i];
        if (IsAsciiDigit(c)) {
            // Twelve digits, leading zeros included, stay exact as a whole number in a double.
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
    // Refuses leftover characters and a text without digits; the limit of 9 also keeps the index
    // into `scale` in range.
    if (i != n || digits == 0 || decimals > 9)
        return std::nullopt;
    // Dividing once at the end avoids adding up rounding errors: "-3,25" gathers 325 with 2
    // decimals, then gives -3.25.
    if (decimals > 0)
        value /= scale[decimals];
    return negative ? -value : value;
}

TimeFieldReader::TimeFieldReader(const RegionalSettings& regional)
    : morning(designatorKeys(regional.MorningDesignator, "am", "a")),
      afternoon(designatorKeys(regional.AfternoonDesignator, "pm", "p")) {}

// Reads an optional leading word, two or three numbers, then takes any rest as the designator.
// Example: "2:05 p.m." gives hour 2 and key "pm", so hour 14 and 14 * 3600 + 5 * 60 = 50700.
std::optional<int> TimeFieldReader::SecondsOfDay(QByteArrayView text) const {
    qsizetype i = 0;
    const qsizetype n = text.size();
    QByteArrayView designator;
    const auto skipBlanks = [&] {
        while (i < n && text[i] == ' ')
            ++i;
    };
    const auto readWord = [&] {
        const qsizetype start = i;
        while (i < n && !IsAsciiDigit(text[i]) && text[i] != ' ')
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
    while (count < 3 && i < n && IsAsciiDigit(text[i])) {
        int value = 0;
        int digits = 0;
        while (i < n && IsAsciiDigit(text[i])) {
            if (++digits > 2)
                return std::nullopt;
            value = value * 10 + (text[i++] - '0');
        }
        // Only the hour may have a single digit: "9:05" is read, "9:5" is refused.
        if (count > 0 && digits != 2)
            return std::nullopt;
        parts[count++] = value;
        // One separator between the numbers, any character but a digit, letter or blank.
        if (count < 3 && i + 1 < n && !IsAsciiDigit(text[i]) && !isLetter(text[i]) &&
            text[i] != ' ' && IsAsciiDigit(text[i + 1]))
            ++i;
        else
            break;
    }
    // Hour and minutes are required; missing seconds stay 0.
    if (count < 2)
        return std::nullopt;
    skipBlanks();
    if (i < n) {
        // A designator may stand before or after the time, not both.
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
        // The morning is tried first, so a key found in both lists means morning.
        const bool am = among(morning);
        const bool pm = !am && among(afternoon);
        if ((!am && !pm) || hour < 1 || hour > 12)
            return std::nullopt;
        // The remainder makes 12 the zero hour of its half: 12 am gives 0, 12 pm gives 12, 1 pm
        // gives 13.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 23 || parts[1] > 59 || parts[2] > 59)
        return std::nullopt;
    return hour * 3600 + parts[1] * 60 + parts[2];
}

// Example: "14/12/2007", "09:05:09" and "-21,50" give "9/9/9", "9:9:9" and "9,9", each followed by
// a tab.
QByteArray RecordShape(QByteArrayView line) {
    const QList<QByteArray> fields = line.toByteArray().split(FieldSeparator);
    if (fields.size() != 3)
        return {};
    QByteArray shape;
    for (qsizetype f = 0; f < fields.size(); ++f) {
        QByteArrayView field = fields[f];
        if (f == 2 && field.startsWith('-'))
            field = field.sliced(1);
        char last = 0;
        for (const char c : field) {
            const auto byte = static_cast<unsigned char>(c);
            const char kind = IsAsciiDigit(c)                             ? '9'
                              : (std::isalpha(byte) != 0 || byte >= 0x80) ? 'a'
                                                                          : c;
            // Only runs of digits and letters collapse; repeated blanks or punctuation are kept
            // one by one, as they are part of the look.
            if (kind != last || (kind != '9' && kind != 'a'))
                shape += kind;
            last = kind;
        }
        shape += FieldSeparator;
    }
    return shape;
}

std::vector<QByteArray> RecordShapesOf(const RegionalSettings& settings) {
    // Only the designator's words change a record's look: a morning and an afternoon.
    std::vector<QByteArray> shapes;
    for (const QTime time : {QTime(9, 5, 9), QTime(14, 5, 9)}) {
        const QByteArray sample = LogRecordAt(QDate(2007, 12, 14), time, 21.5, settings);
        // The line end must go first, or its CR and LF would enter the shape of the third field.
        const QByteArray shape = RecordShape(QByteArrayView(sample).chopped(LineEnd.size()));
        if (std::find(shapes.begin(), shapes.end(), shape) == shapes.end())
            shapes.push_back(shape);
    }
    return shapes;
}

// Empty bytes and a lone final LF also give true.
bool EndsCut(QByteArrayView bytes) {
    return !bytes.endsWith(LineEnd);
}

// Without any LF, lastIndexOf gives -1 and the result is 0, the whole text. After a final LF the
// result is the size, an empty last line.
qsizetype CutLineStart(QByteArrayView bytes) {
    return bytes.lastIndexOf('\n') + 1;
}

// Expects a view of at most one byte, as it is compared whole; an empty one gets CR LF.
QByteArray MissingLineEnd(QByteArrayView lastByte) {
    if (lastByte == "\r")
        return "\n";
    if (lastByte == "\n")
        return {};
    return LineEnd.toByteArray();
}

QString CutLineName(const QString& chosenPath) {
    // The folders go before the dot is sought, so a dot in a folder's name cannot cut the path.
    // "/a/log.2007.txt" gives "log.2007.coupure", without its folder.
    QString stem = chosenPath.mid(chosenPath.lastIndexOf(u'/') + 1);
    const qsizetype dot = stem.lastIndexOf(u'.');
    if (dot >= 0)
        stem.truncate(dot);
    return stem + QStringLiteral(".coupure");
}
