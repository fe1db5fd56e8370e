#pragma once

#include "ComPortTypes.h"
#include "TComPort.h"

#include <QPointer>
#include <QWidget>

// A status lamp bound to one signal of a port; only the port's activity lights or darkens it.
class TComLed : public QWidget {
    Q_OBJECT
public:
    explicit TComLed(QWidget* parent = nullptr);

    void SetComPort(TComPort* port);
    TComPort* ComPort() const { return port; }
    TLedSignal LedSignal = lsConn;
    TLedKind Kind = lkGreenLight;
    bool Lit() const { return lit; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void repaintLater();

    QPointer<TComPort> port;
    bool lit = false;
    // What the screen shows, and whether a look at it is already on its way.
    bool shown = false;
    bool repaintPending = false;
};
