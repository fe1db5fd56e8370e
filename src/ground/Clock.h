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

class SystemClock final : public Clock {
public:
    QDate CurrentDate() const override;
    QTime CurrentTime() const override;
};
