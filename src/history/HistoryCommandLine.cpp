#include "HistoryCommandLine.h"

#include "CommandLineText.h"
#include "ExportFile.h"
#include "HistoryDocument.h"

#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <cstdio>

namespace {

const QString programName = QStringLiteral("korvanel-historique");

void say(const QString& text) {
    std::fputs(qPrintable(programName + QStringLiteral(" : ") + text + u'\n'), stderr);
}

HistoryParse usageError(const QString& what) {
    HistoryParse outcome;
    outcome.ExitCode = HistoryUsageExitCode;
    outcome.StandardError = programName + QStringLiteral(" : ") + what +
                            QStringLiteral(" (voir « %1 --help »)\n").arg(programName);
    return outcome;
}

} // namespace

QString HistoryHelpText() {
    return QStringLiteral(
        "Utilisation :\n"
        "  korvanel-historique [--fuseau ZONE] [--ordre-dates jma|mja|amj] [FICHIER...]\n"
        "  korvanel-historique --csv excel|international --sortie SORTIE [--fuseau ZONE] "
        "FICHIER...\n"
        "  korvanel-historique --png SORTIE [--taille LARGEURxHAUTEUR] [--fuseau ZONE] "
        "FICHIER...\n"
        "\n"
        "Affiche des enregistrements de température, ou les exporte sans fenêtre. Chaque pièce\n"
        "(le nom du fichier sans son suffixe de date) est une courbe à part.\n"
        "\n"
        "Options :\n"
        "  --csv FORME         exporte les relevés en CSV : excel (français) ou international\n"
        "  --sortie SORTIE     le fichier CSV à écrire ; « - » pour la sortie standard\n"
        "  --png SORTIE        exporte le graphique en image PNG\n"
        "  --taille LxH        la taille de l'image en pixels (1200x600 par défaut)\n"
        "  --fuseau ZONE       le fuseau où l'enregistrement a été écrit (par exemple\n"
        "                      Europe/Paris ou UTC) ; le fuseau local par défaut\n"
        "  --ordre-dates ORDRE l'ordre des dates quand elles se lisent dans les deux sens :\n"
        "                      jma (jour/mois/année), mja (mois/jour/année) ou amj\n"
        "  FICHIER             « - » lit l'enregistrement sur l'entrée standard\n"
        "  -h, --help          affiche cette aide\n"
        "  -V, --version       affiche la version\n"
        "\n"
        "Codes de sortie : 0 réussi, 1 lecture ou écriture impossible ou aucun relevé,\n"
        "2 ligne de commande non valide ou sortie qui écraserait un enregistrement.\n");
}

HistoryParse ParseHistoryCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption csv(QStringLiteral("csv"), {}, QStringLiteral("FORME"));
    const QCommandLineOption output(QStringLiteral("sortie"), {}, QStringLiteral("SORTIE"));
    const QCommandLineOption png(QStringLiteral("png"), {}, QStringLiteral("SORTIE"));
    const QCommandLineOption size(QStringLiteral("taille"), {}, QStringLiteral("LxH"));
    const QCommandLineOption zone(QStringLiteral("fuseau"), {}, QStringLiteral("ZONE"));
    const QCommandLineOption order(QStringLiteral("ordre-dates"), {}, QStringLiteral("ORDRE"));
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("aide")}, {});
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")}, {});
    const QList<QCommandLineOption> accepted{csv, output, png, size, order, zone, help, version};
    parser.addOptions(accepted);

    if (!parser.parse(arguments))
        return usageError(ParserErrorInFrench(parser));

    HistoryParse outcome;
    if (parser.isSet(help)) {
        outcome.StandardOutput = HistoryHelpText();
        return outcome;
    }
    if (parser.isSet(version)) {
        outcome.StandardOutput =
            programName + QStringLiteral(" ") + QStringLiteral(KORVANEL_VERSION) + u'\n';
        return outcome;
    }
    if (const QString twice = RepeatedValueOption(parser, accepted); !twice.isEmpty())
        return usageError(QStringLiteral("l'option « --%1 » est donnée deux fois").arg(twice));

    HistoryCommandLine line;
    line.Files = parser.positionalArguments();
    if (parser.isSet(csv) && parser.isSet(png))
        return usageError(QStringLiteral("--csv et --png ne vont pas ensemble : une sortie à la "
                                         "fois"));
    if (parser.isSet(png) && parser.isSet(output))
        return usageError(QStringLiteral("--png nomme déjà sa sortie : --sortie ne va qu'avec "
                                         "--csv"));
    if (parser.isSet(output) && !parser.isSet(csv))
        return usageError(QStringLiteral("--sortie ne va qu'avec --csv"));
    if (parser.isSet(csv)) {
        const QString form = parser.value(csv);
        if (form == QStringLiteral("excel"))
            line.Form = CsvForm::Excel;
        else if (form == QStringLiteral("international"))
            line.Form = CsvForm::International;
        else
            return usageError(
                QStringLiteral("forme de CSV inconnue « %1 » (excel ou international)").arg(form));
        if (!parser.isSet(output))
            return usageError(QStringLiteral("--csv demande --sortie SORTIE"));
        line.Action = HistoryCommandLine::Mode::Csv;
        line.Output = parser.value(output);
    }
    if (parser.isSet(png)) {
        line.Action = HistoryCommandLine::Mode::Picture;
        line.Output = parser.value(png);
    }
    if (line.Action != HistoryCommandLine::Mode::Window && line.Output.isEmpty())
        return usageError(QStringLiteral("la sortie ne peut pas être un nom vide"));
    if (parser.isSet(size)) {
        if (line.Action != HistoryCommandLine::Mode::Picture)
            return usageError(QStringLiteral("--taille ne sert qu'avec --png"));
        static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
        const QRegularExpressionMatch match = form.match(parser.value(size));
        const int w = match.hasMatch() ? match.captured(1).toInt() : 0;
        const int h = match.hasMatch() ? match.captured(2).toInt() : 0;
        if (w < 50 || h < 50 || w > HistoryLargestPictureSide || h > HistoryLargestPictureSide)
            return usageError(QStringLiteral("taille invalide « %1 » (de 50x50 à 10000x10000, par "
                                             "exemple 1200x600)")
                                  .arg(parser.value(size)));
        line.Size = QSize(w, h);
    }
    if (parser.isSet(order)) {
        const QString text = parser.value(order);
        if (text == QStringLiteral("jma"))
            line.Order = DateOrder::DayMonthYear;
        else if (text == QStringLiteral("mja"))
            line.Order = DateOrder::MonthDayYear;
        else if (text == QStringLiteral("amj"))
            line.Order = DateOrder::YearMonthDay;
        else
            return usageError(
                QStringLiteral("ordre des dates inconnu « %1 » (jma, mja ou amj)").arg(text));
    }
    if (parser.isSet(zone)) {
        line.Zone = parser.value(zone).toUtf8();
        if (line.Zone.isEmpty())
            return usageError(QStringLiteral("le fuseau ne peut pas être vide (par exemple "
                                             "Europe/Paris ou UTC)"));
        if (!QTimeZone(line.Zone).isValid())
            return usageError(QStringLiteral("fuseau inconnu « %1 » (par exemple Europe/Paris "
                                             "ou UTC)")
                                  .arg(parser.value(zone)));
    }
    if (line.Action != HistoryCommandLine::Mode::Window && line.Files.isEmpty())
        return usageError(QStringLiteral("aucun enregistrement à lire"));
    outcome.Line = line;
    return outcome;
}

int RunHistoryCommandLine(const HistoryCommandLine& line, const HistoryPictureMaker& draw) {
    // Before anything is read or written: never onto a recording.
    if (const auto refusal = OutputRefusal(line.Output, line.Files)) {
        say(*refusal);
        return HistoryUsageExitCode;
    }
    HistoryDocument document(RegionalSettings::FromSystem(), line.Zone.isEmpty()
                                                                 ? QTimeZone::systemTimeZone()
                                                                 : QTimeZone(line.Zone));
    document.SetDateOrder(line.Order);
    document.Open(line.Files);
    if (!document.Problems().isEmpty()) {
        for (const QString& problem : document.Problems())
            say(QStringLiteral("impossible de lire ") + problem);
        return HistoryFailureExitCode;
    }
    if (const QString skipped = document.SkippedSummary(); !skipped.isEmpty())
        say(skipped);
    for (const QString& note : document.LineNotes() + document.ClockBackNotes())
        say(note);
    for (const QString& note : document.RoomNotes())
        say(note);
    if (const QStringList undecided = document.UndecidedRooms(); !undecided.isEmpty()) {
        say(QStringLiteral("%1 : jour et mois ne se distinguent pas dans les dates (toutes "
                           "lisibles dans les deux sens) ; précisez l'ordre avec --ordre-dates "
                           "jma|mja|amj (jour/mois/année, mois/jour/année, année/mois/jour)")
                .arg(undecided.join(QStringLiteral(", "))));
        return HistoryFailureExitCode;
    }
    if (document.RecordCount() == 0) {
        say(QStringLiteral("aucun relevé dans %1").arg(line.Files.join(QStringLiteral(", "))));
        return HistoryFailureExitCode;
    }

    std::function<bool(QIODevice&)> fill;
    if (line.Action == HistoryCommandLine::Mode::Csv) {
        fill = [&document, &line](QIODevice& device) {
            std::vector<CsvSeries> series;
            for (const HistoryRoom& room : document.Rooms())
                series.push_back({room.Name(), &room.Records(), 0, room.Records().size()});
            return WriteCsv(series, line.Form, device);
        };
    } else {
        const QByteArray picture = draw ? draw(document, line.Size) : QByteArray();
        if (picture.isEmpty()) {
            say(QStringLiteral("impossible de dessiner l'image"));
            return HistoryFailureExitCode;
        }
        fill = [picture](QIODevice& device) { return device.write(picture) == picture.size(); };
    }
    QString reason;
    if (!WriteOutput(line.Output, fill, &reason)) {
        say(QStringLiteral("impossible d'écrire %1 : %2")
                .arg(line.Output == QStringLiteral("-") ? QStringLiteral("sur la sortie standard")
                                                        : line.Output,
                     reason));
        return HistoryFailureExitCode;
    }
    return 0;
}
