/*
 * Drives the window's serial link against a BoardSimulator: opening and closing, polls, threshold
 * reads, lamps, a lost line, missing replies and noise. The fixture points the window's port at
 * the simulator's device path, and a click on Button7 opens it. Tests then run the event loop
 * until the board's list of frames or the window's state shows the effect, because replies are
 * handled while the loop runs. Where timed polls or chart ticks would blur the result,
 * BoardLinkProbe holds them back after the opening.
 */
#include "BoardSimulator.h"
#include "EComPort.h"
#include "EventLoop.h"
#include "LinkProbe.h"
#include "PortDiagnosis.h"
#include "TComLed.h"
#include "TComPort.h"
#include "TComSetupDialog.h"
#include "TestSeams.h"
#include "Unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace {

SimulatorOptions steadyBoard() {
    SimulatorOptions options = SimulatorOptions::Steady(21.5);
    // A fixed seed makes the simulator's random choices the same in every run.
    options.Seed = 12;
    return options;
}

class WindowLinkTest : public testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm1>(clock, FrenchSettings);
        // Only names the port; each test chooses the moment to open it, and can prepare the board
        // before that.
        form->ComPort1->Port = QString::fromStdString(board->DevicePath());
    }
    // The window goes first, while the board, the clock and the recorder it works with still
    // exist.
    void TearDown() override { form.reset(); }

    void open() {
        form->Button7->click();
        // A failed ASSERT leaves this helper only; the test that called it goes on.
        ASSERT_TRUE(form->ComPort1->Connected());
    }
    // Opened, the opening's poll answered, and no poll after it: only the test's frames follow.
    void openWithoutPolls() {
        open();
        // The opening sends a poll of its own at once, so holding the later ones is not enough:
        // that first request must also be finished before the line is quiet.
        BoardLinkProbe::HoldPolls(*form->Link);
        ASSERT_TRUE(RunEventLoopUntil([&] { return !form->Board.Busy(); }, 2000));
    }

    // Everything that differs between an open and a closed link, compared as one value. The
    // members are filled by position, so linkState() and both constants must keep this order.
    struct LinkState {
        bool Button6, Button7, Button8, Scale, Thermostat, Save, Conn;
        bool operator==(const LinkState&) const = default;
    };
    LinkState linkState() const {
        return {form->Button6->isEnabled(),
                form->Button7->isEnabled(),
                form->Button8->isEnabled(),
                form->GroupBox1->isEnabled(),
                form->GroupBoxThermostat->isEnabled(),
                form->ButtonSauvegarde->isEnabled(),
                form->ComLed1->Lit()};
    }
    // Closed, only the setup and open buttons work. Open, these two are off and all the rest is
    // on, so the port cannot be changed while in use.
    static constexpr LinkState Disconnected{true, true, false, false, false, false, false};
    static constexpr LinkState Connected{false, false, true, true, true, true, true};

    // Held by pointer so that a test can replace the board in the middle of its run.
    std::unique_ptr<BoardSimulator> board = std::make_unique<BoardSimulator>(steadyBoard());
    FixedClock clock{QDate(2007, 12, 14), QTime(14, 5, 9)};
    MessageRecorder boxes;
    std::unique_ptr<TForm1> form;
};

TEST_F(WindowLinkTest, OpeningAndClosingSetTheControlsOfEachLinkState) {
    EXPECT_EQ(linkState(), Disconnected);
    open();
    EXPECT_EQ(linkState(), Connected);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(form->Timer3->isActive());
    EXPECT_TRUE(board->WaitForFrames(1, std::chrono::seconds(2))) << "the opening polls at once";

    form->Log.Recording = true; // as a confirmed log file choice leaves it
    form->Button8->click();
    EXPECT_FALSE(form->ComPort1->Connected());
    EXPECT_EQ(linkState(), Disconnected);
    // Closing has to end the chart ticks and the recording too, not just the port.
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_FALSE(form->Log.Recording);

    // Again with the same settings.
    open();
    EXPECT_EQ(linkState(), Connected);
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(WindowLinkTest, APathTypedIntoTheSetupDialogIsThePortTheNextOpeningUses) {
    // A different name beforehand, so that the path found later can only have come from the
    // dialog.
    form->ComPort1->Port = QStringLiteral("COM1");
    const QString path = QString::fromStdString(board->DevicePath());
    bool answered = false;
    // Queued before the click, because the click does not return while the modal dialog is open;
    // the dialog's own event loop runs this and answers it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TComSetupDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->PortBox()->setEditText(path);
        dialog->OkButton()->click();
        answered = true;
    });
    form->Button6->click();
    // Stays false if the dialog was not found, which the ASSERT inside the lambda cannot tell this
    // function by itself.
    ASSERT_TRUE(answered);
    EXPECT_EQ(form->ComPort1->Port, path);
    open();
    EXPECT_EQ(linkState(), Connected);
}

TEST_F(WindowLinkTest, NoOtherProgramCanTakeAnOpenPort) {
    open();
    const QString path = form->ComPort1->Port;
    // flock(1) is a second program asking for the port for itself.
    auto otherProgramGetsIt = [&path] {
        // With -n, flock gives up at once when the lock is held and returns a non-zero code; 0
        // means it got the lock and ran its command.
        return QProcess::execute(QStringLiteral("flock"),
                                 {QStringLiteral("-n"), path, QStringLiteral("true")}) == 0;
    };
    EXPECT_FALSE(otherProgramGetsIt());

    TComPort second;
    second.Port = path;
    try {
        second.Open();
        FAIL() << "a second opener got the port";
    } catch (const EComPort& error) {
        // Shown, the second line says what to do about it.
        EXPECT_EQ(std::string(WithHint(error, path).what()).substr(0, 45),
                  "Unable to open com port (win error code: 11)\n");
    }
    EXPECT_FALSE(second.Connected());

    form->Button8->click();
    // Also shows that the refusal above came from the lock, and not from flock failing to run.
    EXPECT_TRUE(otherProgramGetsIt());
}

TEST_F(WindowLinkTest, ThresholdReadsGoOutAndTheirRepliesLandInTheEditBoxes) {
    board->SetTH(22.5);
    board->SetTL(-0.5);
    // The chip's values differ from the window's own 15 and 10, and without polls the frame list
    // below can be compared whole.
    openWithoutPolls();

    form->ButtonReadTH->click();
    EXPECT_EQ(form->Board.WaitReadTH, 1);
    EXPECT_TRUE(form->EditTH->text().isEmpty()) << "the box changes with the reply, not the click";
    ASSERT_TRUE(RunEventLoopUntil([&] { return !form->EditTH->text().isEmpty(); }, 2000));
    EXPECT_EQ(form->EditTH->text(), QStringLiteral("22,5"));
    EXPECT_EQ(form->Board.ThresholdTH, 22.5);

    form->ButtonReadTL->click();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !form->EditTL->text().isEmpty(); }, 2000));
    EXPECT_EQ(form->EditTL->text(), QStringLiteral("-0,5"));
    EXPECT_EQ(form->Board.ThresholdTL, -0.5);

    // The opening's poll, then one frame for each click. Comparing the full list also rules out
    // repeated requests.
    const std::vector<BoardSimulator::Frame> expected{
        {0xAA, 0x00, 0x00}, {0xA1, 0x00, 0x00}, {0xA2, 0x00, 0x00}};
    EXPECT_EQ(board->Frames(), expected);
    EXPECT_EQ(form->Board.WaitReadTH + form->Board.WaitReadTL, 0);
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(WindowLinkTest, TheOneSecondPollBringsTheReadingIn) {
    board->SetTemperature(-0.5);
    open();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !board->Frames().empty(); }, 2500));
    EXPECT_EQ(board->Frames().front(), (BoardSimulator::Frame{0xAA, 0x00, 0x00}));
    // A frame at the board proves only the question. The count rises when the answer has been
    // accepted.
    ASSERT_TRUE(RunEventLoopUntil([&] { return form->Board.SampleCount > 0; }, 2000));
    EXPECT_EQ(form->Board.LastTemperature, -0.5);
    EXPECT_EQ(form->Board.ReceptionMark, QStringLiteral("*"));
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return form->Label6temp->text() == QStringLiteral("-0,5 °C *"); }, 2500));
}

TEST_F(WindowLinkTest, LampsFollowTheTraffic) {
    std::vector<std::pair<TLedSignal, bool>> changes;
    QObject::connect(form->ComPort1, &TComPort::LedChanged,
                     [&changes](TLedSignal s, bool lit) { changes.emplace_back(s, lit); });
    EXPECT_FALSE(form->ComLed1->Lit() || form->ComLed2->Lit() || form->ComLed3->Lit());
    openWithoutPolls();
    EXPECT_TRUE(form->ComLed1->Lit());

    // Drops the changes made by the opening and its poll, so that one exchange remains.
    changes.clear();
    form->ButtonReadTH->click();
    EXPECT_TRUE(form->ComLed2->Lit()) << "TX is lit while the frame goes out";
    ASSERT_TRUE(RunEventLoopUntil([&] { return !form->EditTH->text().isEmpty(); }, 2000));
    // The text appears before the RX lamp has gone out; its last change needs this time to be
    // recorded.
    RunEventLoop(50);
    const std::vector<std::pair<TLedSignal, bool>> flashes{
        {lsTx, true}, {lsTx, false}, {lsRx, true}, {lsRx, false}};
    EXPECT_EQ(changes, flashes);

    // Closing darkens "Conn" only; TX and RX keep their state.
    form->ButtonReadTL->click();
    // Taken just before closing, because the read may have left either lamp in either state.
    const bool tx = form->ComLed2->Lit();
    const bool rx = form->ComLed3->Lit();
    form->Button8->click();
    EXPECT_FALSE(form->ComLed1->Lit());
    EXPECT_EQ(form->ComLed2->Lit(), tx);
    EXPECT_EQ(form->ComLed3->Lit(), rx);
}

TEST_F(WindowLinkTest, AnUnpluggedBoardIsReportedOnceLeavesTheCpuIdleAndThePortClosable) {
    open();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !board->Frames().empty(); }, 2500));
    board->HangUp();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !boxes.Boxes.empty(); }, 2000));

    // A hung-up line stays ready for reading, so a notifier left on it would fire without end.
    // Over 1.5 s that would use nearly a whole processor, far above the 0.15 s allowed.
    const double cpuBefore = ProcessCpuSeconds();
    RunEventLoop(1500); // a poll and retries meanwhile
    const double cpuUsed = ProcessCpuSeconds() - cpuBefore;
    EXPECT_LT(cpuUsed, 0.15) << "the event loop spins on the hung-up line";
    std::printf("CPU time over 1.5 s after the hang-up: %.3f s\n", cpuUsed);

    // One box for the loss, whichever call met it first; the port is closed and retried.
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_TRUE(boxes.Boxes[0].Standard);
    EXPECT_TRUE(boxes.Boxes[0].Text.contains(QStringLiteral("Liaison perdue")))
        << boxes.Boxes[0].Text.toStdString();
    EXPECT_FALSE(form->ComLed1->Lit());
    EXPECT_FALSE(form->ReadoutIsFresh());
    EXPECT_TRUE(form->Link->Retrying());

    const auto shown = boxes.Boxes.size();
    // Closing by hand ends the retries, and must not report the same loss again.
    form->Button8->click();
    EXPECT_FALSE(form->ComPort1->Connected());
    EXPECT_EQ(linkState(), Disconnected);
    EXPECT_EQ(boxes.Boxes.size(), shown);

    // The board is back, on a new line.
    board = std::make_unique<BoardSimulator>(steadyBoard());
    // The new board is built before the old one is destroyed, so it has another device path and
    // the port must be given it.
    form->ComPort1->Port = QString::fromStdString(board->DevicePath());
    open();
    EXPECT_EQ(linkState(), Connected);
    ASSERT_TRUE(RunEventLoopUntil([&] { return !board->Frames().empty(); }, 2500));
}

TEST_F(WindowLinkTest, AnUnansweredRequestIsGivenUpAndFreesTheLine) {
    board->SetSilent(true);
    open();
    // The opening's poll has reached the silent board and now holds the line, which is what makes
    // the read wait.
    ASSERT_TRUE(RunEventLoopUntil([&] { return board->Frames().size() == 1; }, 2500));
    QElapsedTimer sincePoll;
    sincePoll.start();
    form->ButtonReadTH->click();
    EXPECT_EQ(board->Frames().size(), 1u) << "the read waits for the poll's reply";

    ASSERT_TRUE(RunEventLoopUntil([&] { return board->Frames().size() == 2; }, 3000));
    // The limit lies below 1.5 s because the stopwatch starts a little after the poll was sent.
    EXPECT_GE(sincePoll.elapsed(), 1300) << "given up after about 1.5 s";
    EXPECT_EQ(board->Frames()[1], (BoardSimulator::Frame{0xA1, 0x00, 0x00}));

    // The board is back: its polls bring readings again, and nothing was taken for the read.
    board->SetSilent(false);
    ASSERT_TRUE(RunEventLoopUntil([&] { return form->Board.SampleCount > 0; }, 5000));
    EXPECT_EQ(form->Board.LastTemperature, 21.5);
    EXPECT_TRUE(form->EditTH->text().isEmpty());
    // Still the value from before the click: giving up a read must not change the threshold, nor
    // may a later temperature be stored as one.
    EXPECT_EQ(form->Board.ThresholdTH, 15.0);
    EXPECT_TRUE(boxes.Boxes.empty());
}

// Line noise on a board that reads 21.5 °C: noise next to or inside a reply voids it, and noise
// that could not pass for a reply on its own never makes a reading. (Two noise bytes alone on a
// quiet line that read as a temperature cannot be told from a reply: the floods here are kept
// longer than a reply, and a pair of strays reads as -64 °C.)
enum class Readings { None, AtLeastOne, Any };

// A kind of noise and how many readings must survive it. start is a plain function pointer, so its
// lambdas cannot capture anything.
struct NoiseCase {
    const char* name;
    void (*start)(BoardSimulator&);
    Readings readings;
};

void PrintTo(const NoiseCase& c, std::ostream* os) {
    *os << c.name;
}

class NoisyLineTest : public WindowLinkTest, public testing::WithParamInterface<NoiseCase> {};

TEST_P(NoisyLineTest, GivesNoReadingButTheBoards) {
    const NoiseCase& c = GetParam();
    std::vector<double> shown;
    QObject::connect(form->Timer1, &Schedule::timeout,
                     [&] { shown.push_back(form->Board.LastTemperature); });
    // From the opening's own poll on.
    c.start(*board);
    open();
    // A chart tick would use up the sum and the count, which are compared at the end.
    BoardLinkProbe::HoldTicks(*form->Link); // the readings stay in the accumulators
    // Four polls under the noise; where one reading must come, as many as it takes: on a loaded
    // machine noise lands next to a reply more often, and voids it.
    const std::size_t framesBefore = board->Frames().size();
    // The limit is wide because an unanswered or voided poll takes about 1.5 s to be given up, and
    // the last kind of noise may need more than four.
    EXPECT_TRUE(RunEventLoopUntil(
        [&] {
            return board->Frames().size() >= framesBefore + 4 &&
                   (c.readings != Readings::AtLeastOne || form->Board.SampleCount > 0);
        },
        25000));
    form->Button8->click();

    EXPECT_TRUE(boxes.Boxes.empty()) << boxes.Boxes.front().Caption.toStdString();
    EXPECT_GE(board->Frames().size(), 3u);
    // Holds when each accepted reading was 21.5: three of them make 64.5, and none makes 0 on both
    // sides. A stray value such as -64 would break it. The comparison can be exact because 21.5
    // has an exact binary form.
    EXPECT_EQ(form->Board.SampleSum, 21.5 * form->Board.SampleCount)
        << form->Board.SampleCount << " readings";
    if (c.readings == Readings::None) {
        // The board did reply, but each reply had a stray byte in it or right behind it, so every
        // one must have been thrown away.
        EXPECT_EQ(form->Board.SampleCount, 0);
    } else if (c.readings == Readings::AtLeastOne) {
        EXPECT_GE(form->Board.SampleCount, 1);
    }
    // Looks at what was shown at each timer tick too, so a wrong value that a later reading
    // replaced is still caught.
    for (double t : shown)
        EXPECT_TRUE(t == 20.0 || t == 21.5) << t;
}

INSTANTIATE_TEST_SUITE_P(
    Noise, NoisyLineTest,
    testing::Values(
        NoiseCase{"StrayInsideEachReply", [](BoardSimulator& b) { b.SetStrayInsideReply(true); },
                  Readings::None},
        NoiseCase{"StrayRightAfterEachReply", [](BoardSimulator& b) { b.SetStrayAfterReply(true); },
                  Readings::None},
        NoiseCase{"StrayEveryMillisecond",
                  [](BoardSimulator& b) { b.SetStrayEvery(std::chrono::milliseconds(1)); },
                  Readings::Any},
        NoiseCase{"FloodEveryTwoMilliseconds",
                  [](BoardSimulator& b) { b.SetFloodEvery(std::chrono::milliseconds(2), 3); },
                  Readings::Any},
        NoiseCase{"FloodEveryFortyMilliseconds",
                  [](BoardSimulator& b) { b.SetFloodEvery(std::chrono::milliseconds(40), 3); },
                  Readings::AtLeastOne}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
