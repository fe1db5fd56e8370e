#include "HistoryDocument.h"

#include "DailyName.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <set>

namespace {

QString nameOf(const HistoryFile& file) {
    return QFileInfo(file.Path()).fileName();
}

QString lineList(const QString& label, const std::vector<qint64>& lines, qint64 total) {
    QStringList numbers;
    for (qint64 line : lines)
        numbers << QString::number(line);
    return label +
           (lines.size() == 1 ? QStringLiteral(" : ligne ") : QStringLiteral(" : lignes ")) +
           numbers.join(QStringLiteral(", ")) +
           (total > static_cast<qint64>(lines.size()) ? QStringLiteral("…") : QString());
}

} // namespace

const std::vector<HistoryRecord>& HistoryRoom::Records() const {
    static const std::vector<HistoryRecord> none;
    if (files.size() == 1)
        return files.front()->Reader().Records();
    return files.empty() ? none : joined;
}

void HistoryRoom::rejoin() {
    joined.clear();
    counts.clear();
    generations.clear();
    std::vector<const std::vector<HistoryRecord>*> lists;
    for (const HistoryFile* file : files) {
        lists.push_back(&file->Reader().Records());
        counts.push_back(file->Reader().Records().size());
        generations.push_back(file->Reader().Generation());
    }
    duplicates = 0;
    conflicts = 0;
    if (files.size() > 1) {
        joined = history::Join(lists);
        // A record read twice (a file and its backup copy) is kept once; two values for one
        // instant are both kept, and counted.
        std::size_t write = 0;
        std::size_t sameInstantFrom = 0;
        for (std::size_t i = 0; i < joined.size(); ++i) {
            const HistoryRecord& r = joined[i];
            if (write == 0 || joined[write - 1].Instant() != r.Instant()) {
                sameInstantFrom = write;
                joined[write++] = r;
                continue;
            }
            bool seen = false;
            for (std::size_t k = sameInstantFrom; k < write && !seen; ++k)
                seen =
                    joined[k].Temperature() == r.Temperature() && joined[k].Offset() == r.Offset();
            if (seen) {
                ++duplicates;
            } else {
                ++conflicts;
                joined[write++] = r;
            }
        }
        joined.resize(write);
    }
    period = history::Period(Records());
}

HistoryRoom::Change HistoryRoom::update(bool anyReread) {
    bool grew = false;
    for (std::size_t i = 0; i < files.size(); ++i)
        grew = grew || files[i]->Reader().Records().size() != counts[i] ||
               files[i]->Reader().Generation() != generations[i];
    if (!grew && !anyReread)
        return Change::None;
    // Records only added at the end of the room need no copy of what came before.
    bool onlyAppended = !anyReread;
    std::size_t grown = files.size();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const LogReader& reader = files[i]->Reader();
        if (reader.Generation() != generations[i] || reader.Records().size() < counts[i])
            onlyAppended = false;
        if (reader.Records().size() != counts[i]) {
            onlyAppended = onlyAppended && grown == files.size();
            grown = i;
        }
    }
    if (onlyAppended && grown < files.size()) {
        const auto& records = files[grown]->Reader().Records();
        const auto& shown = Records();
        const std::size_t from = counts[grown];
        // A file keeps its records in order: what it added is at its end, unless some of it
        // went back in time, and then it is placed anew.
        const bool atEnd = from == 0 || records[from - 1].Instant() <= records[from].Instant();
        if (atEnd && (shown.empty() || files.size() == 1 ||
                      records[from].Instant() >= joined.back().Instant())) {
            if (files.size() > 1)
                joined.insert(joined.end(), records.begin() + static_cast<std::ptrdiff_t>(from),
                              records.end());
            counts[grown] = records.size();
            // Steps equal to the usual one leave it as it is; only others call for a new look.
            const auto& all = Records();
            const std::size_t added = records.size() - from;
            bool sameSteps = all.size() > added;
            for (std::size_t i = all.size() - added; sameSteps && i < all.size(); ++i)
                sameSteps = all[i].Instant() - all[i - 1].Instant() == period;
            if (!sameSteps)
                period = history::Period(all);
            return Change::Appended;
        }
    }
    rejoin();
    return Change::Replaced;
}

HistoryDocument::HistoryDocument(RegionalSettings regional, QTimeZone zone)
    : regional(std::move(regional)), zone(std::move(zone)) {}

namespace {

// Records of two files (each in instant order) that are the same reading.
std::size_t sharedRecords(const std::vector<HistoryRecord>& a,
                          const std::vector<HistoryRecord>& b) {
    std::size_t shared = 0;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i].Instant() < b[j].Instant()) {
            ++i;
        } else if (b[j].Instant() < a[i].Instant()) {
            ++j;
        } else {
            shared += a[i].Temperature() == b[j].Temperature();
            ++i;
            ++j;
        }
    }
    return shared;
}

// A file and one of the same name in another folder that hold mostly the same records: a
// backup copy, not another place.
bool isCopy(const HistoryFile& a, const HistoryFile& b) {
    const auto& ra = a.Reader().Records();
    const auto& rb = b.Reader().Records();
    const std::size_t smaller = std::min(ra.size(), rb.size());
    return smaller > 0 && 2 * sharedRecords(ra, rb) >= smaller;
}

QString folderOf(const HistoryFile& file) {
    const QFileInfo info(file.Path());
    const QString canonical = info.canonicalPath();
    return canonical.isEmpty() ? info.absolutePath() : canonical;
}

} // namespace

QString HistoryDocument::RoomOf(const QString& path) {
    if (path == QStringLiteral("-"))
        return QStringLiteral("entrée standard");
    const QString base = QFileInfo(path).completeBaseName();
    const std::optional<DailyNameParts> daily = DailyNameOf(base);
    return daily ? daily->Room : base;
}

QDate HistoryDocument::DateOfName(const QString& path) {
    const std::optional<DailyNameParts> daily = DailyNameOf(QFileInfo(path).completeBaseName());
    return daily ? daily->Date : QDate();
}

void HistoryDocument::Open(const QStringList& newPaths,
                           const std::function<bool(qint64, qint64)>& progress) {
    paths = newPaths;
    rooms.clear();
    files.clear();
    problems.clear();
    notices.clear();
    lastChanges.clear();
    std::set<std::pair<quint64, quint64>> seen;
    for (const QString& path : paths) {
        auto file = std::make_unique<HistoryFile>(path, regional, zone);
        const QString name = QFileInfo(path).fileName();
        if (file->Update(progress) == HistoryFile::Change::Failed) {
            problems << name + QStringLiteral(" : ") + file->Error();
            if (file->Error() == QStringLiteral("lecture annulée"))
                break;
        } else if (!file->LooksLikeLog()) {
            problems << name + QStringLiteral(" : ce n'est pas un enregistrement de température");
        } else if (seen.insert({file->Device(), file->Inode()}).second) {
            files.push_back(std::move(file));
        }
    }
    group();
}

void HistoryDocument::Reload() {
    const QStringList again = paths;
    Open(again);
}

// A room is a name in a folder. Files with that name in another folder that are copies of
// the room's own join it; other places of the same name are rooms of their own, named by as
// much of their folders as tells them apart.
void HistoryDocument::group() {
    rooms.clear();
    copies.clear();
    QHash<QString, std::vector<std::size_t>> byBase; // rooms of each name, in order
    for (const auto& file : files) {
        const QString base = RoomOf(file->Path());
        const QString folder = folderOf(*file);
        std::vector<std::size_t>& same = byBase[base];
        std::optional<std::size_t> into;
        for (std::size_t r : same)
            if (rooms[r].folder == folder)
                into = r;
        if (!into) {
            // A copy of a file of a room in another folder: the folder's files of this name
            // belong to that room.
            const QString fileName = QFileInfo(file->Path()).fileName();
            for (std::size_t r : same)
                for (const HistoryFile* other : rooms[r].files)
                    if (!into && QFileInfo(other->Path()).fileName() == fileName &&
                        isCopy(*file, *other)) {
                        into = r;
                        copies << QStringLiteral("%1 est une copie de %2 : ses relevés comptent "
                                                 "une fois")
                                      .arg(QDir::toNativeSeparators(file->Path()),
                                           QDir::toNativeSeparators(other->Path()));
                    }
        }
        if (!into) {
            rooms.emplace_back(base);
            rooms.back().base = base;
            rooms.back().folder = folder;
            into = rooms.size() - 1;
            same.push_back(*into);
        }
        rooms[*into].files.push_back(file.get());
    }
    for (auto it = byBase.cbegin(); it != byBase.cend(); ++it) {
        const std::vector<std::size_t>& same = it.value();
        if (same.size() < 2)
            continue;
        std::vector<QStringList> parts;
        int longest = 0;
        for (std::size_t r : same) {
            parts.push_back(rooms[r].folder.split(u'/', Qt::SkipEmptyParts));
            longest = std::max(longest, static_cast<int>(parts.back().size()));
        }
        for (int depth = 1; depth <= longest; ++depth) {
            QSet<QString> names;
            for (const QStringList& p : parts)
                names.insert(p.mid(std::max<qsizetype>(0, p.size() - depth)).join(u'/'));
            if (names.size() == static_cast<qsizetype>(same.size()) || depth == longest) {
                for (std::size_t k = 0; k < same.size(); ++k) {
                    const QStringList& p = parts[k];
                    const QString suffix =
                        p.mid(std::max<qsizetype>(0, p.size() - depth)).join(u'/');
                    rooms[same[k]].name = suffix + u'/' + it.key();
                }
                break;
            }
        }
    }
    arrange();
}

// Each room's order of day and month, from the names of its daily files, then from all of its
// dates; then what lies far from the room's span or in the future is left out.
void HistoryDocument::arrange() {
    for (HistoryRoom& room : rooms) {
        std::optional<DateOrder> order = statedOrder;
        if (!order) {
            int votes[3] = {0, 0, 0};
            std::vector<std::pair<QDate, HistoryFile*>> byDate;
            for (HistoryFile* file : room.files) {
                const QDate named = DateOfName(file->Path());
                byDate.emplace_back(named, file);
                const std::vector<DateFields> dates = file->Reader().Dates();
                if (!named.isValid() || dates.empty())
                    continue;
                for (DateOrder o :
                     {DateOrder::DayMonthYear, DateOrder::MonthDayYear, DateOrder::YearMonthDay}) {
                    const QDate d = dates.front().Under(o);
                    votes[static_cast<int>(o)] += d.isValid() && std::abs(d.daysTo(named)) <= 1;
                }
            }
            const int* most = std::max_element(std::begin(votes), std::end(votes));
            if (*most > 0 && std::count(std::begin(votes), std::end(votes), *most) == 1) {
                order = static_cast<DateOrder>(most - votes);
            } else {
                std::stable_sort(byDate.begin(), byDate.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                std::vector<DateFields> all;
                for (const auto& [named, file] : byDate) {
                    const std::vector<DateFields> dates = file->Reader().Dates();
                    all.insert(all.end(), dates.begin(), dates.end());
                }
                const DateOrderChoice choice = ChooseDateOrder(all, DateOrder::DayMonthYear);
                if (choice.Decided || all.empty())
                    order = choice.Order;
            }
        }
        room.orderDecided = order.has_value();
        for (HistoryFile* file : room.files)
            file->SetOrder(order.value_or(DateOrder::DayMonthYear));
        room.rejoin();
        placeInSpan(room);
    }
}

// A date far from where most of the room's records lie (17/12/9999 among a week of December),
// or more than a day ahead of the clock, is no reading: its line is left out and counted.
void HistoryDocument::placeInSpan(HistoryRoom& room) {
    constexpr qint64 day = 86400;
    const auto& records = room.Records();
    if (!records.empty() && room.spanLowest == std::numeric_limits<qint64>::min()) {
        const qint64 first = records[records.size() / 4].Instant();
        const qint64 third = records[records.size() * 3 / 4].Instant();
        const qint64 far = std::max<qint64>(10 * (third - first), 366 * day);
        room.spanLowest = first - far;
        room.spanHighest = third + far;
    }
    const qint64 highest =
        std::min(room.spanHighest, (clock ? clock() : QDateTime::currentSecsSinceEpoch()) + day);
    bool dropped = false;
    for (HistoryFile* file : room.files) {
        const int before = file->Reader().Generation();
        file->SetBounds(room.spanLowest, highest);
        dropped = dropped || file->Reader().Generation() != before;
    }
    if (dropped)
        room.rejoin();
}

void HistoryDocument::SetDateOrder(std::optional<DateOrder> order) {
    statedOrder = order;
    for (HistoryRoom& room : rooms) {
        room.spanLowest = std::numeric_limits<qint64>::min();
        room.spanHighest = std::numeric_limits<qint64>::max();
    }
    arrange();
}

QStringList HistoryDocument::UndecidedRooms() const {
    QStringList names;
    for (const HistoryRoom& room : rooms)
        if (!room.orderDecided)
            names << room.Name();
    return names;
}

QStringList HistoryDocument::RoomNotes() const {
    QStringList notes = copies;
    for (const HistoryRoom& room : rooms) {
        if (room.Duplicates() > 0)
            notes << QStringLiteral("%1 : %2 relevé(s) en double (lus dans deux fichiers), "
                                    "compté(s) une fois")
                         .arg(room.Name())
                         .arg(room.Duplicates());
        if (room.Conflicts() > 0)
            notes << QStringLiteral("%1 : %2 instant(s) avec des températures différentes selon "
                                    "les fichiers")
                         .arg(room.Name())
                         .arg(room.Conflicts());
    }
    return notes;
}

HistoryDocument::SeriesChange HistoryDocument::Update() {
    lastChanges.clear();
    std::vector<bool> reread(files.size(), false);
    std::set<const HistoryFile*> rereadFiles;
    for (const auto& file : files) {
        switch (file->Update()) {
        case HistoryFile::Change::Vanished:
            notices
                << QStringLiteral("%1 a disparu : ses relevés restent affichés").arg(nameOf(*file));
            break;
        case HistoryFile::Change::Returned:
            notices << QStringLiteral("%1 est revenu : relu en entier").arg(nameOf(*file));
            rereadFiles.insert(file.get());
            break;
        case HistoryFile::Change::Reread:
            notices << QStringLiteral("%1 a été remplacé ou réécrit : relu en entier")
                           .arg(nameOf(*file));
            rereadFiles.insert(file.get());
            break;
        default:
            break;
        }
    }
    SeriesChange overall = SeriesChange::None;
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        // The clock moved on: what it reaches now is no longer in the future.
        const qint64 highest = std::min(
            rooms[r].spanHighest, (clock ? clock() : QDateTime::currentSecsSinceEpoch()) + 86400);
        for (HistoryFile* file : rooms[r].files)
            file->SetBounds(rooms[r].spanLowest, highest);
        bool anyReread = false;
        for (const HistoryFile* file : rooms[r].files)
            anyReread = anyReread || rereadFiles.count(file) > 0;
        const HistoryRoom::Change change = rooms[r].update(anyReread);
        if (change == HistoryRoom::Change::None)
            continue;
        const SeriesChange mine = change == HistoryRoom::Change::Appended ? SeriesChange::Appended
                                                                          : SeriesChange::Replaced;
        lastChanges.emplace_back(r, mine);
        if (overall != SeriesChange::Replaced)
            overall = mine;
    }
    return overall;
}

qint64 HistoryDocument::RecordCount() const {
    qint64 count = 0;
    for (const HistoryRoom& room : rooms)
        count += static_cast<qint64>(room.Records().size());
    return count;
}

qint64 HistoryDocument::SkippedCount() const {
    qint64 count = 0;
    for (const auto& file : files)
        count += file->Reader().SkippedCount();
    return count;
}

QString HistoryDocument::SkippedSummary() const {
    const qint64 count = SkippedCount();
    if (count == 0)
        return {};
    QStringList places;
    for (const auto& file : files) {
        const auto& lines = file->Reader().FirstSkipped();
        if (!lines.empty())
            places << lineList(nameOf(*file), lines, file->Reader().SkippedCount());
    }
    return (count == 1 ? QStringLiteral("1 ligne illisible ignorée")
                       : QStringLiteral("%1 lignes illisibles ignorées").arg(count)) +
           QStringLiteral(" (") + places.join(QStringLiteral(" ; ")) + u')';
}

QStringList HistoryDocument::LineNotes() const {
    QStringList notes;
    const auto lines = [](qint64 n) {
        return n == 1 ? QStringLiteral("1 ligne") : QStringLiteral("%1 lignes").arg(n);
    };
    for (const auto& file : files) {
        const LogReader& reader = file->Reader();
        const QString name = nameOf(*file);
        if (reader.OverlongCount() > 0)
            notes << QStringLiteral("%1 : %2 de plus de %3 octets ignorée(s)")
                         .arg(name, lines(reader.OverlongCount()))
                         .arg(LogReader::MaxLineBytes);
        if (reader.OutOfRangeCount() > 0)
            notes << QStringLiteral("%1 : %2 hors de −55…125 °C ignorée(s)")
                         .arg(name, lines(reader.OutOfRangeCount()));
        if (reader.OutOfSpanCount() > 0)
            notes << QStringLiteral("%1 : %2 datée(s) loin du reste de l'enregistrement ou dans "
                                    "le futur ignorée(s)")
                         .arg(name, lines(reader.OutOfSpanCount()));
        if (reader.LoneCrCount() > 0)
            notes << QStringLiteral("%1 : %2 terminée(s) par un CR seul, lue(s) quand même")
                         .arg(name, lines(reader.LoneCrCount()));
        if (reader.HasPartialLine())
            notes << QStringLiteral("%1 : ligne %2 sans fin de ligne, pas lue (en cours d'écriture "
                                    "ou coupée)")
                         .arg(name)
                         .arg(reader.PartialLineNumber());
    }
    return notes;
}

QStringList HistoryDocument::ClockBackNotes() const {
    QStringList notes;
    for (const auto& file : files) {
        const qint64 n = file->Reader().ClockBackCount();
        if (n > 0)
            notes << (n == 1 ? QStringLiteral("%1 : l'horloge a reculé 1 fois, relevés remis dans "
                                              "l'ordre du temps")
                                   .arg(nameOf(*file))
                             : QStringLiteral("%1 : l'horloge a reculé %2 fois, relevés remis dans "
                                              "l'ordre du temps")
                                   .arg(nameOf(*file))
                                   .arg(n));
    }
    return notes;
}
