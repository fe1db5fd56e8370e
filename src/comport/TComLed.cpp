#include "TComLed.h"

#include "TComPort.h"

#include <QPainter>
#include <QRadialGradient>

namespace {

QColor lampColour(TLedKind kind, bool lit) {
    switch (kind) {
    case lkYellowLight:
        return lit ? QColor(255, 230, 0) : QColor(90, 80, 0);
    case lkRedLight:
        return lit ? QColor(255, 30, 30) : QColor(90, 0, 0);
    case lkGreenLight:
        break;
    }
    return lit ? QColor(0, 230, 0) : QColor(0, 80, 0);
}

} // namespace

TComLed::TComLed(QWidget* parent) : QWidget(parent) {
    setFixedSize(25, 25);
}

void TComLed::SetComPort(TComPort* newPort) {
    if (port)
        disconnect(port, nullptr, this, nullptr);
    port = newPort;
    lit = port && port->LedLit(LedSignal);
    if (port)
        connect(port, &TComPort::LedChanged, this, [this](TLedSignal signal, bool on) {
            if (signal != LedSignal || on == lit)
                return;
            lit = on;
            repaintLater();
        });
    update();
}

void TComLed::repaintLater() {
    if (repaintPending)
        return;
    repaintPending = true;
    // A lamp lit and darkened again within one handler (RX while a notification is read) has
    // nothing new to show: only a change that lasts costs a repaint.
    QMetaObject::invokeMethod(
        this,
        [this] {
            repaintPending = false;
            if (lit != shown)
                update();
        },
        Qt::QueuedConnection);
}

void TComLed::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF lamp = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    shown = lit;
    const QColor colour = lampColour(Kind, lit);
    // A highlight up and to the left makes the disc read as a lamp.
    QRadialGradient glass(lamp.center(), lamp.width() / 2,
                          lamp.center() - QPointF(lamp.width() / 5, lamp.height() / 5));
    glass.setColorAt(0, colour.lighter(lit ? 160 : 130));
    glass.setColorAt(1, colour);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(glass);
    painter.drawEllipse(lamp);
}
