/*
 * Runs one body on a thread and ends it by signalling it until it has returned. The `left` flag,
 * kept under the mutex, tells Stop when to cease signalling and join.
 */
#include "StoppableThread.h"

#include <chrono>
#include <csignal>
#include <pthread.h>

namespace {

void interrupted(int) {}

} // namespace

int StoppableThread::InterruptSignal() {
    // A real-time signal: nothing of Qt's, systemd's or the terminal's.
    static const int number = [] {
        const int chosen = SIGRTMIN + 2;
        struct sigaction action {};
        action.sa_handler = interrupted;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the blocked call returns EINTR
        ::sigaction(chosen, &action, nullptr);
        return chosen;
    }();
    return number;
}

StoppableThread::~StoppableThread() {
    Stop();
}

void StoppableThread::Start(std::function<void()> body) {
    if (thread.joinable())
        return;
    // Installed before the thread exists: the default action of a real-time signal would end the
    // process.
    InterruptSignal();
    stopAsked = false;
    left = false;
    thread = std::thread([this, body = std::move(body)] {
        body();
        std::lock_guard lock(mutex);
        left = true;
        leftCondition.notify_all();
    });
}

void StoppableThread::Stop(const std::function<void()>& wake) {
    if (!thread.joinable())
        return;
    stopAsked = true;
    if (wake)
        wake();
    std::unique_lock lock(mutex);
    // The wait frees the mutex so the body can set `left`; the thread is not yet joined, so its
    // handle still stands.
    while (!leftCondition.wait_for(lock, std::chrono::milliseconds(2), [this] { return left; }))
        ::pthread_kill(thread.native_handle(), InterruptSignal());
    lock.unlock();
    thread.join();
}
