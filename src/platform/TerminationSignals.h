#pragma once

#include "UniqueFd.h"

#include <QObject>
#include <csignal>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into the Qt signal Received, delivered by the event loop, so
// that a program asked to end leaves its loop normally and its destructors run (the port gives
// its device back in a usable state). One instance per process; the earlier dispositions come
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
    // Lets `signalNumber` come any number of times, for a signal that asks for something other
    // than an ending (SIGHUP: reopen the log): a second one no longer ends the program at once.
    void Repeatable(int signalNumber);

    static constexpr int Count = 3;

signals:
    void Received(int signalNumber);

private:
    void drain();

    struct sigaction previous[Count] = {};
    UniqueFd readEnd;
    UniqueFd writeEnd;
    QSocketNotifier* notifier;
};
