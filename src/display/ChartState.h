#pragma once

#include <cstdint>

// Where the sweep stands: the last plotted point and the value of the current tick.
struct ChartState {
    std::int32_t ChartColumn = 0;
    double PlotY = 0.0;
    double MeanTemperature = 20.0;
};
