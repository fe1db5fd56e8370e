#pragma once

#include "CsvExport.h"
#include "DateFields.h"

#include <QByteArray>
#include <QSize>
#include <QStringList>
#include <functional>
#include <optional>

// korvanel-historique [--fuseau ZONE] [--ordre-dates jma|mja|amj] [FICHIER...]
// korvanel-historique --csv excel|international --sortie SORTIE [--fuseau ZONE] FICHIER...
// korvanel-historique --png SORTIE [--taille LxH] [--fuseau ZONE] FICHIER...
struct HistoryCommandLine {
    enum class Mode { Window, Csv, Picture };
    Mode Action = Mode::Window;
    CsvForm Form = CsvForm::Excel;
    QString Output; // "-": standard output
    QSize Size{1200, 600};
    QByteArray Zone;                // IANA name; empty: the local zone
    std::optional<DateOrder> Order; // of day and month; nullopt: found from the files
    QStringList Files;
};

inline constexpr int HistoryUsageExitCode = 2;
inline constexpr int HistoryFailureExitCode = 1;
inline constexpr int HistoryLargestPictureSide = 10000;

// What the arguments ask: a run, or text to print and an exit code (help, version, usage
// error, this last in one line on standard error).
struct HistoryParse {
    std::optional<HistoryCommandLine> Line;
    int ExitCode = 0;
    QString StandardOutput;
    QString StandardError;
};

// `arguments` includes the program's name. Looks at nothing on disk.
HistoryParse ParseHistoryCommandLine(const QStringList& arguments);
QString HistoryHelpText();

class HistoryDocument;
// Draws the rooms as a PNG of that size; empty when it could not.
using HistoryPictureMaker = std::function<QByteArray(const HistoryDocument&, QSize)>;

// Runs the CSV or picture mode without a window; messages go to standard error. Qt Core
// only: the picture is drawn by `draw`, which the window's program gives.
// 0 when done; 1 when a file could not be read, held no record, its order of day and month
// could not be found, or the output could not be written; 2 when the output would overwrite
// a recording.
int RunHistoryCommandLine(const HistoryCommandLine& line, const HistoryPictureMaker& draw = {});
