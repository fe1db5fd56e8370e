/*
 * Draws a round lamp that follows one signal of a port. SetComPort reads the signal's present
 * state and subscribes to later changes, which go through follow: lighting repaints at once, while
 * darkening may wait on the hold timer. paintEvent draws what ShownLit reports, so a running timer
 * counts as lit.
 */
#include "TComLed.h"

#include "TComPort.h"

#include <QPainter>
#include <QRadialGradient>
#include <QTimer>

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

TComLed::TComLed(QWidget* parent) : QWidget(parent), hold(new QTimer(this)) {
    setFixedSize(25, 25);
    hold->setSingleShot(true);
    // A single-shot timer is already inactive when it fires, so this repaint shows the lamp dark.
    connect(hold, &QTimer::timeout, this, [this] { update(); });
}

void TComLed::SetComPort(TComPort* newPort) {
    if (port)
        disconnect(port, nullptr, this, nullptr);
    port = newPort;
    hold->stop();
    // The port reports changes only, so the state at binding is read here, for the LedSignal set
    // by then.
    lit = port && port->LedLit(LedSignal);
    if (lit)
        litSince.start();
    if (port)
        connect(port, &TComPort::LedChanged, this, [this](TLedSignal signal, bool on) {
            if (signal == LedSignal && on != lit)
                follow(on);
        });
    update();
}

void TComLed::follow(bool on) {
    lit = on;
    if (on) {
        litSince.start();
        hold->stop();
        update();
        return;
    }
    // A lamp lit and darkened again within one handler would never reach the screen.
    const qint64 shownFor = litSince.isValid() ? litSince.elapsed() : MinimumLitMs;
    // Darkened 3 ms after lighting, the lamp shows lit for 97 ms more; from 100 ms on it darkens
    // at once.
    if (shownFor < MinimumLitMs)
        hold->start(static_cast<int>(MinimumLitMs - shownFor));
    else
        update();
}

bool TComLed::ShownLit() const {
    return lit || hold->isActive();
}

void TComLed::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // In the 25-pixel widget this leaves a 20-pixel disc, with room for its outline.
    const QRectF lamp = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    const bool on = ShownLit();
    const QColor colour = lampColour(Kind, on);
    // A highlight up and to the left makes the disc read as a lamp.
    QRadialGradient glass(lamp.center(), lamp.width() / 2,
                          lamp.center() - QPointF(lamp.width() / 5, lamp.height() / 5));
    glass.setColorAt(0, colour.lighter(on ? 160 : 130));
    glass.setColorAt(1, colour);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(glass);
    painter.drawEllipse(lamp);
}
