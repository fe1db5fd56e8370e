#pragma once

#include "ChartState.h"

#include <QImage>
#include <QWidget>

// The strip chart's drawing surface: one pixel more than the 480 x 320 drawing area each way.
// Draws onto its picture and repaints only what changed.
class ChartImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int ImageWidth = ChartWidth + 1;
    static constexpr int ImageHeight = ChartHeight + 1;

    explicit ChartImage(QWidget* parent = nullptr);

    QImage& Picture() { return picture; }
    const QImage& Picture() const { return picture; }

    // Blanks the area and draws the whole dotted grid again, over the trace elsewhere.
    void DrawChartGrid(ChartArea area);
    // The red trace from one point to the next; only its visible part is drawn.
    void DrawTrace(const QLineF& segment);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture;
};
