// korvanel-historique-csv: the CSV export of korvanel-historique with Qt Core alone, for a
// machine without a desktop (the recorder's).
#include "HistoryCommandLine.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const HistoryParse parse = ParseHistoryCommandLine(arguments);
    std::fputs(qPrintable(parse.StandardOutput), stdout);
    std::fputs(qPrintable(parse.StandardError), stderr);
    if (!parse.Line)
        return parse.ExitCode;
    if (parse.Line->Action != HistoryCommandLine::Mode::Csv) {
        std::fputs("korvanel-historique-csv : seul l'export CSV est ici (--csv FORME --sortie "
                   "SORTIE) ; la fenêtre et --png sont dans korvanel-historique\n",
                   stderr);
        return HistoryUsageExitCode;
    }
    // Qt's notes about the session are not this program's lines.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fputs(qPrintable(text + u'\n'), stderr);
    });
    QCoreApplication app(argc, argv);
    return RunHistoryCommandLine(*parse.Line);
}
