#pragma once

#include <QImage>
#include <QWidget>

// The strip chart's drawing surface: one pixel more than the 480 x 320 drawing area each way.
class ChartImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int ImageWidth = 481;
    static constexpr int ImageHeight = 321;

    explicit ChartImage(QWidget* parent = nullptr);

    QImage& Picture() { return picture; }
    const QImage& Picture() const { return picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture;
};
