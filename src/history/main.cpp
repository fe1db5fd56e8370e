#include "HistoryCommandLine.h"
#include "HistoryWindow.h"
#include "QtTranslations.h"

#include <QApplication>
#include <QTimeZone>
#include <cstdio>

namespace {

// Without a window, standard error is for this program's own French lines: Qt's notes about
// the session (no runtime folder, no display) are left out, its errors are not.
void quietQtNotes(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fputs(qPrintable(message + u'\n'), stderr);
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const HistoryParse parse = ParseHistoryCommandLine(arguments);
    std::fputs(qPrintable(parse.StandardOutput), stdout);
    std::fputs(qPrintable(parse.StandardError), stderr);
    if (!parse.Line)
        return parse.ExitCode;
    const HistoryCommandLine& line = *parse.Line;
    if (line.Action != HistoryCommandLine::Mode::Window)
        qInstallMessageHandler(quietQtNotes);
    if (line.Action == HistoryCommandLine::Mode::Csv) {
        QCoreApplication app(argc, argv);
        return RunHistoryCommandLine(line);
    }
    if (line.Action == HistoryCommandLine::Mode::Picture) {
        // No window is opened: the picture is drawn without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return RunHistoryCommandLine(line);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvanel-historique"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvanel - Historique"));
    QApplication::setDesktopFileName(QStringLiteral("org.korvanel.Korvanel.Historique"));
    LoadQtTranslations(app);
    HistoryWindow window;
    if (!line.Zone.isEmpty())
        window.SetZone(QTimeZone(line.Zone));
    if (!line.Files.isEmpty())
        window.OpenFiles(line.Files);
    window.show();
    return QApplication::exec();
}
