#pragma once

#include "UniqueFd.h"

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into the Qt signal Received, delivered by the event loop, so
// that a program asked to end leaves its loop normally and its destructors run (the port gives
// its device back in a usable state). One instance per process; the default dispositions come
// back when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Makes the first signal quit the application's event loops, nested ones included (a
    // modal box's), so that the call to exec() returns.
    void QuitApplicationOnSignal();

signals:
    void Received(int signalNumber);

private:
    void drain();

    UniqueFd readEnd;
    UniqueFd writeEnd;
    QSocketNotifier* notifier;
};
