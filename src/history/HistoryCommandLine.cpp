#include "HistoryCommandLine.h"

#include "HistoryChart.h"
#include "HistoryDocument.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

const QString program = QStringLiteral("korvanel-historique");

void say(const QString& text) {
    std::fputs(qPrintable(program + QStringLiteral(" : ") + text + u'\n'), stderr);
}

} // namespace

QString HistoryUsage() {
    return QStringLiteral(
        "Utilisation :\n"
        "  korvanel-historique [FICHIER...]\n"
        "  korvanel-historique --csv excel|international --sortie SORTIE FICHIER...\n"
        "  korvanel-historique --png SORTIE [--taille LARGEURxHAUTEUR] FICHIER...\n");
}

std::optional<HistoryCommandLine> ParseHistoryCommandLine(const QStringList& arguments,
                                                          QString* error) {
    HistoryCommandLine line;
    bool sizeGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("l'option %1 attend une valeur").arg(a);
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (a == QStringLiteral("--aide") || a == QStringLiteral("--help") ||
            a == QStringLiteral("-h")) {
            line.Action = HistoryCommandLine::Mode::Help;
        } else if (a == QStringLiteral("--csv")) {
            const auto form = value();
            if (!form)
                return std::nullopt;
            if (*form == QStringLiteral("excel"))
                line.Form = CsvForm::Excel;
            else if (*form == QStringLiteral("international"))
                line.Form = CsvForm::International;
            else {
                *error = QStringLiteral("forme de CSV inconnue « %1 » (excel ou international)")
                             .arg(*form);
                return std::nullopt;
            }
            line.Action = HistoryCommandLine::Mode::Csv;
        } else if (a == QStringLiteral("--sortie")) {
            const auto out = value();
            if (!out)
                return std::nullopt;
            line.Output = *out;
        } else if (a == QStringLiteral("--png")) {
            const auto out = value();
            if (!out)
                return std::nullopt;
            line.Output = *out;
            line.Action = HistoryCommandLine::Mode::Picture;
        } else if (a == QStringLiteral("--taille")) {
            const auto text = value();
            if (!text)
                return std::nullopt;
            const QStringList wh = text->split(u'x');
            bool okW = false;
            bool okH = false;
            const int w = wh.size() == 2 ? wh[0].toInt(&okW) : 0;
            const int h = wh.size() == 2 ? wh[1].toInt(&okH) : 0;
            if (!okW || !okH || w < 50 || h < 50 || w > 20000 || h > 20000) {
                *error = QStringLiteral("taille invalide « %1 » (par exemple 1200x600)").arg(*text);
                return std::nullopt;
            }
            line.Size = QSize(w, h);
            sizeGiven = true;
        } else if (a.startsWith(QStringLiteral("--"))) {
            *error = QStringLiteral("option inconnue « %1 »").arg(a);
            return std::nullopt;
        } else {
            line.Files << a;
        }
    }
    if (line.Action == HistoryCommandLine::Mode::Csv && line.Output.isEmpty()) {
        *error = QStringLiteral("--csv demande --sortie SORTIE");
        return std::nullopt;
    }
    if ((line.Action == HistoryCommandLine::Mode::Csv ||
         line.Action == HistoryCommandLine::Mode::Picture) &&
        line.Files.isEmpty()) {
        *error = QStringLiteral("aucun enregistrement à lire");
        return std::nullopt;
    }
    if (sizeGiven && line.Action != HistoryCommandLine::Mode::Picture) {
        *error = QStringLiteral("--taille ne sert qu'avec --png");
        return std::nullopt;
    }
    return line;
}

int RunHistoryCommandLine(const HistoryCommandLine& line) {
    HistoryDocument document;
    document.Open(line.Files);
    if (!document.Problems().isEmpty()) {
        for (const QString& problem : document.Problems())
            say(QStringLiteral("impossible de lire ") + problem);
        return 1;
    }
    if (const QString skipped = document.SkippedSummary(); !skipped.isEmpty())
        say(skipped);
    for (const QString& name : document.UndecidedFiles())
        say(QStringLiteral("%1 : forme des dates incertaine, lue selon les réglages régionaux")
                .arg(name));
    const auto& records = document.Records();
    if (line.Action == HistoryCommandLine::Mode::Csv) {
        QFile out(line.Output);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            !WriteCsv(records, 0, records.size(), line.Form, out) || !out.flush()) {
            say(QStringLiteral("impossible d'écrire %1 : %2").arg(line.Output, out.errorString()));
            return 1;
        }
        return 0;
    }
    HistoryChart chart;
    chart.resize(line.Size);
    chart.replot(); // lays the axes out for this size
    chart.SetRecords(&records, document.Gap());
    if (!chart.SavePicture(line.Output, line.Size)) {
        say(QStringLiteral("impossible d'écrire %1").arg(line.Output));
        return 1;
    }
    return 0;
}
