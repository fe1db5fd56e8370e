// The scale rule and the chart arithmetic for any double and any unit: entries applied as the
// window applies them always leave a valid scale and a timer interval that fits; plotting any
// mean on any scale gives the painter only coordinates near the surface.
#include "ChartState.h"
#include "FuzzCheck.h"
#include "RegionalFormats.h"
#include "ScaleSettings.h"

#include <cmath>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

// Some doubles that matter here more often than chance would give them.
double SomeDouble(FuzzedDataProvider& in) {
    static const double special[] = {0.0,      -0.0,     1.0,       -1.0,  8.0,    40.0,
                                     479.0,    480.0,    1e-300,    1e300, -1e300, 1.7e308,
                                     -1.7e308, INFINITY, -INFINITY, NAN,   5e-324, 2147483.647e3};
    if (in.ConsumeBool())
        return in.PickValueInArray(special);
    return in.ConsumeFloatingPoint<double>();
}

QString EntryText(FuzzedDataProvider& in, const RegionalSettings& settings) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
        return GeneralText(SomeDouble(in), settings);
    case 1:
        return FixedText(SomeDouble(in), in.ConsumeIntegralInRange(0, 3), settings);
    default: {
        const std::string bytes = in.ConsumeRandomLengthString(24);
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    }
}

// Segments that reach the painter lie on the surface give or take the trace's width.
void CheckVisible(QPointF from, QPointF to) {
    const auto visible = VisiblePart(from, to);
    const bool defined = !std::isnan(from.x()) && !std::isnan(from.y()) && !std::isnan(to.x()) &&
                         !std::isnan(to.y());
    if (!visible || !defined)
        return;
    for (const QPointF p : {visible->p1(), visible->p2()}) {
        FUZZ_CHECK(std::isfinite(p.x()) && std::isfinite(p.y()));
        FUZZ_CHECK(p.x() >= -5 && p.x() <= ChartWidth + 5);
        FUZZ_CHECK(p.y() >= -5 && p.y() <= ChartHeight + 5);
    }
}

void Plot(ChartState& chart, double mean, double tmax, double tmin) {
    chart.Advance();
    FUZZ_CHECK(chart.ChartColumn >= 1 && chart.ChartColumn <= ChartWidth);
    const QLineF segment = chart.PlotTo(mean, tmax, tmin);
    CheckVisible(segment.p1(), segment.p2());
}

// As the window applies the scale, then the labels it writes.
void Apply(ScaleState& scale, FuzzedDataProvider& in, const RegionalSettings& settings) {
    ScaleEntries entries;
    entries.TMax = EntryText(in, settings);
    entries.TMin = EntryText(in, settings);
    entries.Period = EntryText(in, settings);
    entries.Unit = static_cast<ScaleUnit>(in.ConsumeIntegralInRange(0, 3));
    scale.ReadEntries(entries, settings);
    scale.ComputeSamplePeriod();
    if (!scale.Check().Valid())
        scale.RestoreLastGood();
    scale.Accept();

    const TScaleSettings& s = scale.ScaleSettings;
    FUZZ_CHECK(s.TMax > s.TMin);
    FUZZ_CHECK(s.SamplePeriod >= 1.0 && FitsTickTimer(s.SamplePeriod));
    FUZZ_CHECK(s.UnitSeconds + s.UnitMinutes + s.UnitHours + s.UnitDays == 1);
    FUZZ_CHECK(s == scale.LastGoodScale);
    FUZZ_CHECK(scale.TickIntervalMs() >= 1000);
    FixedText(s.SamplePeriod, 3, settings);
    for (int k = 0; k <= 8; ++k)
        FixedText(scale.TemperatureMark(k), 2, settings);
    for (int k = 1; k <= 12; ++k)
        FixedText(scale.TimeMark(k), 2, settings);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    RegionalSettings settings = RegionalSettings::Defaults();
    if (in.ConsumeBool())
        settings.DecimalSeparator = u',';
    ScaleState scale;
    ChartState chart;
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:
            Apply(scale, in, settings);
            chart.Restart();
            break;
        case 1: {
            // A tick on the accepted scale with a mean of the board's readings.
            const double mean = in.ConsumeIntegralInRange(-256, 255) * 0.5;
            Plot(chart, mean, scale.ScaleSettings.TMax, scale.ScaleSettings.TMin);
            break;
        }
        case 2:
            Plot(chart, SomeDouble(in), scale.ScaleSettings.TMax, scale.ScaleSettings.TMin);
            break;
        case 3:
            // Any scale at all, even one the rule refuses.
            Plot(chart, SomeDouble(in), SomeDouble(in), SomeDouble(in));
            break;
        case 4: {
            const QPointF from(SomeDouble(in), SomeDouble(in));
            const QPointF to(SomeDouble(in), SomeDouble(in));
            CheckVisible(from, to);
            break;
        }
        default: {
            SamplePeriodOf(SomeDouble(in), static_cast<ScaleUnit>(in.ConsumeIntegral<int>()));
            FitsTickTimer(SomeDouble(in));
            PlotYOf(SomeDouble(in), SomeDouble(in), SomeDouble(in));
        }
        }
    }
    return 0;
}
