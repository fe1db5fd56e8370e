#include "Application.h"

#include "FileDialogChooser.h"
#include "HandlerGuard.h"
#include "LogFile.h"
#include "MessageBoxSink.h"
#include "QtTranslations.h"
#include "TerminationSignals.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QFile>
#include <QFontDatabase>
#include <cstdio>
#include <memory>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowStandardError(error);
        return false;
    }
}

namespace {

// Wine's outline of "MS Sans Serif", the face the window was drawn for, where it is installed.
void loadWindowFont() {
    const QString face = QStringLiteral("/usr/share/wine/fonts/ms_sans_serif.ttf");
    if (QFile::exists(face))
        QFontDatabase::addApplicationFont(face);
}

} // namespace

int RunKorvanel(int argc, char** argv) {
    try {
        TApplication app(argc, argv);
        IgnoreFileSizeSignal();
        // Asked to end, the window leaves its loop so that the port is closed properly.
        TerminationSignals endings;
        endings.QuitApplicationOnSignal();
        MessageBoxSink boxes;
        MessageSink::Install(&boxes);
        FileDialogChooser fileDialog;
        FileChooser::Install(&fileDialog);
        try {
            // Lets the desktop match the window with its launcher and icon.
            QGuiApplication::setDesktopFileName(QStringLiteral("org.korvanel.Korvanel"));
            loadWindowFont();
            // The standard dialogs (the file choice, the boxes' buttons) speak French too.
            LoadQtTranslations(app);
            auto form1 = std::make_unique<TForm1>();
            Form1 = form1.get();
            auto form2 = std::make_unique<TForm2shema1>();
            Form2shema1 = form2.get();
            auto form3 = std::make_unique<TForm3schema2>();
            Form3schema2 = form3.get();
            form1->show();
            app.exec();
            Form3schema2 = nullptr;
            Form2shema1 = nullptr;
        } catch (const std::exception& error) {
            ShowStandardError(error);
        }
        FileChooser::Install(nullptr);
        MessageSink::Install(nullptr);
    } catch (const std::exception& error) {
        // Without an application object there is no box to show it in.
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 0;
}
