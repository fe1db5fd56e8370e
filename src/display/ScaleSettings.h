#pragma once

#include <cstdint>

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
};

// The working scale, the last one accepted, and the grid steps derived from it.
struct ScaleState {
    TScaleSettings ScaleSettings;
    TScaleSettings LastGoodScale;
    double TempStep = 0.0;
    double TimeStep = 0.0;
};
