/*
 * Reads the local date and time through Qt and pairs them into one moment.
 */
#include "Clock.h"

QDate SystemClock::CurrentDate() const {
    return QDate::currentDate();
}

QTime SystemClock::CurrentTime() const {
    return QTime::currentTime();
}

Moment ReadMoment(const Clock& clock) {
    // Braces evaluate left to right, so the date is read before the time.
    Moment moment{clock.CurrentDate(), clock.CurrentTime()};
    if (const QDate after = clock.CurrentDate(); after != moment.Date)
        moment = {after, clock.CurrentTime()};
    return moment;
}
