#pragma once

#include <QString>

// The service manager's notifications (Type=notify); each does nothing outside a service.
struct ServiceNotify {
    static void Ready(const QString& status);
    static void Status(const QString& status);
    static void Watchdog();
    static void Stopping();
};
