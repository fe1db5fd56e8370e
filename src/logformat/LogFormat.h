#pragma once

#include "RegionalSettings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QStringView>
#include <QTime>
#include <optional>
#include <vector>

// The log file's grammar, for the writer and the reader alike: Windows-1252 text, lines ending
// CR LF, a five-line header, then one record per line: date, TAB, time, TAB, temperature.

inline constexpr char FieldSeparator = '\t';
inline constexpr QByteArrayView LineEnd = "\r\n";
inline constexpr int TemperatureDecimals = 2;
inline constexpr int HeaderLineCount = 5;

// Characters that code page 1252 lacks become '?'.
QByteArray ToWindows1252(QStringView text);

// Header line 2.
QString LogAttribution();
// The five header lines: 70 bytes plus the attribution.
QByteArray LogHeader();

enum class HeaderLine { None, Title, ColumnTitles };
// Which header line `line` (without its line end) is, in Windows-1252 or UTF-8; `utf8` is set
// when the line's accented letters are written in UTF-8.
HeaderLine HeaderLineOf(QByteArrayView line, bool* utf8 = nullptr);

// One record: date text, TAB, time text, TAB, the mean with two decimals, CR LF.
QByteArray LogRecord(const QString& dateText, const QString& timeText, double mean,
                     const RegionalSettings& settings);
// The same from the moment itself, as the settings write its date and time.
QByteArray LogRecordAt(QDate date, QTime time, double mean, const RegionalSettings& settings);

// A record line's three fields as written; anything after a third TAB is not the temperature.
struct RecordFields {
    QByteArrayView Date;
    QByteArrayView Time;
    QByteArrayView Temperature;
};
std::optional<RecordFields> SplitRecord(QByteArrayView line);

// Blanks, a sign, digits with one decimal comma or point, blanks.
std::optional<double> ParseTemperatureField(QByteArrayView text);

// Reads time fields as any region writes them: h:mm[:ss] with one separator of any kind, on a
// 24-hour clock or with a designator before or after (the plain am/pm, a/p, and the region's own
// in either encoding).
class TimeFieldReader {
public:
    explicit TimeFieldReader(const RegionalSettings& regional);
    std::optional<int> SecondsOfDay(QByteArrayView text) const;

private:
    std::vector<QByteArray> morning;
    std::vector<QByteArray> afternoon;
};

// A record's look with its figures blurred: runs of digits and runs of letters (designators,
// month names) each count as one, and a temperature's sign is dropped. A line without exactly
// three fields (given without its line end) has no look.
QByteArray RecordShape(QByteArrayView line);
// The looks of the records these settings write, whatever their moment and value: one, or two
// when the morning's and the afternoon's designators differ in shape ("matin", "après-midi").
std::vector<QByteArray> RecordShapesOf(const RegionalSettings& settings);

// A cut line is what a power cut leaves after the last line end. Whether `bytes` end with one
// (they end otherwise than with CR LF), and where their last line begins (after the last LF).
bool EndsCut(QByteArrayView bytes);
qsizetype CutLineStart(QByteArrayView bytes);
// What ends a log's last line when its last byte is `lastByte`: LF after a lone CR, nothing
// after LF, CR LF after anything else.
QByteArray MissingLineEnd(QByteArrayView lastByte);
// Where a recorder keeps, beside the log, the last line a power cut left without its line end:
// the chosen path's bare file name without its extension, then ".coupure".
QString CutLineName(const QString& chosenPath);
