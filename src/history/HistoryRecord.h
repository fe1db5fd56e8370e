#pragma once

#include <QtGlobal>

// One logged reading placed in time.
struct HistoryRecord {
    qint64 Instant = 0;     // seconds since 1970-01-01 UTC
    qint32 Offset = 0;      // the local clock's offset from UTC at that instant, in seconds
    double Temperature = 0; // °C

    // The local wall-clock time as seconds since 1970-01-01 00:00 on that clock.
    qint64 LocalSeconds() const { return Instant + Offset; }
};
