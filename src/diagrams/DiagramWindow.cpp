#include "DiagramWindow.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSvgRenderer>

// The pictures live in this static library; their resource must be registered by hand.
static void registerDiagramResources() {
    Q_INIT_RESOURCE(diagrams);
}

DiagramPicture::DiagramPicture(const QString& source, const QSize& size, QWidget* parent)
    : QWidget(parent), sourcePath(source), naturalSize(size) {
    setObjectName(QStringLiteral("Image1"));
    setGeometry(QRect(QPoint(0, 0), size));
    // The drawing covers every pixel with its own white background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

DiagramPicture::~DiagramPicture() = default;

void DiagramPicture::paintEvent(QPaintEvent*) {
    if (!renderer)
        renderer = std::make_unique<QSvgRenderer>(sourcePath);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer->render(&painter, DrawingRect());
}

QRectF DiagramPicture::DrawingRect() const {
    const QSizeF fitted = QSizeF(naturalSize).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}

DiagramWindow::DiagramWindow(const QString& caption, const QString& picture,
                             const QSize& pictureSize, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
    registerDiagramResources();
    setWindowTitle(caption);
    Image1 = new DiagramPicture(picture, pictureSize, this);
    resize(pictureSize);
}

void DiagramWindow::setVisible(bool visible) {
    // Placing the window before it shows keeps QDialog from centring it again.
    if (visible && !isVisible() && lastPosition)
        move(*lastPosition);
    QDialog::setVisible(visible);
}

void DiagramWindow::hideEvent(QHideEvent* event) {
    if (!event->spontaneous())
        lastPosition = pos();
    QDialog::hideEvent(event);
}

void DiagramWindow::resizeEvent(QResizeEvent* event) {
    // The picture follows the window the user resized.
    Image1->setGeometry(rect());
    QDialog::resizeEvent(event);
}

void DiagramWindow::keyPressEvent(QKeyEvent* event) {
    // The window only displays: Escape does not close it, as no key does.
    QWidget::keyPressEvent(event);
}
