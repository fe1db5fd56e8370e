/*
 * Turns the typed chart scale into a tick length and grid steps, keeping the last accepted scale
 * to fall back on. A new scale goes through ReadEntries, ComputeSamplePeriod, Check and, when
 * valid, Accept, in that order: ReadEntries does not recompute SamplePeriod, which Check and
 * TickIntervalMs read, and Accept replaces the fallback.
 */
#include "ScaleSettings.h"

#include "RegionalFormats.h"

ScaleUnit TScaleSettings::Unit() const {
    // Seconds is the fallback, so UnitSeconds is not read here; if several flags were set, minutes
    // would win, then hours.
    if (UnitMinutes)
        return ScaleUnit::Minutes;
    if (UnitHours)
        return ScaleUnit::Hours;
    if (UnitDays)
        return ScaleUnit::Days;
    return ScaleUnit::Seconds;
}

void TScaleSettings::SetUnit(ScaleUnit unit) {
    UnitSeconds = unit == ScaleUnit::Seconds;
    UnitMinutes = unit == ScaleUnit::Minutes;
    UnitHours = unit == ScaleUnit::Hours;
    UnitDays = unit == ScaleUnit::Days;
}

double SamplePeriodOf(double period, ScaleUnit unit) {
    double seconds = period * (1.0 / 480.0);
    switch (unit) {
    case ScaleUnit::Seconds:
        break;
    case ScaleUnit::Minutes:
        seconds *= 60;
        break;
    case ScaleUnit::Hours:
        seconds *= 3600;
        break;
    case ScaleUnit::Days:
        seconds *= 86400;
        break;
    }
    return seconds;
}

bool FitsTickTimer(double samplePeriod) {
    // The bound is 2^31 ms, one past the largest signed 32-bit value; a NaN fails the comparison
    // too.
    return samplePeriod * 1000 < 2147483648.0;
}

bool ScaleState::ReadEntries(const ScaleEntries& entries, const RegionalSettings& regional) {
    ScaleSettings.SetUnit(entries.Unit);
    const auto tmax = TextToNumber(entries.TMax, regional);
    const auto tmin = tmax ? TextToNumber(entries.TMin, regional) : std::nullopt;
    const auto period = tmin ? TextToNumber(entries.Period, regional) : std::nullopt;
    // A tick longer than a timer can count is refused like a text that is not a number.
    if (period && FitsTickTimer(SamplePeriodOf(*period, entries.Unit))) {
        ScaleSettings.TMax = *tmax;
        ScaleSettings.TMin = *tmin;
        ScaleSettings.Period = *period;
        return true;
    }
    // Also undoes the SetUnit above, so a refused entry leaves no mix of old and new values.
    ScaleSettings = LastGoodScale;
    return false;
}

void ScaleState::ComputeSamplePeriod() {
    ScaleSettings.SamplePeriod = SamplePeriodOf(ScaleSettings.Period, ScaleSettings.Unit());
}

ScaleCheck ScaleState::Check() const {
    // Strictly greater: equal temperatures would give PlotYOf a zero span to divide by.
    return {ScaleSettings.TMax > ScaleSettings.TMin, ScaleSettings.SamplePeriod >= 1.0};
}

void ScaleState::Accept() {
    LastGoodScale = ScaleSettings;
    // Eight temperature steps and twelve time steps: 8 to 40 over 720 gives 4 and 60.
    TempStep = (ScaleSettings.TMax - ScaleSettings.TMin) * 0.125;
    TimeStep = ScaleSettings.Period * (1.0 / 12.0);
}

int ScaleState::TickIntervalMs() const {
    // An accepted scale has a tick of at least 1 s that fits the timer.
    return static_cast<int>(ScaleSettings.SamplePeriod * 1000);
}

double ScaleState::TemperatureMark(int k) const {
    // Not 0 × TempStep: with an unbounded step that would not be TMin.
    return k == 0 ? ScaleSettings.TMin : k * TempStep + ScaleSettings.TMin;
}
