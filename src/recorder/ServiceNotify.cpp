/*
 * Queues service manager messages for one sender thread that lasts as long as the process. Each
 * call fetches the shared sender, made on the first call under a service, and does nothing when
 * there is none. Callers and the thread meet only under the sender's mutex. The thread is detached
 * and ends with the process, so a caller that wants its last message delivered has to call Flush
 * before exiting.
 */
#include "ServiceNotify.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <systemd/sd-daemon.h>
#include <thread>

namespace {

struct Sender {
    std::mutex Mutex;
    std::condition_variable Wake;
    std::condition_variable Drained;
    std::deque<std::string> Queue;
    bool Sending = false;

    // Loops without end: nothing asks this thread to stop, and it sleeps while the queue is empty.
    void Run() {
        std::unique_lock lock(Mutex);
        while (true) {
            Wake.wait(lock, [this] { return !Queue.empty(); });
            const std::string message = std::move(Queue.front());
            Queue.pop_front();
            Sending = true;
            // Sent without the mutex, so callers can go on queueing while sd_notify blocks.
            lock.unlock();
            ::sd_notify(0, message.c_str());
            lock.lock();
            Sending = false;
            if (Queue.empty())
                Drained.notify_all();
        }
    }
};

constexpr std::size_t maxQueued = 16;

bool startsWith(const std::string& text, const char* head) {
    return text.rfind(head, 0) == 0;
}

// Made on first use and never destroyed: a sender stuck on a full socket when the program ends
// must not see its state freed under it.
Sender* sender() {
    if (std::getenv("NOTIFY_SOCKET") == nullptr)
        return nullptr;
    // Initialising a local static is thread-safe: two first calls at once still start a single
    // thread.
    static Sender* const made = [] {
        auto* s = new Sender;
        std::thread([s] { s->Run(); }).detach();
        return s;
    }();
    return made;
}

void send(std::string message) {
    Sender* s = sender();
    if (!s)
        return;
    {
        std::lock_guard lock(s->Mutex);
        // Only the newest status and one watchdog ping are worth waiting for.
        for (std::string& queued : s->Queue) {
            if ((startsWith(message, "STATUS=") && startsWith(queued, "STATUS=")) ||
                (message == "WATCHDOG=1" && queued == message)) {
                // The newer text takes the old one's place in the queue: "STATUS=a" followed by
                // "STATUS=b" leaves one entry, "STATUS=b". The thread needs no wake-up, since the
                // queue was not empty.
                queued = std::move(message);
                return;
            }
        }
        if (s->Queue.size() >= maxQueued)
            return;
        s->Queue.push_back(std::move(message));
    }
    s->Wake.notify_one();
}

} // namespace

void ServiceNotify::Ready(const QString& status) {
    send(("READY=1\nSTATUS=" + status.toUtf8()).toStdString());
}

void ServiceNotify::Status(const QString& status) {
    send(("STATUS=" + status.toUtf8()).toStdString());
}

void ServiceNotify::Watchdog() {
    send("WATCHDOG=1");
}

void ServiceNotify::Stopping() {
    send("STOPPING=1");
}

bool ServiceNotify::Flush(std::chrono::milliseconds timeout) {
    Sender* s = sender();
    if (!s)
        return true;
    std::unique_lock lock(s->Mutex);
    // True once the queue is empty and no send is under way; false when the timeout comes first,
    // and the messages then stay queued.
    return s->Drained.wait_for(lock, timeout, [s] { return s->Queue.empty() && !s->Sending; });
}
