#include "ChartImage.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRect>

ChartImage::ChartImage(QWidget* parent)
    : QWidget(parent), picture(ImageWidth, ImageHeight, QImage::Format_RGB32) {
    picture.fill(Qt::white);
    setFixedSize(ImageWidth, ImageHeight);
    // Every pixel is painted from the picture: nothing behind it needs drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartImage::DrawChartGrid(ChartArea area) {
    QPainter painter(&picture);
    painter.fillRect(ChartAreaRect(area), Qt::white);
    painter.setPen(QPen(QColor(0, 0, 255), 1, Qt::DotLine));
    for (int i = 0; i <= ChartHeight / 40; ++i)
        painter.drawLine(0, 40 * i, ChartWidth, 40 * i);
    for (int j = 0; j <= ChartWidth / 40; ++j)
        painter.drawLine(40 * j, 0, 40 * j, ChartHeight);
    update();
}

void ChartImage::DrawTrace(const QLineF& segment) {
    const auto visible = VisiblePart(segment.p1(), segment.p2());
    if (!visible)
        return;
    QPainter painter(&picture);
    if (visible->p1() == visible->p2()) {
        // A lone reading between gaps: a dot as thick as the trace.
        const QPoint at = visible->p1().toPoint();
        painter.fillRect(QRect(at.x() - 1, at.y() - 1, 2, 2), QColor(255, 0, 0));
        update(QRect(at.x() - 2, at.y() - 2, 4, 4));
        return;
    }
    painter.setPen(QPen(QColor(255, 0, 0), 2, Qt::SolidLine));
    painter.drawLine(*visible);
    // The pen's width reaches a pixel or two beyond the line's ends.
    update(
        QRectF(visible->p1(), visible->p2()).normalized().toAlignedRect().adjusted(-2, -2, 3, 3));
}

void ChartImage::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.drawImage(event->rect(), picture, event->rect());
}
