#pragma once

#include <QTimeZone>
#include <QtGlobal>

// Local seconds, as the log's records give them, count days since 1970-01-01 times this plus
// the seconds of the day.
inline constexpr qint64 SecondsPerDay = 86400;
// QDate's Julian day number of 1970-01-01.
inline constexpr qint64 EpochJulianDay = 2440588;

// Turns local wall-clock times, read in the order they were written, into instants. A time
// repeated by the autumn change takes the earlier offset until the records go back in time;
// a time inside the spring gap is moved forward by the change, as a clock would show it.
class InstantResolver {
public:
    explicit InstantResolver(QTimeZone zone = QTimeZone::systemTimeZone());

    struct Resolved {
        qint64 Instant;
        qint32 Offset;
    };
    // `localSeconds`: days since 1970-01-01 times 86400 plus the seconds of the day.
    Resolved Resolve(qint64 localSeconds, qint64 previousInstant);

private:
    struct DayRule {
        qint64 Day = -1;
        qint32 Before = 0;
        qint32 After = 0;
        qint64 Change = 0; // the instant of the change; only meaningful when Before != After
        bool HasChange = false;
    };
    const DayRule& ruleFor(qint64 day);

    QTimeZone zone;
    DayRule rule;
};
