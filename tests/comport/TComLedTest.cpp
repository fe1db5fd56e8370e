#include "TComLed.h"
#include "PtyPair.h"
#include "TComPort.h"

#include <QImage>
#include <gtest/gtest.h>
#include <utility>

namespace {

QColor centre(TComLed& led) {
    QImage picture(led.size(), QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    led.render(&picture);
    return picture.pixelColor(12, 12);
}

TEST(TComLed, FollowsItsOwnSignalOnly) {
    PtyPair pty;
    TComPort port;
    port.Port = pty.SlavePath();
    TComLed conn;
    conn.LedSignal = lsConn;
    TComLed tx;
    tx.LedSignal = lsTx;
    tx.Kind = lkYellowLight;
    conn.SetComPort(&port);
    tx.SetComPort(&port);
    EXPECT_EQ(conn.size(), QSize(25, 25));
    EXPECT_FALSE(conn.Lit());

    port.Open();
    EXPECT_TRUE(conn.Lit());
    EXPECT_FALSE(tx.Lit());
    const unsigned char byte = 0x10;
    port.Write(&byte, 1);
    EXPECT_TRUE(tx.Lit());

    // Bound late, a lamp shows the state as it is.
    TComLed late;
    late.SetComPort(&port);
    EXPECT_TRUE(late.Lit());

    port.Close();
    EXPECT_FALSE(conn.Lit());
    EXPECT_FALSE(late.Lit());
}

TEST(TComLed, PaintsItsColourBrightWhenLit) {
    const std::pair<TLedKind, QColor> kinds[] = {{lkGreenLight, QColor(Qt::green)},
                                                 {lkYellowLight, QColor(Qt::yellow)},
                                                 {lkRedLight, QColor(Qt::red)}};
    for (const auto& [kind, hue] : kinds) {
        PtyPair pty;
        TComPort port;
        port.Port = pty.SlavePath();
        TComLed led;
        led.Kind = kind;
        led.SetComPort(&port);
        const QColor dark = centre(led);
        port.Open();
        const QColor lit = centre(led);
        EXPECT_GT(lit.value(), dark.value() + 60) << kind;
        EXPECT_NEAR(lit.hue(), hue.hue(), 15) << kind;
        EXPECT_NEAR(dark.hue(), hue.hue(), 15) << kind;
    }
}

} // namespace
