#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>
#include <memory>
#include <optional>

class QSvgRenderer;

// A circuit picture drawn from its SVG at paint time, as large as the widget allows with its
// proportions kept, so that it stays sharp at any pixel density and whole at any window size.
// The drawing is read on the first paint: a window that is never shown holds no picture.
class DiagramPicture : public QWidget {
    Q_OBJECT
public:
    DiagramPicture(const QString& source, const QSize& size, QWidget* parent);
    ~DiagramPicture() override;

    const QString& Source() const { return sourcePath; }
    bool Loaded() const { return renderer != nullptr; }
    // Where the drawing lands in the widget: centred, scaled to fit.
    QRectF DrawingRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString sourcePath;
    QSize naturalSize;
    std::unique_ptr<QSvgRenderer> renderer;
};

// A window that shows one circuit picture at its natural size and nothing else. Shown modally;
// it opens centred the first time and then where it was when last closed.
class DiagramWindow : public QDialog {
    Q_OBJECT
public:
    DiagramWindow(const QString& caption, const QString& picture, const QSize& pictureSize,
                  QWidget* parent = nullptr);

    void setVisible(bool visible) override;

    DiagramPicture* Image1 = nullptr;

protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<QPoint> lastPosition;
};
