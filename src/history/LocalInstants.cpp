#include "LocalInstants.h"

#include <QDateTime>

namespace {

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}
} // namespace

InstantResolver::InstantResolver(QTimeZone zone) : zone(std::move(zone)) {}

const InstantResolver::DayRule& InstantResolver::ruleFor(qint64 day) {
    if (rule.Day == day)
        return rule;
    rule = DayRule{};
    rule.Day = day;
    // Offsets never exceed 14 h: a window of a day on each side holds every instant whose
    // local time falls on this day.
    const qint64 from = (day - 1) * SecondsPerDay;
    const qint64 to = (day + 2) * SecondsPerDay;
    if (!zone.isValid())
        return rule;
    rule.Before = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(from, Qt::UTC));
    rule.After = rule.Before;
    if (!zone.hasTransitions())
        return rule;
    const QTimeZone::OffsetData next =
        zone.nextTransition(QDateTime::fromSecsSinceEpoch(from, Qt::UTC));
    if (!next.atUtc.isValid())
        return rule;
    const qint64 change = next.atUtc.toSecsSinceEpoch();
    if (change >= to || next.offsetFromUtc == rule.Before)
        return rule;
    rule.After = next.offsetFromUtc;
    rule.Change = change;
    rule.HasChange = true;
    return rule;
}

InstantResolver::Resolved InstantResolver::Resolve(qint64 localSeconds, qint64 previousInstant) {
    const DayRule& r = ruleFor(floorDiv(localSeconds, SecondsPerDay));
    if (!r.HasChange)
        return {localSeconds - r.Before, r.Before};
    const qint64 early = localSeconds - r.Before;
    const qint64 late = localSeconds - r.After;
    const bool earlyValid = early < r.Change;
    const bool lateValid = late >= r.Change;
    if (earlyValid && lateValid) // the repeated hour
        return early >= previousInstant ? Resolved{early, r.Before} : Resolved{late, r.After};
    if (earlyValid)
        return {early, r.Before};
    if (lateValid)
        return {late, r.After};
    // The hour that does not exist: the clock had already moved on.
    return {early, r.After};
}
