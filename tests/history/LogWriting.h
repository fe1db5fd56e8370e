#pragma once

#include "LogFormat.h"
#include "RegionalFormats.h"

#include <QByteArray>
#include <QDateTime>
#include <vector>

// A log as the window writes it: the header, then one record per moment.
struct LoggedMoment {
    QDateTime Local;
    double Mean;
};

inline QByteArray LogBytes(const std::vector<LoggedMoment>& moments,
                           const RegionalSettings& settings) {
    QByteArray bytes = LogHeader();
    for (const LoggedMoment& m : moments)
        bytes += LogRecord(DateText(m.Local.date(), settings), TimeText(m.Local.time(), settings),
                           m.Mean, settings);
    return bytes;
}

// Local wall-clock seconds of a date and time, as the reader's records give them.
inline qint64 WallSeconds(const QDate& date, const QTime& time) {
    return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 +
           time.msecsSinceStartOfDay() / 1000;
}
