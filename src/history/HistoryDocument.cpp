#include "HistoryDocument.h"

#include <QFileInfo>
#include <QRegularExpression>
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
    if (files.size() > 1)
        joined = history::Join(lists);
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
        const bool atEnd = from == 0 || records[from - 1].Instant <= records[from].Instant;
        if (atEnd && (shown.empty() || files.size() == 1 ||
                      records[from].Instant >= joined.back().Instant)) {
            if (files.size() > 1)
                joined.insert(joined.end(), records.begin() + static_cast<std::ptrdiff_t>(from),
                              records.end());
            counts[grown] = records.size();
            // Steps equal to the usual one leave it as it is; only others call for a new look.
            const auto& all = Records();
            const std::size_t added = records.size() - from;
            bool sameSteps = all.size() > added;
            for (std::size_t i = all.size() - added; sameSteps && i < all.size(); ++i)
                sameSteps = all[i].Instant - all[i - 1].Instant == period;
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

QString HistoryDocument::RoomOf(const QString& path) {
    static const QRegularExpression dated(QStringLiteral("^(.+?)[-_ .]?\\d{4}-\\d{2}-\\d{2}$"));
    const QString base = QFileInfo(path).completeBaseName();
    const QRegularExpressionMatch match = dated.match(base);
    return match.hasMatch() ? match.captured(1) : base;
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

void HistoryDocument::group() {
    rooms.clear();
    for (const auto& file : files) {
        const QString room = RoomOf(file->Path());
        auto at = std::find_if(rooms.begin(), rooms.end(),
                               [&room](const HistoryRoom& r) { return r.Name() == room; });
        if (at == rooms.end()) {
            rooms.emplace_back(room);
            at = rooms.end() - 1;
        }
        at->files.push_back(file.get());
    }
    for (HistoryRoom& room : rooms)
        room.rejoin();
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

QStringList HistoryDocument::UndecidedFiles() const {
    QStringList names;
    for (const auto& file : files)
        if (!file->Reader().Order().Decided && !file->Reader().Records().empty())
            names << nameOf(*file);
    return names;
}
