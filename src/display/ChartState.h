#pragma once

#include <QLineF>
#include <QPointF>
#include <QRect>
#include <cstdint>
#include <optional>

// The drawing area is 480 x 320; the surface is one pixel larger each way so that the last
// grid lines fall on its last column and row.
inline constexpr int ChartWidth = 480;
inline constexpr int ChartHeight = 320;

enum class ChartArea { WholeChart, LeftHalf, RightHalf };

// The pixels a blanking fills: right and bottom edges excluded.
QRect ChartAreaRect(ChartArea area);

// Row of a mean on the chart, before truncation: TMax at 0, TMin at 320.
double PlotYOf(double mean, double tmax, double tmin);

// The part of a segment that can show on the surface, clipped in floating point so that no
// coordinate given to the painter is out of its range; nullopt when nothing shows.
std::optional<QLineF> VisiblePart(QPointF from, QPointF to);

// Where the sweep stands: the last plotted point, the value of the current tick and the pen.
// The picture itself is the only record of earlier points.
struct ChartState {
    std::int32_t ChartColumn = 0;
    double PlotY = 0.0;
    double MeanTemperature = 20.0;
    // Kept in floating point: a far-out mean puts it well beyond any integer.
    QPointF Pen{-100, 160};
    // Ticks without readings came since the last plotted point: the next point starts a new
    // piece of trace rather than bridging the silence.
    bool Gap = false;

    // Back to the left edge; the pen waits off the surface at mid-height.
    void Restart();
    // Moves to the next column. Returns the area to blank at the wrap and at the middle; the
    // pen is then back on the last plotted point.
    std::optional<ChartArea> Advance();
    // Plots the mean in the current column: the segment from the pen, which moves on. After a
    // gap the segment is the lone point itself (both ends equal).
    QLineF PlotTo(double mean, double tmax, double tmin);
    // Ends the tick.
    void ResetMean() { MeanTemperature = 20.0; }
    // Ends the tick whose mean was taken (nullopt when no reading came in): MeanTemperature is
    // set back for the next tick, and a tick without readings leaves a gap in the trace.
    void EndTick(std::optional<double> mean);
};
