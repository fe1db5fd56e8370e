/*
 * Runs the main window against a simulated board and checks the chart, the port controls and the
 * pending readings together. The first test lets real timers and serial traffic draw the trace.
 * The second holds the polls, plants sums of readings and calls the chart tick by hand, so its
 * pixels are predictable. The last one looks at the window while an error box is up.
 */
#include "ChartImage.h"
#include "EventLoop.h"
#include "LinkProbe.h"
#include "LinkedForm.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// 26 °C is on row 140 of the layout's 8 to 40 °C.
class ChartLinkTest : public LinkedForm {
protected:
    bool isRed(int x, int y) const {
        return form->Image1->Picture().pixelColor(x, y) == QColor(255, 0, 0);
    }
};

TEST_F(ChartLinkTest, TheBoardsReadingsAreTracedOneColumnPerSecondDespiteStrayBytes) {
    // Stray bytes 400 and 800 ms after each poll: between replies, never during one, where
    // nothing could tell them from a reply's first byte.
    QObject::connect(form->Timer1, &Schedule::timeout,
                     [&] { board->SetStrayEvery(std::chrono::milliseconds(400)); });
    open();
    // With the minutes button checked, 8 minutes are 480 s across the chart's 480 steps, hence one
    // column per 1000 ms.
    form->Edit3->setText(QStringLiteral("8"));
    form->RadioButton1->setChecked(true);
    form->Button1->click();
    ASSERT_EQ(form->Timer3->interval(), 1000);

    ASSERT_TRUE(RunEventLoopUntil([&] { return form->Chart.ChartColumn >= 5; }, 9000));
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_EQ(form->Board.LastTemperature, 26.0);
    EXPECT_EQ(form->Chart.PlotY, 140.0);
    int columnsOnTheRow = 0;
    for (int x = 1; x <= form->Chart.ChartColumn; ++x)
        columnsOnTheRow += isRed(x, 140);
    // A tick may miss its reading through timer jitter; most have one.
    EXPECT_GE(columnsOnTheRow, form->Chart.ChartColumn - 2);
    // One degree spans 10 rows, so a false 26.5 °C would draw at row 135, outside the band allowed
    // here.
    for (int x = 0; x < ChartImage::ImageWidth; ++x)
        for (int y = 0; y < ChartImage::ImageHeight; ++y)
            ASSERT_FALSE(isRed(x, y) && (y < 139 || y > 142))
                << "a false reading drew at (" << x << ", " << y << ")";
    const auto sent = board->Sent();
    EXPECT_GE(std::count(sent.begin(), sent.end(), BoardSimulator::kStrayByte), 4);
}

TEST_F(ChartLinkTest, ClosingKeepsTheChartAndTheReadingsAndOpeningRestartsTheSweep) {
    open();
    BoardLinkProbe::HoldPolls(*form->Link);
    // At 10 rows a degree down from 40 °C, 26.0 falls on row 140 and 35.0 on row 50.
    for (double reading : {26.0, 35.0, 26.0}) {
        BoardLinkProbe::SetSums(*form->Link, reading, 1);
        form->Timer3Timer();
    }
    // These two readings stay pending, with no tick to consume them before the port closes.
    BoardLinkProbe::SetSums(*form->Link, 52.0, 2);
    const QImage picture = form->Image1->Picture().copy();

    form->Button8->click();
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_EQ(form->Image1->Picture(), picture);
    EXPECT_EQ(form->Chart.ChartColumn, 3);
    EXPECT_EQ(form->Chart.PlotY, 140.0);
    EXPECT_EQ(form->Board.SampleSum, 52.0);
    EXPECT_EQ(form->Board.SampleCount, 2);

    open();
    EXPECT_EQ(form->Chart.ChartColumn, 0);
    EXPECT_FALSE(isRed(2, 50)) << "the chart is blanked";
    EXPECT_TRUE(form->Timer3->isActive());
    EXPECT_EQ(form->Board.SampleCount, 2) << "the next tick averages them";
}

TEST_F(ChartLinkTest, ScaleErrorsAtOpeningComeWithThePortAlreadyOpen) {
    form->Edit1->setText(QStringLiteral("quarante"));
    bool connectedWhileShown = false;
    // Samples the controls from inside the box, before open() can return.
    boxes.WhileOpen = [&] {
        connectedWhileShown = form->ComPort1->Connected() && form->Button8->isEnabled() &&
                              form->GroupBox1->isEnabled();
    };
    open();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Caption, QStringLiteral("Erreur 01"));
    EXPECT_TRUE(connectedWhileShown);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("40,00"));
    // The scale comes back in seconds: the 12 minutes first shown are 720 s, hence the seconds
    // button.
    EXPECT_EQ(form->Edit3->text(), QStringLiteral("720,00"));
    EXPECT_TRUE(form->RadioButton4->isChecked());
    EXPECT_TRUE(form->Timer3->isActive());
}

} // namespace
