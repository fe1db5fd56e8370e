#pragma once

#include "BoardSimulator.h"
#include "EventLoop.h"
#include "LinkProbe.h"
#include "TComPort.h"
#include "TestSeams.h"
#include "Unit1.h"

#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

// The main window under French settings, its port on a simulated board.
class LinkedForm : public testing::Test {
protected:
    void SetUp() override { form->ComPort1->Port = QString::fromStdString(board->DevicePath()); }
    void open() {
        form->Button7->click();
        ASSERT_TRUE(form->ComPort1->Connected());
    }
    // Ticks and polls only when a test drives them, once the opening's own poll is answered.
    void openQuiet() {
        open();
        BoardLinkProbe::HoldSchedules(*form->Link);
        ASSERT_TRUE(RunEventLoopUntil([&] { return !form->Board.Busy(); }, 3000));
        framesAtOpening = board->Frames().size();
    }
    // The frames the board received after the opening's poll.
    std::vector<BoardSimulator::Frame> framesSinceOpening() const {
        const std::vector<BoardSimulator::Frame> all = board->Frames();
        return {all.begin() + static_cast<std::ptrdiff_t>(framesAtOpening), all.end()};
    }

    std::unique_ptr<BoardSimulator> board =
        std::make_unique<BoardSimulator>(SimulatorOptions::Steady(26.0));
    FixedClock clock{QDate(2007, 12, 14), QTime(14, 5, 9)};
    MessageRecorder boxes;
    std::size_t framesAtOpening = 0;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(clock, FrenchSettings);
};
