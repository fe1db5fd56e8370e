#pragma once

#include "AcquisitionTime.h"

#include <QCoreApplication>
#include <algorithm>
#include <list>
#include <memory>

// Acquisition time that moves only when a test says so: silence, retries and ticks of any
// length cost no real time. Alarms fire in the order of their times, each at its own time.
class DrivenTime final : public AcquisitionTime {
public:
    TimePoint Now() const override { return now; }
    std::unique_ptr<Alarm> MakeAlarm(QObject*, std::function<void()> callback) override {
        auto alarm = std::make_unique<DrivenAlarm>(*this, std::move(callback));
        alarms.push_back(alarm.get());
        return alarm;
    }

    // Moves time on by `by`, firing every alarm that falls due on the way; Qt's events (the
    // port's notifications among them) are dealt with after each.
    void Advance(std::chrono::steady_clock::duration by) {
        const TimePoint until = now + by;
        for (;;) {
            QCoreApplication::processEvents();
            DrivenAlarm* next = nullptr;
            for (DrivenAlarm* alarm : alarms)
                if (alarm->due && *alarm->due <= until && (!next || *alarm->due < *next->due))
                    next = alarm;
            if (!next)
                break;
            // An alarm overdue after a Jump fires late, as a real one does.
            now = std::max(now, *next->due);
            next->due.reset();
            next->callback();
        }
        now = until;
        QCoreApplication::processEvents();
    }

    // Moves time on without firing anything, as a process held up (a frozen disk) finds it
    // later than it thought; the alarms that fell due fire at the next Advance.
    void Jump(std::chrono::steady_clock::duration by) { now += by; }

private:
    struct DrivenAlarm final : Alarm {
        DrivenAlarm(DrivenTime& time, std::function<void()> callback)
            : time(time), callback(std::move(callback)) {}
        ~DrivenAlarm() override { time.alarms.remove(this); }
        void SetAt(TimePoint at) override { due = std::max(at, time.now); }
        void Cancel() override { due.reset(); }
        bool IsSet() const override { return due.has_value(); }

        DrivenTime& time;
        std::function<void()> callback;
        std::optional<TimePoint> due;
    };

    // Far from zero, so that nothing mistakes the start for "never".
    TimePoint now = TimePoint(std::chrono::hours(1000));
    std::list<DrivenAlarm*> alarms;
};
