/*
 * Reads the local date and time from Qt afresh on each call.
 */
#include "Clock.h"

QDate SystemClock::CurrentDate() const {
    return QDate::currentDate();
}

QTime SystemClock::CurrentTime() const {
    return QTime::currentTime();
}
