// The chart's handlers: scale settings and the sweeping strip chart.
#include "Captions.h"
#include "ChartImage.h"
#include "Clock.h"
#include "ErrorBoxes.h"
#include "ErrorCaptions.h"
#include "LogError.h"
#include "MessageSink.h"
#include "RegionalFormats.h"
#include "Unit1.h"

#include <QLineEdit>
#include <QRadioButton>

void TForm1::Button1Click() {
    ApplyScale();
}

ScaleEntries TForm1::scaleEntries() const {
    ScaleEntries entries{Edit1->text(), Edit2->text(), Edit3->text()};
    if (RadioButton4->isChecked())
        entries.Unit = ScaleUnit::Seconds;
    else if (RadioButton1->isChecked())
        entries.Unit = ScaleUnit::Minutes;
    else if (RadioButton2->isChecked())
        entries.Unit = ScaleUnit::Hours;
    else if (RadioButton3->isChecked())
        entries.Unit = ScaleUnit::Days;
    return entries;
}

void TForm1::showScaleEntries() {
    const TScaleSettings& s = Scale.ScaleSettings;
    Edit1->setText(FixedText(s.TMax, 2, Regional));
    Edit2->setText(FixedText(s.TMin, 2, Regional));
    Edit3->setText(FixedText(s.Period, 2, Regional));
    // Checking one radio button unchecks the others.
    RadioButton4->setChecked(s.UnitSeconds);
    RadioButton1->setChecked(s.UnitMinutes);
    RadioButton2->setChecked(s.UnitHours);
    RadioButton3->setChecked(s.UnitDays);
}

void TForm1::ApplyScale() {
    // No tick ends while a box waits for the user: the rhythm starts again with the chart.
    Link->SuspendTicks();
    if (!Scale.ReadEntries(scaleEntries(), Regional)) {
        showScaleEntries();
        ShowError(QStringLiteral("Valeur non valide !"), ErrorCaption(ErrorBox::ScaleEntry));
    }
    Scale.ComputeSamplePeriod();
    if (const ScaleCheck check = Scale.Check(); !check.Valid()) {
        if (!check.TMaxAboveTMin)
            ShowError(QStringLiteral("T max doit être supérieure à T min !"),
                      ErrorCaption(ErrorBox::ScaleOrder));
        if (!check.PeriodLongEnough)
            ShowError(QStringLiteral("La période doit être supérieure à 480 secondes !"),
                      ErrorCaption(ErrorBox::ScalePeriod));
        Scale.RestoreLastGood();
    }
    Scale.Accept();
    SetCaption(Labelsamplingperiod,
               FixedText(Scale.ScaleSettings.SamplePeriod, 3, Regional) + QStringLiteral(" s"));
    showScaleEntries();
    // The temperature marks end at the chart's left edge; a time mark, at the next one.
    for (int k = 0; k < static_cast<int>(Labelx.size()); ++k)
        SetCaption(Labelx[k],
                   FixedText(Scale.TemperatureMark(k), 2, Regional) + QStringLiteral("°C"),
                   Image1->x() - Labelx[k]->x() - 2);
    const int timeMarkSpace = Labelt[2]->x() - Labelt[1]->x() - 2;
    // Labelt0 keeps its "0".
    for (int k = 1; k < static_cast<int>(Labelt.size()); ++k)
        SetCaption(Labelt[k], FixedText(Scale.TimeMark(k), 2, Regional), timeMarkSpace);
    RestartChart();
    Link->RestartTicks(std::chrono::milliseconds(Scale.TickIntervalMs()));
}

void TForm1::DrawChartGrid(ChartArea area) {
    Image1->DrawChartGrid(area);
}

void TForm1::RestartChart() {
    DrawChartGrid(ChartArea::WholeChart);
    Chart.Restart();
}

void TForm1::Timer3Timer() {
    // The end of the tick, then the chart and the log as its followers.
    Link->TickStep();
}

void TForm1::ChartTick(const TickEnd& tick) {
    if (const auto blank = Chart.Advance())
        DrawChartGrid(*blank);
    // A tick without readings draws nothing and leaves a gap in the trace.
    Chart.EndTick(tick.Mean);
    if (tick.Mean)
        Image1->DrawTrace(
            Chart.PlotTo(*tick.Mean, Scale.ScaleSettings.TMax, Scale.ScaleSettings.TMin));
    // The box opens once the tick is over, so later ticks go on while it waits for the user.
    if (const TickLogged logged = TickLogger.Follow(tick, Regional); logged.Step.FirstFailure)
        ShowError(LogErrorText(*logged.Step.Error), LogErrorCaption(*logged.Step.Error));
}
