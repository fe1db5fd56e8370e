#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cmath>

// One logged reading placed in time, in 8 bytes: a year of one-second records is 31.5 million
// of them. The log writes hundredths of a degree, and clocks are off UTC by whole quarters of
// an hour, so nothing read is lost: the instant takes 40 bits, the offset 8, the temperature 16.
class HistoryRecord {
public:
    constexpr HistoryRecord() = default;
    HistoryRecord(qint64 instant, qint32 offset, double temperature)
        : bits(static_cast<qint64>(static_cast<quint64>(instant) << 24) |
               static_cast<qint64>(
                   static_cast<quint8>(static_cast<qint8>(std::lround(offset / 900.0))) << 16) |
               static_cast<qint64>(static_cast<quint16>(static_cast<qint16>(
                   std::clamp<long>(std::lround(temperature * 100.0), -32768, 32767))))) {}

    // Seconds since 1970-01-01 UTC.
    qint64 Instant() const { return bits >> 24; }
    // The local clock's offset from UTC at that instant, in seconds.
    qint32 Offset() const { return static_cast<qint8>((bits >> 16) & 0xFF) * 900; }
    // °C
    double Temperature() const { return static_cast<qint16>(bits & 0xFFFF) / 100.0; }
    // The local wall-clock time as seconds since 1970-01-01 00:00 on that clock.
    qint64 LocalSeconds() const { return Instant() + Offset(); }

    bool operator==(const HistoryRecord&) const = default;

private:
    qint64 bits = 0;
};
static_assert(sizeof(HistoryRecord) == 8);
