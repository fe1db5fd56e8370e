#pragma once

#include "CsvExport.h"

#include <QSize>
#include <QStringList>
#include <optional>

// korvanel-historique [FICHIER...]
// korvanel-historique --csv excel|international --sortie SORTIE FICHIER...
// korvanel-historique --png SORTIE [--taille LxH] FICHIER...
struct HistoryCommandLine {
    enum class Mode { Window, Csv, Picture, Help };
    Mode Action = Mode::Window;
    CsvForm Form = CsvForm::Excel;
    QString Output;
    QSize Size{1200, 600};
    QStringList Files;
};

// The arguments after the program's name; nullopt with `error` set when they make no sense.
std::optional<HistoryCommandLine> ParseHistoryCommandLine(const QStringList& arguments,
                                                          QString* error);
QString HistoryUsage();

// Runs the CSV or picture mode without a window; messages go to standard error.
// 0 when done, 1 when a file could not be read or the output could not be written.
int RunHistoryCommandLine(const HistoryCommandLine& line);
