#pragma once

#include "RecorderOutput.h"
#include "StoppableThread.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

// The service manager's notifications (Type=notify): the status line, the watchdog, ready and
// stopping. They are sent by a thread of their own, started only under a service
// ($NOTIFY_SOCKET), so that a manager that does not read its socket never holds back the
// recording: a status not yet sent is replaced by the newer one.
class ServiceNotification : public RecorderOutput {
public:
    // `statusPrefix` starts every status line: the room, so that `systemctl status
    // 'korvanel-enregistreur@*'` tells them apart.
    explicit ServiceNotification(QString statusPrefix = {});
    // Stops the sender, interrupting a send the manager does not take.
    ~ServiceNotification() override;
    ServiceNotification(const ServiceNotification&) = delete;
    ServiceNotification& operator=(const ServiceNotification&) = delete;

    void Said(const QString& line) override;
    void Alive(const RecorderCounters& counters, bool boardAnswers) override;
    void Recording(const QString& logPath) override;
    // The manager hears it unless it does not read: then the stop goes on without it.
    void Stopping() override;

    // Waits at most `timeout` for what was asked to be sent; says whether it was.
    bool Flush(std::chrono::milliseconds timeout);
    // How long the stop waits for the manager to take the last notifications.
    static constexpr std::chrono::milliseconds StopFlush{300};

private:
    void send(std::string message);
    void run();

    const QString statusPrefix;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<std::string> queue;
    bool sending = false;
    StoppableThread sender;
};
