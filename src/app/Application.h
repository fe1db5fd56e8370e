#pragma once

#include <QApplication>

// The application object: an error that escapes an event's handling is shown and the event
// loop goes on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program: creates the windows, runs the event loop until the main window closes.
int RunKorvanel(int argc, char** argv);
