#pragma once

#include <QString>
#include <chrono>

// The service manager's notifications (Type=notify); each does nothing outside a service. They
// are sent by a thread of their own, so that a manager that does not read its socket never
// holds back the recording: a status not yet sent is replaced by the newer one.
struct ServiceNotify {
    static void Ready(const QString& status);
    static void Status(const QString& status);
    static void Watchdog();
    static void Stopping();
    // Waits at most `timeout` for what was asked to be sent; says whether it was.
    static bool Flush(std::chrono::milliseconds timeout);
};
