#include "ServiceNotify.h"

#include <systemd/sd-daemon.h>

namespace ServiceNotify {

void Ready(const QString& status) {
    ::sd_notify(0, ("READY=1\nSTATUS=" + status.toUtf8()).constData());
}

void Status(const QString& status) {
    ::sd_notify(0, ("STATUS=" + status.toUtf8()).constData());
}

void Watchdog() {
    ::sd_notify(0, "WATCHDOG=1");
}

void Stopping() {
    ::sd_notify(0, "STOPPING=1");
}

} // namespace ServiceNotify
