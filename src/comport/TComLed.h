#pragma once

#include "ComPortTypes.h"
#include "TComPort.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

class QTimer;

// A status lamp bound to one signal of a port; only the port's activity lights or darkens it.
// Like a hardware activity lamp, it stays lit on screen for at least MinimumLitMs once lit,
// so that a frame that takes the line for 3 ms is still seen.
class TComLed : public QWidget {
    Q_OBJECT
public:
    explicit TComLed(QWidget* parent = nullptr);

    void SetComPort(TComPort* port);
    TComPort* ComPort() const { return port; }
    TLedSignal LedSignal = lsConn;
    TLedKind Kind = lkGreenLight;
    // The signal's state, and what the lamp shows (lit a little longer).
    bool Lit() const { return lit; }
    bool ShownLit() const;
    static constexpr int MinimumLitMs = 100;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(bool on);

    QPointer<TComPort> port;
    bool lit = false;
    // Since when the lamp has been lit, and the wait before a darkening may show.
    QElapsedTimer litSince;
    QTimer* hold;
};
