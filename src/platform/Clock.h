#pragma once

#include <QDate>
#include <QTime>

// The local date and time of day; replaced in tests to fix them.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDate CurrentDate() const = 0;
    virtual QTime CurrentTime() const = 0;
};

// A date and a time of day that belong to one instant.
struct Moment {
    QDate Date;
    QTime Time;
    bool operator==(const Moment&) const = default;
};

// Reads the date and the time of day of one instant: read again when midnight passed between
// the two readings, so that a record never pairs one day's date with the other day's time.
Moment ReadMoment(const Clock& clock);

class SystemClock final : public Clock {
public:
    QDate CurrentDate() const override;
    QTime CurrentTime() const override;
};
