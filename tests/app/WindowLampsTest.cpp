// The "TX" and "RX" lamps as a person sees them: what the screen shows, sampled from outside
// the window while a board answers every second.
#include "EventLoop.h"
#include "LinkedForm.h"
#include "TComLed.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>
#include <set>

namespace {

class WindowLampsTest : public LinkedForm {
protected:
    // The lamp's centre as the screen shows it: the window's painted surface, not a fresh
    // rendering of the widget.
    QColor onScreen(const TComLed* lamp) const {
        const QPoint centre = lamp->mapTo(form.get(), QPoint(12, 12));
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(form->winId(), centre.x(), centre.y(), 1, 1)
                                .toImage();
        return shot.pixelColor(0, 0);
    }
};

TEST_F(WindowLampsTest, TxAndRxAreSeenLitEverySecondTheBoardAnswers) {
    form->show();
    ASSERT_TRUE(RunEventLoopUntil([&] { return form->isVisible(); }));
    RunEventLoop(50);
    const QColor txDark = onScreen(form->ComLed2);
    const QColor rxDark = onScreen(form->ComLed3);
    open();

    std::set<qint64> txSeconds, rxSeconds;
    QElapsedTimer since;
    since.start();
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const qint64 second = since.elapsed() / 1000;
        if (onScreen(form->ComLed2).value() > txDark.value() + 60)
            txSeconds.insert(second);
        if (onScreen(form->ComLed3).value() > rxDark.value() + 60)
            rxSeconds.insert(second);
    });
    look.start(5);
    // Until both were seen in two seconds and the board was asked three times, within 3 s.
    RunEventLoopUntil(
        [&] {
            return txSeconds.size() >= 2 && rxSeconds.size() >= 2 && board->Frames().size() >= 3;
        },
        3000);
    look.stop();

    std::printf("TX seen lit in %zu seconds, RX in %zu, within 3 s\n", txSeconds.size(),
                rxSeconds.size());
    EXPECT_GE(txSeconds.size(), 2u);
    EXPECT_GE(rxSeconds.size(), 2u);
    EXPECT_GE(board->Frames().size(), 3u) << "the board was asked at the opening and every second";
}

} // namespace
