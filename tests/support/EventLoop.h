#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <ctime>

// Milliseconds this test program spent in fixed waits (RunEventLoop); the test mains print the
// sum, so that the suite's waiting in real time stays in sight.
inline std::atomic<long long>& FixedWaitMs() {
    static std::atomic<long long> ms{0};
    return ms;
}

namespace event_loop {
inline void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace event_loop

// Runs the event loop for a fixed while, sleeping when nothing happens. Prefer waiting for the
// event itself (RunEventLoopUntil) or driven time.
inline void RunEventLoop(int ms) {
    FixedWaitMs() += ms;
    event_loop::Spin(ms);
}

// Runs the event loop until done() holds or the time is up; says whether it holds. done() is
// asked again every sliceMs.
template <class Done> bool RunEventLoopUntil(Done done, int timeoutMs = 2000, int sliceMs = 5) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        event_loop::Spin(sliceMs);
    }
    return true;
}

// CPU time this process has used, to show that a wait does not spin.
inline double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
