/*
 * Reads the command line, prints what the parser has to say, then runs one of three modes: CSV
 * export, picture, or window. Parsing comes before any Qt application object, because the mode
 * decides which kind is built and on which platform. The first two modes return the result of
 * RunHistoryCommandLine; the window mode goes on to the event loop.
 */
#include "HistoryCommandLine.h"
#include "HistoryPicture.h"
#include "HistoryWindow.h"
#include "MessageSink.h"
#include "QtTranslations.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimeZone>
#include <cstdio>

namespace {

// Without a window, standard error is for this program's own French lines: Qt's notes about
// the session (no runtime folder, no display) are left out, its errors are not.
void quietQtNotes(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fputs(qPrintable(message + u'\n'), stderr);
}

// The window's errors are boxes on the screen.
class WindowBoxes final : public MessageSink {
public:
    void ShowError(const QString& text, const QString& caption) override {
        show(QMessageBox::NoIcon, text, caption);
    }
    void ShowStandardError(const QString& text, const QString& caption) override {
        show(QMessageBox::Critical, text, caption);
    }

private:
    static void show(QMessageBox::Icon icon, const QString& text, const QString& caption) {
        // The active window becomes the parent; with none, the box stands alone. exec waits until
        // the box is closed.
        QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }
};

// Qt would abort with its own English text when no display can be reached.
bool displayReachable() {
    // Looks at the variables only and tries no connection; one set to an empty string counts as
    // missing. QT_QPA_PLATFORM alone is enough, since a platform such as offscreen needs no
    // display.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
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
    // Installed before the application object is built, so that notes Qt gives during its
    // construction are filtered too.
    if (line.Action != HistoryCommandLine::Mode::Window)
        qInstallMessageHandler(quietQtNotes);
    if (line.Action == HistoryCommandLine::Mode::Csv) {
        QCoreApplication app(argc, argv);
        return RunHistoryCommandLine(line);
    }
    if (line.Action == HistoryCommandLine::Mode::Picture) {
        // No window is opened: the picture is drawn without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt picks its platform while this object is built, so the variable has to be set before
        // it.
        QApplication app(argc, argv);
        // The drawing function is handed in, so the shared command-line code can also serve a
        // program with Qt Core alone.
        return RunHistoryCommandLine(line, DrawHistoryPicture);
    }
    if (!displayReachable()) {
        std::fputs("korvanel-historique : aucun affichage (ni DISPLAY ni WAYLAND_DISPLAY) : la "
                   "fenêtre ne peut pas s'ouvrir ; sans fenêtre, exportez avec --csv ou --png\n",
                   stderr);
        return HistoryUsageExitCode;
    }
    QApplication app(argc, argv);
    WindowBoxes boxes;
    // The sink is a local of main: declared before the window, it is destroyed after it.
    MessageSink::Install(&boxes);
    // The name must be set before AppConfigLocation is asked for below, as that folder's path
    // contains it.
    QApplication::setApplicationName(QStringLiteral("korvanel-historique"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvanel - Historique"));
    QApplication::setDesktopFileName(QStringLiteral("org.korvanel.Korvanel.Historique"));
    LoadQtTranslations(app);
    HistoryWindow window;
    window.RecentFilesStore = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                              QStringLiteral("/historique.ini");
    // Order and zone are set before OpenFiles, so files from the command line are opened with both
    // in place.
    if (line.Order)
        window.SetDateOrder(*line.Order);
    if (!line.Zone.isEmpty())
        window.SetZone(QTimeZone(line.Zone));
    if (!line.Files.isEmpty())
        window.OpenFiles(line.Files);
    window.show();
    return QApplication::exec();
}
