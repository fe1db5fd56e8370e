#include "ChartImage.h"
#include "ChartState.h"
#include "ScaleSettings.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);

// The chart as the window drives it, without the window.
class ChartFixture : public testing::Test {
protected:
    void SetUp() override { restart(); }

    void restart() {
        image.DrawChartGrid(ChartArea::WholeChart);
        chart.Restart();
    }
    // One tick with the given readings (none: an empty tick).
    void tick(std::vector<double> readings = {}) {
        if (const auto blank = chart.Advance())
            image.DrawChartGrid(*blank);
        std::optional<double> mean;
        if (!readings.empty()) {
            double sum = 0;
            for (double r : readings)
                sum += r;
            mean = sum / static_cast<double>(readings.size());
        }
        chart.EndTick(mean);
        if (mean)
            image.DrawTrace(chart.PlotTo(*mean, tmax, tmin));
    }
    void ticks(int n, double reading) {
        for (int i = 0; i < n; ++i)
            tick({reading});
    }
    bool isRed(int x, int y) const { return image.Picture().pixelColor(x, y) == red; }
    // Red pixels of column x.
    std::vector<int> redRows(int x) const {
        std::vector<int> rows;
        for (int y = 0; y < ChartImage::ImageHeight; ++y)
            if (isRed(x, y))
                rows.push_back(y);
        return rows;
    }
    bool columnHasRed(int x) const { return !redRows(x).empty(); }

    // 26 °C on row 140 and 35 °C on row 50, clear of the grid lines drawn over the trace.
    double tmax = 40, tmin = 8;
    ChartImage image;
    ChartState chart;
};

TEST(PlotYOfTest, MapsTheScaleOntoTheRowsWithoutClamping) {
    struct Case {
        double mean, tmax, tmin, y;
    } cases[] = {
        {40, 40, 8, 0},    {24, 40, 8, 160}, {20, 40, 8, 200},   {8, 40, 8, 320},
        {20, 40, 30, 640}, {44, 40, 8, -40}, {-20, 0, -20, 320},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(PlotYOf(c.mean, c.tmax, c.tmin), c.y)
            << c.mean << " on " << c.tmin << ".." << c.tmax;
    // A product that overflows a double still gives the line's true height.
    EXPECT_NEAR(PlotYOf(20, 1e308, -1e308), 160, 1e-6);
    EXPECT_TRUE(std::isinf(PlotYOf(20, 1e-320, 0)));
}

TEST(VisiblePartTest, ClipsInFloatingPointWhateverTheCoordinates) {
    const auto first = VisiblePart({-100, 160}, {1, 160});
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->x2(), 1);
    EXPECT_GT(first->x1(), -10) << "the part far off the left edge is cut away";

    EXPECT_FALSE(VisiblePart({10, -1e9}, {11, -2e9})) << "wholly above the surface";

    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [from, to] : {std::pair{QPointF(5, 100), QPointF(6, -inf)},
                                   std::pair{QPointF(5, -1e308), QPointF(6, 1e308)},
                                   std::pair{QPointF(5, inf), QPointF(6, -inf)}}) {
        const auto part = VisiblePart(from, to);
        ASSERT_TRUE(part) << from.y() << " -> " << to.y();
        for (double v : {part->x1(), part->y1(), part->x2(), part->y2()}) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_GE(v, -5);
            EXPECT_LE(v, 485);
        }
    }
    EXPECT_NEAR(VisiblePart({5, 100}, {6, -inf})->x1(), 5, 1e-6) << "it starts at the pen";
}

TEST_F(ChartFixture, GridIsDottedBlueOnWhiteWithTheLastLinesInTheExtraColumnAndRow) {
    EXPECT_EQ(image.Picture().size(), QSize(481, 321));
    EXPECT_EQ(image.Picture().pixelColor(0, 0), blue);
    EXPECT_EQ(image.Picture().pixelColor(480, 0), blue);
    EXPECT_EQ(image.Picture().pixelColor(0, 320), blue);
    EXPECT_EQ(image.Picture().pixelColor(20, 20), Qt::white);
    int blueOnRow40 = 0;
    for (int x = 0; x <= 480; ++x)
        blueOnRow40 += image.Picture().pixelColor(x, 40) == blue;
    EXPECT_GT(blueOnRow40, 100);
    EXPECT_LT(blueOnRow40, 400) << "the grid is dotted, not solid";
}

TEST_F(ChartFixture, TheMeanOfEachTickIsDrawnInItsColumnAtItsRow) {
    tick({24});
    tick({36, 36, 36});
    tick({20, 28}); // mean 24
    EXPECT_EQ(chart.ChartColumn, 3);
    EXPECT_TRUE(isRed(1, 160));
    EXPECT_TRUE(isRed(2, 40));
    EXPECT_TRUE(isRed(3, 160));
    EXPECT_EQ(chart.PlotY, 160);
    EXPECT_EQ(chart.MeanTemperature, 20.0) << "set back at the end of the tick";
    EXPECT_FALSE(columnHasRed(4));
    // The first line comes from off the left edge at mid-height, almost all out of view.
    EXPECT_TRUE(isRed(0, 160));
}

TEST_F(ChartFixture, RowsAreTruncatedTowardZero) {
    tmax = 40;
    tmin = 8;
    tick({40 + 0.7 * 32 / 320});   // y = -0.7
    tick({40 - 319.9 * 32 / 320}); // y = 319.9
    EXPECT_NEAR(chart.PlotY, 319.9, 1e-9);
    EXPECT_TRUE(isRed(1, 0));
    EXPECT_TRUE(isRed(2, 319));
    tick({8}); // TMin: the bottom grid line in the extra row
    EXPECT_TRUE(isRed(3, 320));
}

TEST_F(ChartFixture, TheRightHalfIsBlankedAtColumn240AndTheLeftHalfAtTheWrap) {
    ticks(480, 26); // a full sweep on row 140
    EXPECT_EQ(chart.ChartColumn, 480);
    EXPECT_TRUE(isRed(100, 140));
    EXPECT_TRUE(isRed(300, 140));

    tick({35}); // the wrap: the left half goes, the previous sweep's right half stays
    EXPECT_EQ(chart.ChartColumn, 1);
    EXPECT_FALSE(columnHasRed(100));
    int gridDots = 0;
    for (int y = 0; y < 320; ++y)
        gridDots += image.Picture().pixelColor(40, y) == blue;
    EXPECT_GT(gridDots, 50) << "the grid is drawn again on the blanked half";
    EXPECT_TRUE(isRed(300, 140));
    EXPECT_TRUE(isRed(479, 140));
    // The pen starts at the left edge at the height of the last point.
    EXPECT_TRUE(isRed(0, 140));
    EXPECT_TRUE(isRed(1, 50));

    ticks(238, 35); // up to column 239
    EXPECT_TRUE(isRed(300, 140));
    tick({26}); // column 240: the right half goes
    EXPECT_EQ(chart.ChartColumn, 240);
    EXPECT_FALSE(columnHasRed(300));
    EXPECT_FALSE(columnHasRed(479));
    // The segment joins the last point, on the left of the blanked half, to the new one.
    EXPECT_TRUE(isRed(239, 50));
    EXPECT_TRUE(isRed(240, 140));
    EXPECT_TRUE(isRed(200, 50)) << "the left half keeps the new sweep";
}

TEST_F(ChartFixture, TheExtraRowIsNeverBlanked) {
    ticks(480, 8);  // the whole sweep on the bottom line, row 320
    ticks(240, 26); // past the wrap and the middle: both halves blanked
    int redLeft = 0, redRight = 0;
    for (int x = 0; x < 480; ++x)
        (x < 240 ? redLeft : redRight) += isRed(x, 320);
    // The dotted grid line is drawn again over it, between its dots the trace stays.
    EXPECT_GT(redLeft, 50);
    EXPECT_GT(redRight, 50);
    EXPECT_FALSE(isRed(300, 319));
}

TEST_F(ChartFixture, ASilentStretchIsAGapAndALoneReadingAfterItIsADot) {
    ticks(10, 26);
    const QImage before = image.Picture().copy();
    tick(); // no reading
    tick(); // no reading
    EXPECT_EQ(chart.ChartColumn, 12);
    EXPECT_EQ(chart.PlotY, 140) << "the last plotted point stays";
    EXPECT_EQ(image.Picture(), before) << "nothing is invented for an empty tick";

    tick({35});
    EXPECT_EQ(chart.ChartColumn, 13);
    EXPECT_FALSE(columnHasRed(11)) << "nothing bridges the silence";
    EXPECT_EQ(redRows(12), (std::vector<int>{49, 50})) << "the dot is two pixels wide";
    EXPECT_EQ(redRows(13), (std::vector<int>{49, 50})) << "the lone reading shows as a dot";

    tick({35});
    EXPECT_TRUE(isRed(14, 50)) << "the next reading joins the new piece of trace";
}

TEST_F(ChartFixture, ARestartDrawsFromOffTheSurfaceOnlyWhenItsFirstTickHasAReading) {
    tick({26});
    EXPECT_TRUE(isRed(0, 140)) << "the line from the waiting pen";
    EXPECT_TRUE(isRed(1, 140));

    restart();
    tick();
    tick();
    tick({26});
    EXPECT_EQ(redRows(0), std::vector<int>{});
    EXPECT_EQ(redRows(1), std::vector<int>{});
    EXPECT_EQ(redRows(3), (std::vector<int>{139, 140}));
    for (int y = 0; y < ChartImage::ImageHeight; ++y)
        EXPECT_FALSE(y != 139 && y != 140 && isRed(2, y)) << "no line from off the surface";
}

TEST_F(ChartFixture, EmptyTicksStillBlankAtTheMiddleAndTheWrap) {
    ticks(480, 26);
    for (int i = 0; i < 240; ++i)
        tick();
    EXPECT_EQ(chart.ChartColumn, 240);
    EXPECT_FALSE(columnHasRed(100));
    EXPECT_FALSE(columnHasRed(300));
    tick();
    tick({26}); // after the silence: a lone point, not a line from the pen
    EXPECT_EQ(chart.ChartColumn, 242);
    EXPECT_FALSE(columnHasRed(239));
    EXPECT_FALSE(columnHasRed(240));
    EXPECT_TRUE(isRed(242, 140));
}

TEST_F(ChartFixture, AFarOutMeanDrawsTheVisiblePartOfTheSameLine) {
    tmax = 1e-300;
    tmin = 0;
    ticks(5, 0); // on the bottom line
    ASSERT_TRUE(isRed(5, 320));
    tick({20}); // y about -6.4e303: straight up off the top, from the last point
    EXPECT_LT(chart.PlotY, -1e300);
    tick({0}); // and back down
    for (int y : {0, 100, 319})
        EXPECT_TRUE(isRed(5, y) || isRed(6, y)) << "row " << y;
    for (int x = 8; x < 480; ++x)
        ASSERT_FALSE(columnHasRed(x)) << "column " << x;
    EXPECT_EQ(chart.ChartColumn, 7);

    // What shows is what the unclipped line shows, where the painter can still draw it.
    tmax = 40;
    tmin = 39.99; // 24 °C: y = 512000
    ChartFixture::restart();
    ticks(100, 40);
    const QImage before = image.Picture().copy();
    tick({24});
    QImage reference = before.copy();
    {
        QPainter painter(&reference);
        painter.setPen(QPen(red, 2));
        painter.drawLine(QLineF(100, 0, 101, std::trunc(chart.PlotY)));
    }
    EXPECT_EQ(image.Picture(), reference);
}

TEST_F(ChartFixture, NoDoubleUpsetsTheTick) {
    const double extremes[][2] = {{1e308, -1e308}, {1e-320, 0}, {-1e-300, -2e-300}, {1e308, 1e307}};
    for (const auto& [top, bottom] : extremes) {
        tmax = top;
        tmin = bottom;
        for (double reading : {-128.0, 127.5, 0.0})
            tick({reading});
        tick();
    }
    EXPECT_FALSE(std::isnan(chart.PlotY));
}

// Records the areas the widget is asked to paint.
class PaintRecorder : public QObject {
public:
    std::vector<QRect> rects;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
};

TEST_F(ChartFixture, ATickRepaintsOnlyTheStripItChanged) {
    image.show();
    ticks(50, 24);
    QCoreApplication::processEvents();
    PaintRecorder recorder;
    image.installEventFilter(&recorder);
    tick({36});
    QCoreApplication::processEvents();
    ASSERT_FALSE(recorder.rects.empty());
    for (const QRect& r : recorder.rects) {
        EXPECT_LE(r.width(), 8) << "a tick repainted " << r.width() << " columns";
        EXPECT_TRUE(r.intersects(QRect(50, 40, 2, 121)));
    }
}

} // namespace
