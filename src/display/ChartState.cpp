#include "ChartState.h"

#include <algorithm>
#include <cmath>

namespace {

// Beyond this many pixels off the surface a line's visible part no longer changes by a
// pixel; keeping coordinates below it leaves room for the clipping arithmetic.
constexpr double farOff = 1e12;

// Clipping box: the surface with a margin wide enough for the 2-pixel trace's ends.
constexpr double clipLeft = -4, clipTop = -4;
constexpr double clipRight = ChartWidth + 4, clipBottom = ChartHeight + 4;

} // namespace

QRect ChartAreaRect(ChartArea area) {
    switch (area) {
    case ChartArea::LeftHalf:
        return {0, 0, ChartWidth / 2, ChartHeight};
    case ChartArea::RightHalf:
        return {ChartWidth / 2, 0, ChartWidth / 2, ChartHeight};
    case ChartArea::WholeChart:
        break;
    }
    return {0, 0, ChartWidth, ChartHeight};
}

double PlotYOf(double mean, double tmax, double tmin) {
    const double span = tmax - tmin;
    // A scale wider than a double holds: its halves fit.
    if (std::isinf(span))
        return (mean * 0.5 - tmax * 0.5) / (tmax * 0.5 - tmin * 0.5) * (-ChartHeight);
    const double y = (mean - tmax) * (-ChartHeight) / span;
    if (std::isfinite(y))
        return y;
    // The product overflowed: dividing first gives the same line, or an infinite row when
    // the scale is too thin for any mean off its edge.
    return (mean - tmax) / span * (-ChartHeight);
}

std::optional<QLineF> VisiblePart(QPointF from, QPointF to) {
    const auto tame = [](double v) { return std::clamp(v, -farOff, farOff); };
    double x0 = tame(from.x()), y0 = tame(from.y());
    const double dx = tame(to.x()) - x0, dy = tame(to.y()) - y0;
    // Liang-Barsky: the part of the segment x0 + t dx, y0 + t dy with t in [t0, t1] inside.
    double t0 = 0, t1 = 1;
    const auto edge = [&](double p, double q) {
        if (p == 0)
            return q >= 0;
        const double t = q / p;
        if (p < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        return t0 <= t1;
    };
    if (!edge(-dx, x0 - clipLeft) || !edge(dx, clipRight - x0) || !edge(-dy, y0 - clipTop) ||
        !edge(dy, clipBottom - y0))
        return std::nullopt;
    return QLineF(x0 + t0 * dx, y0 + t0 * dy, x0 + t1 * dx, y0 + t1 * dy);
}

void ChartState::Restart() {
    Pen = QPointF(-100, 160);
    ChartColumn = 0;
    Gap = false;
}

std::optional<ChartArea> ChartState::Advance() {
    std::optional<ChartArea> blank;
    ChartColumn += 1;
    if (ChartColumn > ChartWidth) {
        blank = ChartArea::LeftHalf;
        ChartColumn = 1;
        Pen = QPointF(0, std::trunc(PlotY));
    }
    if (ChartColumn == ChartWidth / 2) {
        blank = ChartArea::RightHalf;
        Pen = QPointF(ChartWidth / 2 - 1, std::trunc(PlotY));
    }
    return blank;
}

void ChartState::EndTick(std::optional<double> mean) {
    ResetMean();
    if (!mean)
        Gap = true;
}

QLineF ChartState::PlotTo(double mean, double tmax, double tmin) {
    PlotY = PlotYOf(mean, tmax, tmin);
    const QPointF point(ChartColumn, std::trunc(PlotY));
    const QLineF segment(Gap ? point : Pen, point);
    Gap = false;
    Pen = point;
    return segment;
}
