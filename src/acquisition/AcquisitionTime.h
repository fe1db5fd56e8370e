#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// One alarm: calls back once at the time it was set for. Setting it again moves it; destroying
// it cancels it.
class Alarm {
public:
    virtual ~Alarm() = default;
    virtual void SetAt(std::chrono::steady_clock::time_point due) = 0;
    virtual void Cancel() = 0;
    virtual bool IsSet() const = 0;
};

// The monotonic time that acquisition runs on: its now, and alarms. The system's runs on Qt's
// precise timers; tests drive their own, so that silence or a replug costs no real seconds.
class AcquisitionTime {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~AcquisitionTime() = default;
    virtual TimePoint Now() const = 0;
    // The callback runs on the thread of the event loop that owns `context`.
    virtual std::unique_ptr<Alarm> MakeAlarm(QObject* context, std::function<void()> callback) = 0;

    static AcquisitionTime& System();
};

// A repeating timer on acquisition time that keeps its rhythm: the n-th firing falls n intervals
// after start(), and firings missed by a stall (a frozen disk) are skipped, not fired in a burst.
// It takes QTimer's words so that the window's Timer1 and Timer3 read as they always have.
class Schedule : public QObject {
    Q_OBJECT
public:
    Schedule(AcquisitionTime& time, std::chrono::nanoseconds interval, QObject* parent = nullptr);

    // QTimer's own names, on purpose.
    // NOLINTBEGIN(readability-identifier-naming)
    // Starting a running schedule starts its rhythm again from now.
    void start();
    void start(int intervalMs);
    void stop();
    bool isActive() const;
    // In whole milliseconds, as QTimer gives it.
    int interval() const;
    void setInterval(int intervalMs);
    void setInterval(std::chrono::nanoseconds interval);
    std::chrono::nanoseconds Interval() const { return every; }

signals:
    void timeout();
    // NOLINTEND(readability-identifier-naming)

private:
    void arm();
    void fire();

    AcquisitionTime& time;
    std::chrono::nanoseconds every;
    std::unique_ptr<Alarm> alarm;
    AcquisitionTime::TimePoint from{};
    std::int64_t nextIndex = 0;
    bool active = false;
};
