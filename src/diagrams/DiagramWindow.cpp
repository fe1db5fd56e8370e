#include "DiagramWindow.h"

#include <QLabel>
#include <QPixmap>

DiagramWindow::DiagramWindow(const QString& caption, const QSize& pictureSize, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(caption);
    QPixmap picture(pictureSize);
    picture.fill(Qt::white);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(picture);
    Image1->setGeometry(QRect(QPoint(0, 0), pictureSize));
    resize(pictureSize);
}
