#include "AcquisitionTime.h"

#include <QTimer>
#include <algorithm>

namespace {

class QtAlarm final : public Alarm {
public:
    // The timer has no parent: the alarm owns it, and `context` only decides where the
    // callback runs and until when.
    QtAlarm(QObject* context, std::function<void()> callback) {
        timer.setSingleShot(true);
        // A coarse timer's slack of up to 5 % would stretch a long period.
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, context, std::move(callback));
    }
    void SetAt(std::chrono::steady_clock::time_point due) override {
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        timer.start(std::max(wait, std::chrono::milliseconds(0)));
    }
    void Cancel() override { timer.stop(); }
    bool IsSet() const override { return timer.isActive(); }

private:
    QTimer timer;
};

class SystemTime final : public AcquisitionTime {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<Alarm> MakeAlarm(QObject* context, std::function<void()> callback) override {
        return std::make_unique<QtAlarm>(context, std::move(callback));
    }
};

} // namespace

AcquisitionTime& AcquisitionTime::System() {
    static SystemTime time;
    return time;
}

Schedule::Schedule(AcquisitionTime& time, std::chrono::nanoseconds interval, QObject* parent)
    : QObject(parent), time(time), every(interval),
      alarm(time.MakeAlarm(this, [this] { fire(); })) {}

void Schedule::start() {
    from = time.Now();
    nextIndex = 0;
    active = true;
    arm();
}

void Schedule::start(int intervalMs) {
    setInterval(intervalMs);
    start();
}

void Schedule::stop() {
    active = false;
    alarm->Cancel();
}

bool Schedule::isActive() const {
    return active;
}

int Schedule::interval() const {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(every).count());
}

void Schedule::setInterval(int intervalMs) {
    setInterval(std::chrono::milliseconds(intervalMs));
}

void Schedule::setInterval(std::chrono::nanoseconds interval) {
    every = interval;
    // As QTimer does: a running timer starts its new rhythm now.
    if (active)
        start();
}

void Schedule::arm() {
    const auto step = std::max(every, std::chrono::nanoseconds(1));
    // The next multiple of the interval after now, and never one already fired.
    nextIndex = std::max(nextIndex + 1, (time.Now() - from) / step + 1);
    alarm->SetAt(from + step * nextIndex);
}

void Schedule::fire() {
    if (!active)
        return;
    // Armed before the followers run: one that stops or restarts the schedule has the last word.
    arm();
    emit timeout();
}
