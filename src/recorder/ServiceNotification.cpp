/*
 * Turns the recording's events into sd_notify messages, queued by the caller and sent by a
 * separate thread. The queue and the sending flag are shared under one mutex, which is released
 * during the send, so a slow manager blocks only the sender. Outside a service the thread is not
 * started, and both send and Flush return at once.
 */
#include "ServiceNotification.h"

#include <cstdlib>
#include <systemd/sd-daemon.h>

namespace {

constexpr std::size_t maxQueued = 16;

// Matches at position 0 only: "READY=1\nSTATUS=x" does not count as a status, so a later status
// cannot overwrite a waiting READY.
bool startsWith(const std::string& text, const char* head) {
    return text.rfind(head, 0) == 0;
}

} // namespace

ServiceNotification::ServiceNotification(QString statusPrefix)
    : statusPrefix(std::move(statusPrefix)) {
    // Outside a service there is no one to tell, and no thread to keep.
    if (std::getenv("NOTIFY_SOCKET") != nullptr)
        sender.Start([this] { run(); });
}

ServiceNotification::~ServiceNotification() {
    sender.Stop([this] {
        // Holding the mutex keeps this wake-up from falling between the predicate check in run and
        // its sleep, where it would be lost.
        std::lock_guard lock(mutex);
        wake.notify_all();
    });
}

void ServiceNotification::run() {
    std::unique_lock lock(mutex);
    while (true) {
        wake.wait(lock, [this] { return sender.StopAsked() || !queue.empty(); });
        // The stop is looked at before the queue: messages still waiting are discarded, which is
        // why Stopping flushes first.
        if (sender.StopAsked())
            return;
        const std::string message = std::move(queue.front());
        queue.pop_front();
        // Set before the mutex is released, so that Flush does not take an empty queue for a
        // finished send.
        sending = true;
        lock.unlock();
        // Interrupted by the stop when the manager does not read: the message is lost.
        ::sd_notify(0, message.c_str());
        lock.lock();
        sending = false;
        if (queue.empty())
            drained.notify_all();
    }
}

void ServiceNotification::send(std::string message) {
    if (!sender.Running())
        return;
    {
        std::lock_guard lock(mutex);
        // Only the newest status and one watchdog ping are worth waiting for.
        for (std::string& queued : queue) {
            if ((startsWith(message, "STATUS=") && startsWith(queued, "STATUS=")) ||
                (message == "WATCHDOG=1" && queued == message)) {
                queued = std::move(message);
                return;
            }
        }
        // With 16 messages waiting, a new one that replaces nothing is dropped rather than making
        // the caller wait.
        if (queue.size() >= maxQueued)
            return;
        queue.push_back(std::move(message));
    }
    wake.notify_one();
}

void ServiceNotification::Said(const QString& line) {
    send(("STATUS=" + (statusPrefix + line).toUtf8()).toStdString());
}

void ServiceNotification::Alive(const RecorderCounters&, bool) {
    send("WATCHDOG=1");
}

void ServiceNotification::Recording(const QString& logPath) {
    send(("READY=1\nSTATUS=" +
          (statusPrefix + QStringLiteral("Enregistrement dans %1").arg(logPath)).toUtf8())
             .toStdString());
}

void ServiceNotification::Stopping() {
    send("STOPPING=1");
    Flush(StopFlush);
}

bool ServiceNotification::Flush(std::chrono::milliseconds timeout) {
    if (!sender.Running())
        return true;
    std::unique_lock lock(mutex);
    return drained.wait_for(lock, timeout, [this] { return queue.empty() && !sending; });
}
