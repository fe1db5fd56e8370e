#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A thread with one owner, which may be blocked in write(), sendmsg() or poll() on a reader that
// never reads. Its stop is bounded: the owner sends it a signal whose handler does nothing and is
// installed without SA_RESTART, so the blocked call fails with EINTR and the body, which checks
// StopAsked() after every such failure, leaves. The signal is sent again until the body has left:
// one sent just before the thread enters the call would otherwise be lost.
class StoppableThread {
public:
    StoppableThread() = default;
    // Joins, stopping first if Stop() was not called.
    ~StoppableThread();
    StoppableThread(const StoppableThread&) = delete;
    StoppableThread& operator=(const StoppableThread&) = delete;

    // Runs `body` on the thread; `body` returns once StopAsked() holds.
    void Start(std::function<void()> body);
    // Asks the body to leave (`wake` is called so that it sees it), interrupts its blocking call
    // until it has, and joins it.
    void Stop(const std::function<void()>& wake = {});
    bool StopAsked() const { return stopAsked.load(); }
    bool Running() const { return thread.joinable(); }

    // The signal used; its handler is installed once for the process.
    static int InterruptSignal();

private:
    std::atomic<bool> stopAsked{false};
    std::mutex mutex;
    std::condition_variable leftCondition;
    bool left = false;
    std::thread thread;
};
