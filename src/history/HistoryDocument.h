#pragma once

#include "HistoryFile.h"
#include "HistorySeries.h"

#include <QDate>
#include <QStringList>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// One room: the files of one place, joined in time order. Daily files of one recording
// (`salon-2026-12-17.txt`, `salon-2026-12-18.txt`) are one room.
class HistoryRoom {
public:
    explicit HistoryRoom(QString name) : name(std::move(name)) {}

    const QString& Name() const { return name; }
    const std::vector<HistoryFile*>& Files() const { return files; }
    // In instant order; equal instants keep the order of the files, then of the lines.
    const std::vector<HistoryRecord>& Records() const;
    // The usual time between records; a longer step than two of them is a gap.
    qint64 Period() const { return period; }
    qint64 Gap() const { return 2 * period; }
    // Records found in two files (a backup copy) and kept once; instants that two files give
    // different values.
    qint64 Duplicates() const { return duplicates; }
    qint64 Conflicts() const { return conflicts; }
    // Whether the order of day and month was found from the files (or stated).
    bool OrderDecided() const { return orderDecided; }

private:
    friend class HistoryDocument;
    enum class Change { None, Appended, Replaced };
    Change update(bool anyReread);
    void rejoin();

    QString name;
    QString base;   // the name without folder
    QString folder; // the canonical folder of its first file
    std::vector<HistoryFile*> files;
    qint64 duplicates = 0;
    qint64 conflicts = 0;
    bool orderDecided = true;
    qint64 spanLowest = std::numeric_limits<qint64>::min();
    qint64 spanHighest = std::numeric_limits<qint64>::max();
    std::vector<HistoryRecord> joined; // used when there is more than one file
    std::vector<std::size_t> counts;   // each file's record count when last joined
    std::vector<int> generations;
    qint64 period = 1;
};

// The files a viewer shows, as rooms, followed as they grow.
class HistoryDocument {
public:
    explicit HistoryDocument(RegionalSettings regional = RegionalSettings::FromSystem(),
                             QTimeZone zone = QTimeZone::systemTimeZone());

    // The order of day and month in dates, for rooms whose files cannot tell it; nullopt: found
    // from the files. Takes effect at once.
    void SetDateOrder(std::optional<DateOrder> order);
    // Rooms whose order of day and month could not be found, read day first for now.
    QStringList UndecidedRooms() const;
    // The clock, for the dates in the future (seconds since 1970 UTC).
    void SetClock(std::function<qint64()> now) { clock = std::move(now); }

    // The zone the logs were written in; takes effect at the next Open.
    void SetZone(const QTimeZone& zone) { this->zone = zone; }
    const QTimeZone& Zone() const { return zone; }

    // Reads the files; those that cannot be read at all are left out and named in Problems().
    // A file named twice (by any path) is read once. `progress` as in HistoryFile::Update.
    void Open(const QStringList& paths, const std::function<bool(qint64, qint64)>& progress = {});
    // Reads the same files again from their start.
    void Reload();
    enum class SeriesChange {
        None,
        Appended, // records were added after the last ones of their rooms; the rest is as it was
        Replaced, // a room was made anew (a file replaced, files interleaved)
    };
    // Reads what the files gained since; Appended only when each changed room was appended to.
    SeriesChange Update();
    // The rooms changed by the last Update (indexes into Rooms()), and how.
    const std::vector<std::pair<std::size_t, SeriesChange>>& LastChanges() const {
        return lastChanges;
    }

    const std::vector<HistoryRoom>& Rooms() const { return rooms; }
    const std::vector<std::unique_ptr<HistoryFile>>& Files() const { return files; }
    qint64 RecordCount() const;
    // One line per file that could not be read: "name : reason".
    const QStringList& Problems() const { return problems; }
    // What happened to followed files since the last call ("salon.txt a disparu"...).
    QStringList TakeNotices() { return std::exchange(notices, {}); }
    qint64 SkippedCount() const;
    // "3 lignes illisibles ignorées (salon.txt : lignes 7, 9)", empty when none.
    QString SkippedSummary() const;
    // Lines cut or read oddly, with why: overlong, out of range, lone CR, no final line feed.
    QStringList LineNotes() const;
    // "salon.txt : l'horloge a reculé 2 fois", one per file whose clock went back.
    QStringList ClockBackNotes() const;
    // Copies found, records counted once, instants with two values: one line each.
    QStringList RoomNotes() const;

    // The room a file belongs to: its name without folder, extension and date suffix.
    static QString RoomOf(const QString& path);
    // The date a daily file's name gives (salon-2026-12-04.txt), or an invalid date.
    static QDate DateOfName(const QString& path);

private:
    void group();
    void arrange();
    void placeInSpan(HistoryRoom& room);

    RegionalSettings regional;
    QTimeZone zone;
    QStringList paths;
    std::vector<std::unique_ptr<HistoryFile>> files;
    std::vector<HistoryRoom> rooms;
    std::vector<std::pair<std::size_t, SeriesChange>> lastChanges;
    QStringList problems;
    QStringList notices;
    QStringList copies;
    std::optional<DateOrder> statedOrder;
    std::function<qint64()> clock;
};
