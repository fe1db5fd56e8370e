#pragma once

#include "HistoryFile.h"
#include "HistorySeries.h"

#include <QStringList>
#include <memory>
#include <vector>

// The files a viewer shows, joined into one series in time order, and followed as they grow.
class HistoryDocument {
public:
    explicit HistoryDocument(RegionalSettings regional = RegionalSettings::FromSystem());

    // Reads the files; those that cannot be read at all are left out and named in Problems().
    void Open(const QStringList& paths);
    enum class SeriesChange {
        None,
        Appended, // records were added after the last ones; the others are as they were
        Replaced, // the series was made anew (a file replaced, files interleaved)
    };
    // Reads what the files gained since.
    SeriesChange Update();

    const std::vector<HistoryRecord>& Records() const;
    // The usual time between records; a longer step than two of them is a gap.
    qint64 Period() const { return period; }
    qint64 Gap() const { return 2 * period; }
    const std::vector<std::unique_ptr<HistoryFile>>& Files() const { return files; }
    // One line per file that could not be read: "name : reason".
    const QStringList& Problems() const { return problems; }
    qint64 SkippedCount() const;
    // "3 lignes illisibles ignorées (salon.txt : lignes 7, 9)", empty when none.
    QString SkippedSummary() const;
    // Files whose date form could not be told, read in the regional form.
    QStringList UndecidedFiles() const;

private:
    void rejoin();

    RegionalSettings regional;
    std::vector<std::unique_ptr<HistoryFile>> files;
    std::vector<HistoryRecord> joined; // used when there is more than one file
    std::vector<std::size_t> counts;   // each file's record count when last joined
    std::vector<int> generations;
    QStringList problems;
    qint64 period = 1;
};
