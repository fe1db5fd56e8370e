#pragma once

#include <QString>
#include <cstdint>

struct RegionalSettings;

enum class ScaleUnit { Seconds, Minutes, Hours, Days };

// The chart scale: temperatures at the top and bottom edges, the time span of the width.
struct TScaleSettings {
    double TMax = 40.0;
    double TMin = 8.0;
    double Period = 720.0;
    double SamplePeriod = 1.5; // seconds per pixel column
    std::uint8_t UnitSeconds = 1;
    std::uint8_t UnitMinutes = 0;
    std::uint8_t UnitHours = 0;
    std::uint8_t UnitDays = 0;

    bool operator==(const TScaleSettings&) const = default;

    ScaleUnit Unit() const;
    void SetUnit(ScaleUnit unit);
};

// What the user typed and checked in "Echelle".
struct ScaleEntries {
    QString TMax;
    QString TMin;
    QString Period;
    ScaleUnit Unit = ScaleUnit::Seconds;
};

// The outcome of the validity test, one member per message.
struct ScaleCheck {
    bool TMaxAboveTMin = true;
    bool PeriodLongEnough = true;
    bool Valid() const { return TMaxAboveTMin && PeriodLongEnough; }
};

// Seconds per pixel column of a chart `period` wide, 480 columns across.
double SamplePeriodOf(double period, ScaleUnit unit);
// Whether a timer can count the tick: its interval is a signed 32-bit number of ms.
bool FitsTickTimer(double samplePeriod);

// The working scale, the last one accepted, and the grid steps derived from it. The steps
// below are those of applying the scale, in their order.
struct ScaleState {
    TScaleSettings ScaleSettings;
    TScaleSettings LastGoodScale;
    double TempStep = 0.0;
    double TimeStep = 0.0;

    // Takes the unit and the three numbers. False when a text is not a number or the tick
    // would not fit a timer; TMax, TMin, Period and the unit are then the last accepted ones.
    bool ReadEntries(const ScaleEntries& entries, const RegionalSettings& regional);
    void ComputeSamplePeriod();
    ScaleCheck Check() const;
    void RestoreLastGood() { ScaleSettings = LastGoodScale; }
    // Makes the working scale the last accepted one and derives the grid steps.
    void Accept();

    int TickIntervalMs() const;
    // Beside horizontal grid line k, from the bottom (TMin) to the top (TMax).
    double TemperatureMark(int k) const;
    // Under vertical grid line k, in the unit of the period.
    double TimeMark(int k) const { return k * TimeStep; }
};
