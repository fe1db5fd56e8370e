#pragma once

#include "AcquisitionTime.h"
#include "BoardLink.h"
#include "LogState.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// What the log step made of one tick.
struct TickLogged {
    LogStepOutcome Step;
    // A tick with a mean whose record is not in the file.
    bool Lost = false;
    // The step took longer than a period: the ticks it held up did not happen.
    std::chrono::steady_clock::duration Stalled{};
    std::uint64_t MissedPeriods = 0;
    // Lines for a person: a renewed or moved file, the first lost record of an episode, the
    // return of writing with what the episode cost, a stall.
    QStringList Said;
};

// The one follower of each tick's end that writes the log: the window and the recorder both
// run their ticks through it, so that a record's bytes, a lost record and what is said of it
// are the same in both.
class TickLog {
public:
    TickLog(LogState& log, AcquisitionTime& time) : log(log), time(time) {}

    // Daily files: the file of each tick's day; unset, the one file opened by the owner.
    std::function<QString(QDate)> DailyPath;
    // The tick period, to tell a step that held ticks up; unset, none is told.
    std::optional<std::chrono::nanoseconds> Period;

    // Opens the day's file when days are split and the day changed since the last one.
    std::optional<LogError> EnsureDayLog(QDate date);
    TickLogged Follow(const TickEnd& tick, const RegionalSettings& regional);

    // Records lost since the start, stalls included.
    std::uint64_t LostRecords() const { return lostInAll; }

private:
    void lose(TickLogged& logged, const LogError& error, std::uint64_t records,
              const QString& text = {});

    LogState& log;
    AcquisitionTime& time;
    QDate logDay;
    // Records lost since writing last failed; nullopt while writing goes well.
    std::optional<std::uint64_t> lostRecords;
    std::uint64_t lostInAll = 0;
};
