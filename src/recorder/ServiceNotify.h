#pragma once

#include <QString>

// The service manager's notifications (Type=notify); each does nothing outside a service.
namespace ServiceNotify {
void Ready(const QString& status);
void Status(const QString& status);
void Watchdog();
void Stopping();
} // namespace ServiceNotify
