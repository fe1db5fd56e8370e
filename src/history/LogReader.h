#pragma once

#include "DateFields.h"
#include "HistoryRecord.h"
#include "LocalInstants.h"
#include "LogFormat.h"
#include "RegionalSettings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

enum class TextEncoding { Windows1252, Utf8 };

// Reads the bytes of a temperature log, piece by piece as they come, into records placed in
// time and kept in instant order. Lines it cannot read are skipped and counted; the header,
// blank lines and a last line still being written are not errors. A line ends at LF, CR LF or a
// lone CR. Memory stays bounded whatever the bytes: a line longer than MaxLineBytes is dropped as
// it streams by.
class LogReader {
public:
    // `regional`: the settings of the running system, for designators and the date order a
    // file cannot tell by itself.
    explicit LogReader(const RegionalSettings& regional = RegionalSettings::FromSystem(),
                       QTimeZone zone = QTimeZone::systemTimeZone());

    // Reads every complete line of `bytes` (after what came before); keeps the rest.
    void Feed(QByteArrayView bytes);

    // In instant order; records of the same instant keep the order they were read in.
    const std::vector<HistoryRecord>& Records() const { return records; }
    // How many times a record came earlier than the one read before it.
    qint64 ClockBackCount() const { return clockBacks; }
    // Lines dropped for being longer than MaxLineBytes (counted among the skipped ones too).
    qint64 OverlongCount() const { return overlong; }
    // Temperatures outside what the thermometer can measure (among the skipped ones too).
    qint64 OutOfRangeCount() const { return outOfRange; }
    // Lines that ended at a lone CR (read as lines all the same).
    qint64 LoneCrCount() const { return loneCr; }
    // Nothing but complete lines read so far: a line being written is not yet a record.
    // Room for this many records in all, so that a large file is not copied as it grows.
    void Reserve(std::size_t count);
    qint64 SkippedCount() const { return skipped; }
    // Line numbers (from 1) of the first skipped lines.
    const std::vector<qint64>& FirstSkipped() const { return firstSkipped; }
    qint64 LineCount() const { return lineNumber; }
    bool HasPartialLine() const { return !carry.isEmpty() || discarding; }
    // The line number the partial line will have.
    qint64 PartialLineNumber() const { return lineNumber + 1; }
    bool HeaderSeen() const { return headerSeen; }
    TextEncoding Encoding() const { return encoding; }
    DateOrderChoice Order() const { return order; }
    // The dates as written, one per run of lines that share one, in the order read.
    std::vector<DateFields> Dates() const;
    // Reads every date, those already read included, in this order rather than in the one the
    // file's own dates suggest; nullopt goes back to the file's own choice.
    void SetOrder(std::optional<DateOrder> forced);
    // Records placed outside [from, to] are dropped and counted (a date far from the rest of
    // the recording, or in the future), those already read included.
    void SetBounds(qint64 from, qint64 to);
    qint64 OutOfSpanCount() const { return outOfSpan; }
    // Grows each time records already handed out were placed anew (the date order changed).
    int Generation() const { return generation; }

    static constexpr std::size_t FirstSkippedKept = 5;
    static constexpr qsizetype MaxLineBytes = 4096;
    static constexpr double LowestTemperature = -55;
    static constexpr double HighestTemperature = 125;

private:
    struct DateRun {
        QByteArray Text;
        DateFields Fields;
        qint64 FirstLine = 0;
        qint64 Day = 0;     // days since 1970-01-01 under the applied order
        bool Valid = false; // the date exists under the applied order
    };
    struct Pending {
        quint32 Run;
        qint32 SecondsOfDay;
        double Temperature;
        qint64 Line;
    };

    // Complete lines of [begin, end); returns where the incomplete rest begins.
    const char* readLines(const char* begin, const char* end);
    void keepPartial(const char* begin, const char* end);
    void readLine(const char* begin, const char* end);
    void skip(qint64 line);
    void placeRunDays();
    void placeAgain(const std::vector<std::pair<qint64, bool>>& oldDays);
    void placePending();

    DateOrder hint;
    QTimeZone zone;
    InstantResolver resolver;
    TimeFieldReader times;

    QByteArray carry;
    bool discarding = false; // inside a line too long to keep
    bool afterCr = false;    // the last line ended at a CR: a LF next belongs to it
    qint64 clockBacks = 0;
    qint64 overlong = 0;
    qint64 outOfRange = 0;
    qint64 loneCr = 0;
    qint64 lineNumber = 0;
    bool headerSeen = false;
    TextEncoding encoding = TextEncoding::Windows1252;
    DateOrderChoice order;
    bool orderApplied = false;
    int generation = 0;
    qint64 skipped = 0;
    std::vector<qint64> firstSkipped;
    std::vector<DateRun> runs;
    std::vector<Pending> pending;
    std::vector<HistoryRecord> records;
    qint64 lastInstant = std::numeric_limits<qint64>::min();
    std::optional<DateOrder> forcedOrder;
    qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 highest = std::numeric_limits<qint64>::max();
    qint64 outOfSpan = 0;
};
