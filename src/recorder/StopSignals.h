#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// SIGTERM and SIGINT, taken from a signalfd on the event loop: the stop runs as an ordinary
// event, between two handlers, never inside a signal handler.
class StopSignals : public QObject {
    Q_OBJECT
public:
    // Blocks both signals in the calling thread; call it first in main, before any thread
    // starts, so that every thread inherits the mask.
    static void Block();

    explicit StopSignals(std::function<void(int signal)> onStop, QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Valid() const { return fd >= 0; }

private:
    void take();

    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    std::function<void(int)> onStop;
};
