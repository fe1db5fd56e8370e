/*
 * Types scale entries into a TForm1, applies them and checks what is accepted, what is refused and
 * what then shows. Each table row is entered after a known good scale has been applied, so a
 * refused row has to land back on that scale in the settings, the edits, the timer and the labels.
 * The fixture holds a fixed clock, a message recorder and the window. Further tests reuse it for
 * the message texts, the running sums and extreme axis labels, and a last one builds its own
 * window with a decimal point. Boxes recorded while setting up are cleared before the step under
 * test.
 */
#include "ChartImage.h"
#include "LinkProbe.h"
#include "RegionalFormats.h"
#include "TestSeams.h"
#include "Unit1.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// The sample period is in seconds whatever the unit, and is the whole period divided by 480: 12
// minutes are 720 s, so 1.5; one hour is 3600 s, so 7.5; one day is 86400 s, so 180.
TScaleSettings scale(double tmax, double tmin, double period, double samplePeriod, ScaleUnit unit) {
    TScaleSettings s{tmax, tmin, period, samplePeriod};
    s.SetUnit(unit);
    return s;
}

// Accepted before each row, so that a refused row shows what it falls back to.
const TScaleSettings earlier = scale(30, 10, 1, 7.5, ScaleUnit::Hours);

// What an application leaves on screen and in the timer.
struct Shown {
    TScaleSettings result;
    // The sample period again, in whole milliseconds: 7.5 s gives 7500.
    int tickMs;
    const char* samplingLabel;
    const char *edit1, *edit2, *edit3;
    // The span is cut into eight steps. From 8 to 40 a step is 32 / 8 = 4, so the first label
    // above the bottom reads 12,00°C.
    const char *x0, *x1, *x8;  // temperature labels: bottom, first step, top
    // The period is cut into twelve steps, shown in the scale's own unit: 480 s give 40,00 and
    // 80,00, while 8 minutes give 0,67 and 1,33.
    const char *t1, *t2, *t12; // time labels
};

// The earlier scale again, after a refusal.
const Shown fallback{earlier,   7500,      "7,500 s", "30,00", "10,00", "1,00",
                     "10,00°C", "12,50°C", "30,00°C", "0,08",  "0,17",  "1,00"};

// One entry as typed, with the boxes it must raise and the state it must leave. A refused entry
// uses the shared fallback, since nothing of it may remain.
struct ScaleCase {
    const char* name;
    const char *tmax, *tmin, *period;
    ScaleUnit unit;
    // Temperatures and period are judged separately, so one entry can raise two boxes: 10 below 20
    // with 5 minutes (300 s) gives Erreur 02, then Erreur 03. Text that is no number gives Erreur
    // 01 alone.
    std::vector<const char*> errors; // captions, in the order shown
    Shown shown;
};

// Read in test names.
void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const ScaleCase scaleCases[] = {
    {"TwelveMinutes", "40,00", "8,00", "12,00", ScaleUnit::Minutes, {},
     {scale(40, 8, 12, 1.5, ScaleUnit::Minutes), 1500, "1,500 s", "40,00", "8,00", "12,00",
      "8,00°C", "12,00°C", "40,00°C", "1,00", "2,00", "12,00"}},
    {"FourHundredEightySeconds", "40", "8", "480", ScaleUnit::Seconds, {},
     {scale(40, 8, 480, 1, ScaleUnit::Seconds), 1000, "1,000 s", "40,00", "8,00", "480,00",
      "8,00°C", "12,00°C", "40,00°C", "40,00", "80,00", "480,00"}},
    {"EightMinutes", "40", "8", "8", ScaleUnit::Minutes, {},
     {scale(40, 8, 8, 1, ScaleUnit::Minutes), 1000, "1,000 s", "40,00", "8,00", "8,00",
      "8,00°C", "12,00°C", "40,00°C", "0,67", "1,33", "8,00"}},
    {"OneHour", "40", "8", "1", ScaleUnit::Hours, {},
     {scale(40, 8, 1, 7.5, ScaleUnit::Hours), 7500, "7,500 s", "40,00", "8,00", "1,00",
      "8,00°C", "12,00°C", "40,00°C", "0,08", "0,17", "1,00"}},
    {"OneDay", "40", "8", "1", ScaleUnit::Days, {},
     {scale(40, 8, 1, 180, ScaleUnit::Days), 180000, "180,000 s", "40,00", "8,00", "1,00",
      "8,00°C", "12,00°C", "40,00°C", "0,08", "0,17", "1,00"}},
    {"NegativeTemperatures", "0", "-20", "480", ScaleUnit::Seconds, {},
     {scale(0, -20, 480, 1, ScaleUnit::Seconds), 1000, "1,000 s", "0,00", "-20,00", "480,00",
      "-20,00°C", "-17,50°C", "0,00°C", "40,00", "80,00", "480,00"}},
    // 1,030,792,151 s / 480 is the longest tick a timer counts in ms.
    {"LongestPeriodTheTimerCounts", "40", "8", "1030792151", ScaleUnit::Seconds, {},
     {scale(40, 8, 1030792151, 1030792151 * (1.0 / 480), ScaleUnit::Seconds), 2147483647,
      "2147483,648 s", "40,00", "8,00", "1030792151,00", "8,00°C", "12,00°C", "40,00°C",
      "85899345,92", "171798691,83", "1030792151,00"}},
    {"TMaxBelowTMin", " -20 ", "0", "480", ScaleUnit::Seconds, {"Erreur 02"}, fallback},
    {"TMaxEqualsTMin", "20", "20,0", "8", ScaleUnit::Minutes, {"Erreur 02"}, fallback},
    {"FourHundredSeventyNineSeconds", "40", "8", "479", ScaleUnit::Seconds, {"Erreur 03"}, fallback},
    {"SevenMinutes", "40", "8", "7", ScaleUnit::Minutes, {"Erreur 03"}, fallback},
    {"ZeroPeriod", "40", "8", "0", ScaleUnit::Days, {"Erreur 03"}, fallback},
    {"NegativePeriod", "40", "8", "-5", ScaleUnit::Hours, {"Erreur 03"}, fallback},
    {"BothErrors", "10", "20", "5", ScaleUnit::Minutes, {"Erreur 02", "Erreur 03"}, fallback},
    {"LetterInTMax", "4O", "8", "8", ScaleUnit::Minutes, {"Erreur 01"}, fallback},
    {"EmptyTMin", "40", "", "8", ScaleUnit::Minutes, {"Erreur 01"}, fallback},
    {"PointUnderFrenchSettings", "40", "8", "8.5", ScaleUnit::Minutes, {"Erreur 01"}, fallback},
    {"PeriodTooLongForTheTimer", "40", "8", "1030792152", ScaleUnit::Seconds, {"Erreur 01"}, fallback},
    {"HugePeriodInDays", "40", "8", "1E300", ScaleUnit::Days, {"Erreur 01"}, fallback},
};
// clang-format on

class ScaleWindowTest : public testing::TestWithParam<ScaleCase> {
protected:
    // Fills the widgets and nothing more; the scale changes when ApplyScale or Button1Click runs
    // afterwards.
    void enter(const char* tmax, const char* tmin, const char* period, ScaleUnit unit) {
        form->Edit1->setText(QString::fromUtf8(tmax));
        form->Edit2->setText(QString::fromUtf8(tmin));
        form->Edit3->setText(QString::fromUtf8(period));
        // The array is indexed by the unit's numeric value, so its order must follow the enum.
        // RadioButton4 therefore comes first, not last.
        QRadioButton* radio[] = {form->RadioButton4, form->RadioButton1, form->RadioButton2,
                                 form->RadioButton3};
        radio[static_cast<int>(unit)]->setChecked(true);
    }

    // Declared before the window, and so destroyed after it: the window never outlives the clock
    // it was given.
    FixedClock clock{QDate(2007, 12, 14), QTime(14, 5, 9)};
    MessageRecorder boxes;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(clock, FrenchSettings);
};

// Runs one row in three stages: apply the earlier scale, enter the row through the button, then
// compare the settings and every widget with the expected state.
TEST_P(ScaleWindowTest, ValidatesAppliesAndShowsTheScale) {
    const ScaleCase& c = GetParam();
    enter("30", "10", "1", ScaleUnit::Hours);
    form->ApplyScale();
    // An ASSERT, because a fallback could not be judged if the earlier scale had not been
    // accepted.
    ASSERT_EQ(form->Scale.LastGoodScale, earlier);
    boxes.Boxes.clear();

    // Any value other than 0 would do: it makes the restart visible, for refused rows as well as
    // accepted ones.
    form->Chart.ChartColumn = 77;
    enter(c.tmax, c.tmin, c.period, c.unit);
    form->Button1Click();

    std::vector<QString> captions;
    for (const auto& box : boxes.Boxes)
        captions.push_back(box.Caption);
    std::vector<QString> expectedCaptions;
    for (const char* e : c.errors)
        expectedCaptions.push_back(QString::fromUtf8(e));
    // Whole lists are compared, so a missing box, an extra one or a changed order fails, and an
    // accepted row must raise none.
    EXPECT_EQ(captions, expectedCaptions);

    const Shown& s = c.shown;
    EXPECT_EQ(form->Scale.ScaleSettings, s.result);
    EXPECT_EQ(form->Scale.LastGoodScale, s.result);
    // The interval drops the fraction that the label rounds: 1030792151 / 480 is about
    // 2147483.6479 s, so the timer holds 2147483647 ms and the label says 2147483,648 s. One
    // second more would need 2147483650 ms, beyond a 32-bit int.
    EXPECT_EQ(form->Timer3->interval(), s.tickMs);
    EXPECT_TRUE(form->Timer3->isActive());
    EXPECT_EQ(form->Chart.ChartColumn, 0) << "every run restarts the chart";

    const auto text = [](const char* s) { return QString::fromUtf8(s); };
    // A label too long for its space shows an ellipsis and keeps its whole text as a tooltip.
    const auto whole = [](const QLabel* label) {
        if (label->toolTip().isEmpty())
            return label->text();
        // EXPECT, since an ASSERT needs a function returning void and this lambda returns text.
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        return label->toolTip();
    };
    EXPECT_EQ(whole(form->Labelsamplingperiod), text(s.samplingLabel));
    EXPECT_EQ(form->Edit1->text(), text(s.edit1));
    EXPECT_EQ(form->Edit2->text(), text(s.edit2));
    EXPECT_EQ(form->Edit3->text(), text(s.edit3));
    QRadioButton* radio[] = {form->RadioButton4, form->RadioButton1, form->RadioButton2,
                             form->RadioButton3};
    // After a refusal this is the Hours button again, whichever unit the row had chosen.
    EXPECT_TRUE(radio[static_cast<int>(s.result.Unit())]->isChecked());
    EXPECT_EQ(whole(form->Labelx[0]), text(s.x0));
    EXPECT_EQ(whole(form->Labelx[1]), text(s.x1));
    EXPECT_EQ(whole(form->Labelx[8]), text(s.x8));
    EXPECT_EQ(form->Labelt[0]->text(), QStringLiteral("0"));
    EXPECT_EQ(whole(form->Labelt[1]), text(s.t1));
    EXPECT_EQ(whole(form->Labelt[2]), text(s.t2));
    EXPECT_EQ(whole(form->Labelt[12]), text(s.t12));
}

// Row names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Entries, ScaleWindowTest, testing::ValuesIn(scaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Gives the same fixture to plain TEST_F tests. They have no parameter, so they must not call
// GetParam.
class ScaleMessagesTest : public ScaleWindowTest {};

TEST_F(ScaleMessagesTest, TextsAreExactAndTheEditsAreRestoredBeforeErreur01) {
    enter("40", "abc", "12", ScaleUnit::Days);
    QString editsWhileShown;
    bool tickTimerStopped = false;
    // Called while the box is up, which is the one moment when the order of restoring and
    // reporting can be observed.
    boxes.WhileOpen = [&] {
        editsWhileShown = form->Edit1->text() + u'|' + form->Edit2->text() + u'|' +
                          form->Edit3->text() + u'|' +
                          (form->RadioButton4->isChecked() ? u'S' : u'?');
        tickTimerStopped = !form->Timer3->isActive();
    };
    // The ticks must be running beforehand, or a timer that had never been started would pass for
    // a stopped one.
    form->Link->RestartTicks(std::chrono::milliseconds(1500));
    form->ApplyScale();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0], (MessageRecorder::Box{false, QStringLiteral("Valeur non valide !"),
                                                    QStringLiteral("Erreur 01")}));
    // The first scale ever accepted is the layout's 720 seconds.
    EXPECT_EQ(editsWhileShown, QStringLiteral("40,00|8,00|720,00|S"));
    EXPECT_TRUE(tickTimerStopped) << "no chart tick runs while a message waits";
    // The restored 720 s give 720 / 480 = 1.5 s. The refused 12 days would have given 2160 s.
    EXPECT_EQ(form->Timer3->interval(), 1500);

    boxes.Boxes.clear();
    // Both rules are broken at once, 10 below 20 and 1 s below 480 s, to get both texts in one
    // run.
    enter("10", "20", "1", ScaleUnit::Seconds);
    form->ApplyScale();
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("T max doit être supérieure à T min !"));
    EXPECT_EQ(boxes.Boxes[1].Text,
              QStringLiteral("La période doit être supérieure à 480 secondes !"));
}

TEST_F(ScaleMessagesTest, ApplyingLeavesTheReadingsOfTheCurrentTickAlone) {
    // Sum and count belong together: here they stand for a mean of 42.5 / 2 = 21.25, which the new
    // scale must not disturb.
    BoardLinkProbe::SetSums(*form->Link, 42.5, 2);
    form->ApplyScale();
    EXPECT_EQ(form->Board.SampleSum, 42.5);
    EXPECT_EQ(form->Board.SampleCount, 2);
}

TEST_F(ScaleMessagesTest, NoScaleCanMakeAnAxisLabelCoverAControl) {
    // childAt passes over hidden widgets, so the window has to be shown first.
    form->show();
    // The temperatures make labels of about a hundred digits. The period stays acceptable:
    // 60,000,000 s / 480 is 125,000 s, which a timer can count in ms.
    enter("1E100", "-1E100", "1000000", ScaleUnit::Minutes);
    form->Button1Click();
    // If this scale were refused, the short labels of the old one would pass the checks below
    // without proving anything.
    ASSERT_TRUE(boxes.Boxes.empty());
    ASSERT_EQ(form->Scale.ScaleSettings.TMax, 1e100);

    std::vector<QLabel*> marks(form->Labelx.begin(), form->Labelx.end());
    marks.insert(marks.end(), form->Labelt.begin(), form->Labelt.end());
    const QWidget* controls[] = {form->GroupBox1,          form->GroupBox3,      form->GroupBox5,
                                 form->GroupBoxThermostat, form->GroupBoxSchema, form->Image1};
    for (const QLabel* mark : marks) {
        SCOPED_TRACE(mark->objectName().toStdString());
        for (const QWidget* control : controls)
            EXPECT_FALSE(mark->geometry().intersects(control->geometry()))
                << "over " << control->objectName().toStdString();
    }
    // Each control still takes the click aimed at it.
    QWidget* aimedAt[] = {form->Edit1, form->Edit2, form->Edit3, form->Button1, form->RadioButton3};
    // The centre is mapped to window coordinates because a control may sit inside a group box. A
    // label lying over it would be found in its place.
    for (QWidget* control : aimedAt)
        EXPECT_EQ(form->childAt(control->mapTo(form.get(), control->rect().center())), control)
            << control->objectName().toStdString();
    EXPECT_EQ(form->Labelx[8]->toolTip(), FixedText(1e100, 2, FrenchSettings()) + "°C")
        << "the whole value is still there to read";
}

TEST(ScaleWindowRegionalTest, TheLayoutDefaultsAreAcceptedUnderAPointSeparator) {
    FixedClock clock{QDate(2007, 12, 14), QTime(14, 5, 9)};
    MessageRecorder boxes;
    TForm1 form(clock, AmericanSettings);
    // Nothing is typed: the texts the layout put in the edits are read as they stand, 12 minutes,
    // hence 720 / 480 = 1.5 s.
    form.ApplyScale();
    // Checked as well as the settings, because a refusal also leaves a valid scale behind.
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_EQ(form.Scale.ScaleSettings, scale(40, 8, 12, 1.5, ScaleUnit::Minutes));
    EXPECT_EQ(form.Edit3->text(), QStringLiteral("12.00"));
    EXPECT_EQ(form.Labelsamplingperiod->text(), QStringLiteral("1.500 s"));
}

} // namespace
