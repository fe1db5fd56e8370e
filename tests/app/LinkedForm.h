#pragma once

#include "BoardSimulator.h"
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
    // Ticks and polls only when a test drives them.
    void openQuiet() {
        open();
        form->Timer1->stop();
        form->Timer3->stop();
    }

    std::unique_ptr<BoardSimulator> board =
        std::make_unique<BoardSimulator>(SimulatorOptions::Steady(26.0));
    FixedClock clock{QDate(2007, 12, 14), QTime(14, 5, 9)};
    MessageRecorder boxes;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(clock, FrenchSettings);
};
