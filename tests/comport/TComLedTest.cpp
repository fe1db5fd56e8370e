/*
 * Binds lamps to a port on a pseudo-terminal and checks both their state and the pixels they draw.
 * Each test calls SetComPort, then opens, writes or closes and looks at the lamp. Lit follows the
 * port's own signal, while ShownLit stays on a little longer, and it is ShownLit that the drawing
 * goes by.
 */
#include "TComLed.h"
#include "EventLoop.h"
#include "PtyPair.h"
#include "TComPort.h"

#include <QImage>
#include <gtest/gtest.h>
#include <utility>

namespace {

QColor centre(TComLed& led) {
    QImage picture(led.size(), QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // Drawn off screen, so no window is needed. In a 25 by 25 lamp, pixel 12 is the middle one of
    // 0 to 24.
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
    // No event loop runs between the write and this check, so Write itself must light the lamp.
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
        // Qt's hues are 0 for red, 60 for yellow and 120 for green, so 15 degrees cannot mix up
        // two kinds.
        EXPECT_NEAR(lit.hue(), hue.hue(), 15) << kind;
        EXPECT_NEAR(dark.hue(), hue.hue(), 15) << kind;
    }
}

} // namespace

namespace {

// A frame takes the line for a few milliseconds: the lamp still shows it, then goes dark.
TEST(TComLed, ABriefActivityStaysLitLongEnoughToBeSeen) {
    PtyPair pty;
    TComPort port;
    port.Port = pty.SlavePath();
    TComLed tx;
    tx.LedSignal = lsTx;
    tx.Kind = lkYellowLight;
    tx.SetComPort(&port);
    port.Open();
    const QColor dark = centre(tx);
    const unsigned char byte = 0x10;
    port.Write(&byte, 1);
    ASSERT_TRUE(RunEventLoopUntil([&] { return !tx.Lit(); })) << "the byte went out";
    EXPECT_TRUE(tx.ShownLit());
    EXPECT_GT(centre(tx).value(), dark.value() + 60) << "still drawn lit";
    ASSERT_TRUE(RunEventLoopUntil([&] { return !tx.ShownLit(); }));
    EXPECT_EQ(centre(tx), dark);
}

} // namespace
