/*
 * Checks the main window without a board: where its controls stand, how its state starts, how
 * regional settings shape its texts and how errors reach the user. Each fixture test builds a
 * fresh form on a fixed clock, with message boxes recorded. Timer handlers are called directly
 * where a tick's effect is wanted, so those results need no waiting. The final test does run the
 * event loop, to show that it survives a handler that throws.
 */
#include "ChartImage.h"
#include "HandlerGuard.h"
#include "PortDiagnosis.h"
#include "TComLed.h"
#include "TComPort.h"
#include "TestSeams.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>

namespace {

class MainWindowTest : public testing::Test {
protected:
    // The form receives a function that yields the settings, not the settings themselves. This one
    // returns its own copy each time, so the region stays fixed for the life of the form.
    std::unique_ptr<TForm1> make(RegionalSettings settings) {
        return std::make_unique<TForm1>(clock, [settings] { return settings; });
    }
    // The clock belongs to the fixture and so outlives the forms that tests keep in local
    // variables. It stands at 14:05:09 on 14 December 2007 unless a test moves it.
    FixedClock clock{QDate(2007, 12, 14), QTime(14, 5, 9)};
    MessageRecorder boxes;
};

// One row per named control. The table is checked both ways: each row must be found in the window,
// and the window may hold no more named controls than there are rows.
struct Expected {
    // The Qt object name, by which the control is looked up at any depth, so names must be unique
    // across the window.
    const char* Name;
    // Compared with the exact class name, so a subclass would not pass for its base.
    const char* Class;
    const char* Parent;           // "Form1" for the client area
    int Left, Top, Width, Height; // -1: sized to the text
    // Null where the text is not compared, either because the control has none or because another
    // check covers it, as for Label6.
    const char* Text;
    // Whether the control itself was left enabled. Edit1 says true although its parent GroupBox1
    // is disabled, which makes it unusable until the group is enabled.
    bool Enabled;
};

// The main window as laid out, under French settings.
const Expected Layout[] = {
    {"GroupBox1", "QGroupBox", "Form1", 560, 96, 89, 257, "Echelle", false},
    {"Label1", "QLabel", "GroupBox1", 24, 16, -1, -1, "T max (°C)", true},
    {"Edit1", "QLineEdit", "GroupBox1", 16, 32, 57, 21, "40,00", true},
    {"Label2", "QLabel", "GroupBox1", 24, 56, -1, -1, "T min (°C)", true},
    {"Edit2", "QLineEdit", "GroupBox1", 16, 72, 57, 21, "8,00", true},
    {"Label3", "QLabel", "GroupBox1", 24, 104, -1, -1, "Période", true},
    {"Edit3", "QLineEdit", "GroupBox1", 16, 120, 57, 21, "12,00", true},
    {"RadioButton4", "QRadioButton", "GroupBox1", 8, 144, 73, 17, "secondes", true},
    {"RadioButton1", "QRadioButton", "GroupBox1", 8, 160, 73, 17, "minutes", true},
    {"RadioButton2", "QRadioButton", "GroupBox1", 8, 176, 65, 17, "heure(s)", true},
    {"RadioButton3", "QRadioButton", "GroupBox1", 8, 192, 65, 17, "jour(s)", true},
    {"Button1", "QPushButton", "GroupBox1", 8, 216, 73, 33, "Valider", true},
    {"GroupBox4", "QGroupBox", "Form1", 560, 8, 185, 81, "Température / Témoin de réception ",
     true},
    {"Label6temp", "QLabel", "GroupBox4", 8, 24, -1, -1, "20,0 °C", true},
    {"GroupBox6", "QGroupBox", "Form1", 168, 8, 257, 81, "Port RS232C", true},
    {"Button6", "QPushButton", "GroupBox6", 8, 16, 73, 57, "Configurer", true},
    {"Button7", "QPushButton", "GroupBox6", 88, 16, 105, 25, "Ouvrir Port COM", true},
    {"Button8", "QPushButton", "GroupBox6", 88, 48, 105, 25, "Fermer Port COM ", false},
    {"ComLed1", "TComLed", "GroupBox6", 224, 8, 25, 25, nullptr, true},
    {"ComLed2", "TComLed", "GroupBox6", 224, 32, 25, 25, nullptr, true},
    {"ComLed3", "TComLed", "GroupBox6", 224, 56, 25, 25, nullptr, true},
    {"Label7", "QLabel", "GroupBox6", 200, 12, -1, -1, "Conn", true},
    {"Label4", "QLabel", "GroupBox6", 200, 36, -1, -1, "TX", true},
    {"Label5", "QLabel", "GroupBox6", 200, 60, -1, -1, "RX", true},
    {"GroupBox5", "QGroupBox", "Form1", 560, 360, 89, 57, "Echantillonnage", true},
    {"Labelsamplingperiod", "QLabel", "GroupBox5", 16, 24, -1, -1, "1,500 s", true},
    {"GroupBox2", "QGroupBox", "Form1", 432, 8, 121, 81, "Date / Heure", true},
    {"Label7date", "QLabel", "GroupBox2", 8, 24, -1, -1, "date", true},
    {"Label7time", "QLabel", "GroupBox2", 8, 48, -1, -1, "heure", true},
    {"GroupBox3", "QGroupBox", "Form1", 656, 360, 89, 57, "Fichier", true},
    {"ButtonSauvegarde", "QPushButton", "GroupBox3", 8, 16, 73, 33, "Enregistrer", false},
    {"GroupBoxThermostat", "QGroupBox", "Form1", 656, 96, 89, 257, "Thermostat", false},
    {"GroupBoxTH", "QGroupBox", "GroupBoxThermostat", 8, 16, 73, 113, "TH (°C)", true},
    {"EditTH", "QLineEdit", "GroupBoxTH", 8, 24, 57, 21, "", true},
    {"ButtonWriteTH", "QPushButton", "GroupBoxTH", 8, 48, 57, 25, "Ecriture", true},
    {"ButtonReadTH", "QPushButton", "GroupBoxTH", 8, 80, 57, 25, "Lecture", true},
    {"GroupBoxTL", "QGroupBox", "GroupBoxThermostat", 8, 136, 73, 113, "TL (°C)", true},
    {"EditTL", "QLineEdit", "GroupBoxTL", 8, 24, 57, 21, "", true},
    {"ButtonWriteTL", "QPushButton", "GroupBoxTL", 8, 48, 57, 25, "Ecriture", true},
    {"ButtonReadTL", "QPushButton", "GroupBoxTL", 8, 80, 57, 25, "Lecture", true},
    {"GroupBoxSchema", "QGroupBox", "Form1", 72, 8, 89, 81, "Schémas", true},
    {"ButtonSchema1", "QPushButton", "GroupBoxSchema", 8, 16, 73, 25, "Schéma 1", true},
    {"ButtonSchema2", "QPushButton", "GroupBoxSchema", 8, 48, 73, 25, "Schéma 2", true},
    {"Image1", "ChartImage", "Form1", 72, 96, 481, 321, nullptr, true},
    {"Labelx0", "QLabel", "Form1", 16, 408, -1, -1, "8,00°C", true},
    {"Labelx1", "QLabel", "Form1", 16, 368, -1, -1, "12,00°C", true},
    {"Labelx2", "QLabel", "Form1", 16, 328, -1, -1, "16,00°C", true},
    {"Labelx3", "QLabel", "Form1", 16, 288, -1, -1, "20,00°C", true},
    {"Labelx4", "QLabel", "Form1", 16, 248, -1, -1, "24,00°C", true},
    {"Labelx5", "QLabel", "Form1", 16, 208, -1, -1, "28,00°C", true},
    {"Labelx6", "QLabel", "Form1", 16, 168, -1, -1, "32,00°C", true},
    {"Labelx7", "QLabel", "Form1", 16, 128, -1, -1, "36,00°C", true},
    {"Labelx8", "QLabel", "Form1", 16, 88, -1, -1, "40,00°C", true},
    {"Labelt0", "QLabel", "Form1", 64, 424, -1, -1, "0", true},
    {"Labelt1", "QLabel", "Form1", 96, 424, -1, -1, "5,00", true},
    {"Labelt2", "QLabel", "Form1", 136, 424, -1, -1, "10,00", true},
    {"Labelt3", "QLabel", "Form1", 176, 424, -1, -1, "15,00", true},
    {"Labelt4", "QLabel", "Form1", 216, 424, -1, -1, "20,00", true},
    {"Labelt5", "QLabel", "Form1", 256, 424, -1, -1, "25,00", true},
    {"Labelt6", "QLabel", "Form1", 296, 424, -1, -1, "30,00", true},
    {"Labelt7", "QLabel", "Form1", 336, 424, -1, -1, "35,00", true},
    {"Labelt8", "QLabel", "Form1", 376, 424, -1, -1, "40,00", true},
    {"Labelt9", "QLabel", "Form1", 416, 424, -1, -1, "45,00", true},
    {"Labelt10", "QLabel", "Form1", 456, 424, -1, -1, "50,00", true},
    {"Labelt11", "QLabel", "Form1", 496, 424, -1, -1, "55,00", true},
    {"Labelt12", "QLabel", "Form1", 536, 424, -1, -1, "60,00", true},
    {"Label6", "QLabel", "Form1", 80, 440, 266, 16, nullptr, true},
};

// Qt has no common text property on QWidget, so the kinds used in the layout are tried in turn.
// QAbstractButton covers both push buttons and radio buttons; any other widget gives a null
// string.
QString textOf(const QWidget* w) {
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    return {};
}

TEST_F(MainWindowTest, ControlsStandAsLaidOut) {
    auto form = make(FrenchSettings());
    for (const Expected& e : Layout) {
        SCOPED_TRACE(e.Name);
        auto* w = form->findChild<QWidget*>(QString::fromUtf8(e.Name));
        // Stops the test here, since the checks that follow dereference the pointer.
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), e.Class);
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromUtf8(e.Parent));
        // Positions are relative to the parent, so Edit1 at 16, 32 is measured from the corner of
        // GroupBox1, not of the window.
        EXPECT_EQ(w->pos(), QPoint(e.Left, e.Top));
        // A width of -1 marks a label sized to its text. Its exact size depends on the installed
        // font, so it is merely required to be no narrower than its size hint.
        if (e.Width >= 0) {
            EXPECT_EQ(w->size(), QSize(e.Width, e.Height));
        } else {
            EXPECT_GE(w->width(), w->sizeHint().width()) << "the text is cut";
        }
        if (e.Text) {
            EXPECT_EQ(textOf(w), QString::fromUtf8(e.Text));
        }
        // Its own state; a control inside a disabled group is unusable all the same.
        EXPECT_EQ(!w->testAttribute(Qt::WA_ForceDisabled), e.Enabled);
    }
    // Nothing else was added to the window.
    QStringList named;
    // Unnamed widgets and those Qt names itself with a qt_ prefix are left out. As every row was
    // found above, an equal count means that no other named control exists.
    for (const QWidget* w : form->findChildren<QWidget*>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_")))
            named << w->objectName();
    EXPECT_EQ(named.size(), qsizetype(std::size(Layout))) << named.join(u' ').toStdString();
    // The layout row for Label6 gives a fixed width of 266 and no text, so this makes sure there
    // is some and that it is not cut.
    EXPECT_FALSE(form->Label6->text().isEmpty());
    EXPECT_LE(form->Label6->fontMetrics().horizontalAdvance(form->Label6->text()),
              form->Label6->width());
}

TEST_F(MainWindowTest, FrameTimersAndInitialState) {
    auto form = make(FrenchSettings());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Korvanel 1.0.4"));
    // The window can be minimised but not maximised, in keeping with controls placed at fixed
    // positions.
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form->palette().color(QPalette::Window),
              form->palette().color(QPalette::ToolTipBase));
    EXPECT_EQ(form->font().pixelSize(), 11);

    EXPECT_TRUE(form->RadioButton1->isChecked());
    EXPECT_FALSE(form->RadioButton4->isChecked() || form->RadioButton2->isChecked() ||
                 form->RadioButton3->isChecked());
    // Timer1 runs from the start because it also refreshes the clock with the port closed. Timer3
    // moves the chart and waits for the port to open; its 1500 ms are 720 s over 480 columns.
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 1000);
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_EQ(form->Timer3->interval(), 1500);

    const QImage& picture = form->Image1->Picture();
    // One pixel more than 480 by 320, so that both ends of each axis have a pixel of their own.
    EXPECT_EQ(picture.size(), QSize(481, 321));

    // Height is in pixels and covers the whole character cell, ascent and descent together,
    // whereas a font's pixel size measures the em alone.
    struct Styled {
        QLabel* Label;
        int Height;
        bool Bold, Italic;
        QColor Color;
    };
    const Styled styles[] = {
        {form->Label6temp, 32, true, false, QColor(0, 0, 255)},
        {form->Label7date, 16, true, false, form->palette().color(QPalette::WindowText)},
        {form->Label7time, 16, true, false, QColor(255, 0, 0)},
        {form->Label6, 13, true, true, QColor(128, 0, 128)},
    };
    for (const Styled& s : styles) {
        SCOPED_TRACE(s.Label->objectName().toStdString());
        // The height is the character cell: the largest font whose cell fits it.
        QFont font = s.Label->font();
        // The two checks pin the size from both sides: the cell at the current size fits, and one
        // pixel larger no longer does. This holds whatever font is installed, so no pixel size is
        // written into the table.
        EXPECT_LE(QFontMetrics(font).height(), s.Height);
        font.setPixelSize(font.pixelSize() + 1);
        EXPECT_GT(QFontMetrics(font).height(), s.Height);
        EXPECT_LT(s.Label->font().pixelSize(), s.Height) << "an em that tall overflows the cell";
        EXPECT_EQ(s.Label->font().bold(), s.Bold);
        EXPECT_EQ(s.Label->font().italic(), s.Italic);
        EXPECT_EQ(s.Label->palette().color(QPalette::WindowText), s.Color);
    }

    // The shared state starts at its documented values.
    EXPECT_EQ(form->Board.LastTemperature, 20.0);
    EXPECT_EQ(form->Board.ReceptionMark, QStringLiteral(" "));
    EXPECT_EQ(form->Board.ThresholdTH, 15.0);
    EXPECT_EQ(form->Board.ThresholdTL, 10.0);
    EXPECT_EQ(form->Board.RequestFrame, (TRequestFrame{0, 0, 0}));
    // One sum covers the five wait flags; it stands for all of them being clear as long as none is
    // negative.
    EXPECT_EQ(form->Board.WaitTemperature + form->Board.WaitReadTH + form->Board.WaitReadTL +
                  form->Board.WaitWriteTH + form->Board.WaitWriteTL,
              0);
    EXPECT_EQ(form->Board.SampleSum, 0.0);
    EXPECT_EQ(form->Board.SampleCount, 0);
    EXPECT_EQ(form->Board.TempBits, TTempBits{});
    EXPECT_EQ(form->Scale.ScaleSettings, TScaleSettings{});
    EXPECT_EQ(form->Scale.LastGoodScale, TScaleSettings{});
    // The state holds the period in seconds, 720 with a unit of one second, while the window shows
    // the same span as 12,00 with minutes selected.
    EXPECT_EQ(form->Scale.ScaleSettings.Period, 720.0);
    EXPECT_EQ(form->Scale.ScaleSettings.UnitSeconds, 1);
    EXPECT_EQ(form->Chart.ChartColumn, 0);
    EXPECT_EQ(form->Chart.MeanTemperature, 20.0);
    EXPECT_FALSE(form->Log.Recording);
    EXPECT_FALSE(form->Log.LogHandle.Valid());
    EXPECT_TRUE(form->Log.NowTimeText.isEmpty() && form->Log.LastLoggedTime.isEmpty());
    EXPECT_FALSE(form->ComPort1->Connected());
    // The default port name. Tests that connect replace it with a device path before pressing the
    // open button.
    EXPECT_EQ(form->ComPort1->Port, QStringLiteral("COM1"));
}

// Built with American settings from the start, so the layout's own numbers must be formatted when
// the form is made and not kept as fixed text. The zero under the time axis has no decimals in
// either region.
TEST_F(MainWindowTest, NumbersOfTheLayoutFollowTheRegionalSeparator) {
    auto form = make(AmericanSettings());
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("40.00"));
    EXPECT_EQ(form->Edit2->text(), QStringLiteral("8.00"));
    EXPECT_EQ(form->Edit3->text(), QStringLiteral("12.00"));
    EXPECT_EQ(form->Labelsamplingperiod->text(), QStringLiteral("1.500 s"));
    EXPECT_EQ(form->Labelx[8]->text(), QStringLiteral("40.00°C"));
    EXPECT_EQ(form->Labelt[12]->text(), QStringLiteral("60.00"));
    EXPECT_EQ(form->Labelt[0]->text(), QStringLiteral("0"));
    EXPECT_EQ(form->Label6temp->text(), QStringLiteral("20.0 °C"));
}

TEST_F(MainWindowTest, FirstTickShowsReadingClockAndDateWithThePortClosed) {
    auto form = make(FrenchSettings());
    form->Timer1Timer();
    // The text made at construction lacks the two trailing spaces, so a match shows that the tick
    // rewrote the label.
    EXPECT_EQ(form->Label6temp->text(), QStringLiteral("20,0 °C  "));
    EXPECT_EQ(form->Label7time->text(), QStringLiteral("14:05:09"));
    EXPECT_EQ(form->Label7date->text(), QStringLiteral("14/12/2007"));
    EXPECT_EQ(form->Board.WaitTemperature, 0) << "nothing is sent while the port is closed";
}

TEST_F(MainWindowTest, ANewRegionalSettingShowsInTextsMadeAfterIt) {
    RegionalSettings current = FrenchSettings();
    // The function captures the variable by reference, so assigning to it later changes what the
    // form reads. The variable is declared first and therefore outlives the form.
    TForm1 form(clock, [&current] { return current; });
    form.Timer1Timer();
    EXPECT_EQ(form.Label6temp->text(), QStringLiteral("20,0 °C  "));

    current = AmericanSettings();
    QEvent change(QEvent::LocaleChange);
    // sendEvent delivers at once and does not take ownership, which is why the event may live on
    // the stack.
    QCoreApplication::sendEvent(&form, &change);
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("40,00")) << "texts already made stay";
    // The new settings take effect as labels are rewritten: the same 20.0 now has a point, and
    // 14:05:09 turns into a 12-hour time.
    form.Timer1Timer();
    EXPECT_EQ(form.Label6temp->text(), QStringLiteral("20.0 °C  "));
    EXPECT_EQ(form.Label7time->text(), QStringLiteral("2:05:09 PM"));
    EXPECT_EQ(form.Label7date->text(), QStringLiteral("12/14/07"));
}

// The names expected here repeat the captions of the labels or group boxes beside the controls,
// because an edit box or a lamp has no caption of its own for a screen reader to announce.
TEST_F(MainWindowTest, EditBoxesLampsAndTheChartHaveSpokenNames) {
    auto form = make(FrenchSettings());
    const std::pair<QWidget*, const char*> names[] = {
        {form->Edit1, "T max (°C)"}, {form->Edit2, "T min (°C)"}, {form->Edit3, "Période"},
        {form->EditTH, "TH (°C)"},   {form->EditTL, "TL (°C)"},   {form->ComLed1, "Conn"},
        {form->ComLed2, "TX"},       {form->ComLed3, "RX"},
    };
    for (const auto& [widget, name] : names)
        EXPECT_EQ(widget->accessibleName(), QString::fromUtf8(name)) << name;
    EXPECT_FALSE(form->Image1->accessibleName().isEmpty());
}

TEST_F(MainWindowTest, DiagramWindowsAreHiddenAndSizedToTheirPictures) {
    auto form = make(FrenchSettings());
    // Building these windows must not show them. Their titles and sizes are checked without
    // opening them, so nothing appears on screen.
    TForm2shema1 one;
    TForm3schema2 two;
    EXPECT_FALSE(one.isVisible());
    EXPECT_FALSE(two.isVisible());
    EXPECT_EQ(one.windowTitle(), QStringLiteral("Schéma électrique 1 (sans afficheur LCD)"));
    EXPECT_EQ(two.windowTitle(), QStringLiteral("Schéma électrique 2 (avec afficheur LCD)"));
    EXPECT_EQ(one.size(), QSize(928, 524));
    EXPECT_EQ(two.size(), QSize(927, 595));
}

// The last character's code decides, not whether it is punctuation. A closing bracket (0x29) and a
// comma (0x2C) come before the full stop (0x2E) and get nothing, while a slash (0x2F) and letters
// come after it and do.
TEST(StandardErrorText, AddsAFullStopOnlyAfterCharactersAboveIt) {
    const struct {
        const char* In;
        const char* Out;
    } rows[] = {
        {"boom", "boom."},
        {"Unable to open com port (win error code: 2)",
         "Unable to open com port (win error code: 2)"},
        {"already.", "already."},
        {"comma,", "comma,"},
        {"slash/", "slash/."},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(StandardErrorText(QString::fromUtf8(r.In)), QString::fromUtf8(r.Out)) << r.In;
}

TEST_F(MainWindowTest, AnErrorEscapingAHandlerIsShownAndTheLoopGoesOn) {
    auto form = make(FrenchSettings());
    // The path does not exist, so opening fails with ENOENT, whose value 2 is the code that
    // appears in the message.
    form->ComPort1->Port = QStringLiteral("/nonexistent/korvanel-tty");
    form->Button7->click();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    // The documented line, then what the system shows about the missing port.
    EXPECT_EQ(boxes.Boxes[0], (MessageRecorder::Box{
                                  true,
                                  QStringLiteral("Unable to open com port (win error code: 2)\n") +
                                      OpeningFailureHint(form->ComPort1->Port, ENOENT),
                                  QCoreApplication::applicationName()}));
    // After the failure the buttons must be as they were before the click, so that the user can
    // try again.
    EXPECT_TRUE(form->Button7->isEnabled());
    EXPECT_FALSE(form->Button8->isEnabled());
    EXPECT_FALSE(form->ComPort1->Connected());
    EXPECT_FALSE(form->ComLed1->Lit());

    // A handler run from the event loop that throws; the loop still runs after it.
    bool later = false;
    // RunGuarded has to stop the exception inside the callback, because Qt does not support
    // exceptions passing through its event loop.
    QTimer::singleShot(0, [] { RunGuarded([] { throw std::runtime_error("boom"); }); });
    // Due after the throwing handler and before the exit at 50 ms, so the flag is set only if the
    // loop kept running. The variable outlives the timer, as exec returns before the test ends.
    QTimer::singleShot(10, [&later] { later = true; });
    QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    // The text gains its full stop because "m" comes after it in character order.
    EXPECT_EQ(boxes.Boxes[1].Text, QStringLiteral("boom."));
    EXPECT_TRUE(boxes.Boxes[1].Standard);
    EXPECT_TRUE(later);
}

} // namespace
