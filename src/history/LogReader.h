#pragma once

#include "DateFields.h"
#include "HistoryRecord.h"
#include "LocalInstants.h"
#include "RegionalSettings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <limits>
#include <vector>

enum class TextEncoding { Windows1252, Utf8 };

// Reads the bytes of a temperature log, piece by piece as they come, into records placed in
// time. Lines it cannot read are skipped and counted; the header, blank lines and a last line
// still being written are not errors.
class LogReader {
public:
    // `regional`: the settings of the running system, for designators and the date order a
    // file cannot tell by itself.
    explicit LogReader(const RegionalSettings& regional = RegionalSettings::FromSystem(),
                       QTimeZone zone = QTimeZone::systemTimeZone());

    // Reads every complete line of `bytes` (after what came before); keeps the rest.
    void Feed(QByteArrayView bytes);

    const std::vector<HistoryRecord>& Records() const { return records; }
    // Room for this many records in all, so that a large file is not copied as it grows.
    void Reserve(std::size_t count);
    qint64 SkippedCount() const { return skipped; }
    // Line numbers (from 1) of the first skipped lines.
    const std::vector<qint64>& FirstSkipped() const { return firstSkipped; }
    qint64 LineCount() const { return lineNumber; }
    bool HasPartialLine() const { return !carry.isEmpty(); }
    bool HeaderSeen() const { return headerSeen; }
    TextEncoding Encoding() const { return encoding; }
    DateOrderChoice Order() const { return order; }
    // Grows each time records already handed out were placed anew (the date order changed).
    int Generation() const { return generation; }

    static constexpr std::size_t FirstSkippedKept = 5;

private:
    struct DateRun {
        QByteArray Text;
        DateFields Fields;
        qint64 FirstLine = 0;
        qint64 Kept = 0;    // records of this run in `records`
        qint64 Day = 0;     // days since 1970-01-01 under the applied order
        bool Valid = false; // the date exists under the applied order
    };
    struct Pending {
        quint32 Run;
        qint32 SecondsOfDay;
        float Temperature;
        qint64 Line;
    };

    void readLine(const char* begin, const char* end);
    void skip(qint64 line);
    void placeRunDays();
    void placeAgain();
    void placePending();
    std::optional<int> secondsOfDay(QByteArrayView text) const;

    DateOrder hint;
    QTimeZone zone;
    InstantResolver resolver;
    std::vector<QByteArray> morning;
    std::vector<QByteArray> afternoon;

    QByteArray carry;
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
};
