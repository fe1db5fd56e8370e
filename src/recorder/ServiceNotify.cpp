#include "ServiceNotify.h"

#include <systemd/sd-daemon.h>

void ServiceNotify::Ready(const QString& status) {
    ::sd_notify(0, ("READY=1\nSTATUS=" + status.toUtf8()).constData());
}

void ServiceNotify::Status(const QString& status) {
    ::sd_notify(0, ("STATUS=" + status.toUtf8()).constData());
}

void ServiceNotify::Watchdog() {
    ::sd_notify(0, "WATCHDOG=1");
}

void ServiceNotify::Stopping() {
    ::sd_notify(0, "STOPPING=1");
}
