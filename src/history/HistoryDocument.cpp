#include "HistoryDocument.h"

#include <QFileInfo>

HistoryDocument::HistoryDocument(RegionalSettings regional) : regional(std::move(regional)) {}

void HistoryDocument::Open(const QStringList& paths) {
    files.clear();
    problems.clear();
    for (const QString& path : paths) {
        auto file = std::make_unique<HistoryFile>(path, regional);
        const QString name = QFileInfo(path).fileName();
        if (file->Update() == HistoryFile::Change::Failed)
            problems << name + QStringLiteral(" : ") + file->Error();
        else if (!file->LooksLikeLog())
            problems << name + QStringLiteral(" : ce n'est pas un enregistrement de température");
        else
            files.push_back(std::move(file));
    }
    rejoin();
}

HistoryDocument::SeriesChange HistoryDocument::Update() {
    bool changed = false;
    bool reread = false;
    for (const auto& file : files) {
        const HistoryFile::Change change = file->Update();
        changed = changed || change == HistoryFile::Change::Grew;
        reread = reread || change == HistoryFile::Change::Reread;
    }
    if (!changed && !reread)
        return SeriesChange::None;
    // Records only added at the end of the series need no copy of what came before.
    bool onlyAppended = !reread;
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
        if (files.size() == 1) {
            counts[grown] = records.size();
            period = history::Period(records);
            return SeriesChange::Appended;
        }
        if (records[counts[grown]].Instant >= (joined.empty() ? 0 : joined.back().Instant)) {
            joined.insert(joined.end(),
                          records.begin() + static_cast<std::ptrdiff_t>(counts[grown]),
                          records.end());
            counts[grown] = records.size();
            period = history::Period(joined);
            return SeriesChange::Appended;
        }
    }
    rejoin();
    return SeriesChange::Replaced;
}

void HistoryDocument::rejoin() {
    joined.clear();
    counts.clear();
    generations.clear();
    std::vector<const std::vector<HistoryRecord>*> lists;
    for (const auto& file : files) {
        lists.push_back(&file->Reader().Records());
        counts.push_back(file->Reader().Records().size());
        generations.push_back(file->Reader().Generation());
    }
    if (files.size() > 1)
        joined = history::Join(lists);
    period = history::Period(Records());
}

const std::vector<HistoryRecord>& HistoryDocument::Records() const {
    if (files.size() == 1)
        return files.front()->Reader().Records();
    return joined;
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
        if (lines.empty())
            continue;
        QStringList numbers;
        for (qint64 line : lines)
            numbers << QString::number(line);
        places << QFileInfo(file->Path()).fileName() +
                      (lines.size() == 1 ? QStringLiteral(" : ligne ")
                                         : QStringLiteral(" : lignes ")) +
                      numbers.join(QStringLiteral(", ")) +
                      (file->Reader().SkippedCount() > static_cast<qint64>(lines.size())
                           ? QStringLiteral("…")
                           : QString());
    }
    return (count == 1 ? QStringLiteral("1 ligne illisible ignorée")
                       : QStringLiteral("%1 lignes illisibles ignorées").arg(count)) +
           QStringLiteral(" (") + places.join(QStringLiteral(" ; ")) + u')';
}

QStringList HistoryDocument::UndecidedFiles() const {
    QStringList names;
    for (const auto& file : files)
        if (!file->Reader().Order().Decided && !file->Reader().Records().empty())
            names << QFileInfo(file->Path()).fileName();
    return names;
}
