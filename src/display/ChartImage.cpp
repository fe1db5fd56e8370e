#include "ChartImage.h"

#include <QPaintEvent>
#include <QPainter>

ChartImage::ChartImage(QWidget* parent)
    : QWidget(parent), picture(ImageWidth, ImageHeight, QImage::Format_RGB32) {
    picture.fill(Qt::white);
    setFixedSize(ImageWidth, ImageHeight);
}

void ChartImage::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.drawImage(event->rect(), picture, event->rect());
}
