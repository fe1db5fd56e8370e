#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <ctime>

// Runs the event loop for a while, sleeping when nothing happens.
inline void RunEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds or the time is up; says whether it holds.
template <class Done> bool RunEventLoopUntil(Done done, int timeoutMs = 2000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        RunEventLoop(5);
    }
    return true;
}

// CPU time this process has used, to show that a wait does not spin.
inline double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
