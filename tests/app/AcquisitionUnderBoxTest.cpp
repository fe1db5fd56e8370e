/*
 * Checks that the window keeps working through a fault, on a simulated board and in real time.
 * Each test causes one: a full log file, a refused write, a hung-up line or a stopped one. Where a
 * box is held open, counts taken as it opens are compared with later ones, which shows that polls,
 * chart ticks or records went on under it. As the clock is real, the tests wait for a condition
 * within a time limit and ask for a least amount of progress, not an exact one.
 */
#include "BoardSimulator.h"
#include "EventLoop.h"
#include "LinkedForm.h"
#include "TComPort.h"
#include "TestSeams.h"
#include "Unit1.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>

namespace {

// The window on a steady simulated board, with the real clock and a one-second chart tick
// (8 minutes across the chart), its boxes left open by a "person" for a few seconds each.
class AcquisitionUnderBoxTest : public testing::Test {
protected:
    // Opens the port through the window's own button and waits for a first reading, so a test
    // starts from working acquisition. The interval is asserted because the time limits below
    // count on a tick each second.
    void SetUp() override {
        form->ComPort1->Port = QString::fromStdString(board->DevicePath());
        form->Edit3->setText(QStringLiteral("8"));
        form->Button7->click();
        ASSERT_TRUE(form->ComPort1->Connected());
        ASSERT_EQ(form->Timer3->interval(), 1000);
        ASSERT_TRUE(RunEventLoopUntil([&] { return form->ReadoutIsFresh(); }, 3000));
    }

    // Reads the log back from disk and returns the time field of each record, so the size of the
    // list is also the number of records.
    QStringList recordTimes(const QString& path) const {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QList<QByteArray> lines = file.readAll().split('\n');
        QStringList times;
        // The first five lines are passed over. The field count drops what is not a whole record,
        // such as the empty piece that split leaves after a final line break.
        for (qsizetype i = 5; i < lines.size(); ++i)
            if (const QList<QByteArray> fields = lines[i].split('\t'); fields.size() == 3)
                times << QString::fromLatin1(fields[1]);
        return times;
    }

    std::unique_ptr<BoardSimulator> board =
        std::make_unique<BoardSimulator>(SimulatorOptions::Steady(26.0));
    SystemClock clock;
    MessageRecorder boxes;
    FileAnswer dialog;
    QTemporaryDir dir;
    // Declared last, so destroyed first: the board, the clock and the recorder outlive the window
    // that uses them.
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(clock, FrenchSettings);
};

TEST_F(AcquisitionUnderBoxTest, TheChartTickGoesOnUnderItsOwnWriteFailureBox) {
    const QString path = dir.filePath(QStringLiteral("salon.txt"));
    dialog.Answer = path;
    form->ButtonSauvegarde->click();
    ASSERT_TRUE(form->Log.Recording);
    // The disk fills up (a file-size limit at the log's size); while "Erreur 16" waits for OK,
    // space is freed again.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that the program can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    // Only the soft limit is lowered, to the log's present size, so the next byte appended fails.
    // The hard limit stays as it was, which lets the process raise the soft one again.
    full.rlim_cur = static_cast<rlim_t>(QFileInfo(path).size());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    int columnAtOpen = -1;
    int recordsAtOpen = -1;
    // Takes the counts before the limit is lifted, so whatever is added to them was drawn or
    // written after the box opened.
    boxes.WhileOpen = [&] {
        columnAtOpen = form->Chart.ChartColumn;
        recordsAtOpen = static_cast<int>(recordTimes(path).size());
        ::setrlimit(RLIMIT_FSIZE, &saved);
    };
    // The limit and the signal handler belong to the whole process. A destructor puts them back
    // even when an ASSERT leaves the test early, so later tests can write their files.
    struct Restore {
        rlimit Limit;
        void (*Handler)(int);
        ~Restore() {
            ::setrlimit(RLIMIT_FSIZE, &Limit);
            std::signal(SIGXFSZ, Handler);
        }
    } restore{saved, previousHandler};
    // The person presses OK once the chart and the log went on for a few seconds.
    boxes.NestedLoopMs = 4500;
    // Both must advance by 3: a chart that moves while the log stands still does not count as
    // going on.
    boxes.PressOkWhen = [&] {
        return form->Chart.ChartColumn - columnAtOpen >= 3 &&
               recordTimes(path).size() - recordsAtOpen >= 3;
    };
    ASSERT_TRUE(RunEventLoopUntil([&] { return !boxes.Boxes.empty(); }, 4000));
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Caption, QStringLiteral("Erreur 16"));

    EXPECT_GE(form->Chart.ChartColumn - columnAtOpen, 3) << "the chart went on under the box";
    const QStringList times = recordTimes(path);
    ASSERT_GE(times.size() - recordsAtOpen, 3) << "records were written under the box";
    // Starts at the second record written under the box, so both times of a pair come after the
    // failure and the gap it left is not judged.
    for (qsizetype i = recordsAtOpen + 1; i < times.size(); ++i) {
        const int step = QTime::fromString(times[i - 1], QStringLiteral("HH:mm:ss"))
                             .secsTo(QTime::fromString(times[i], QStringLiteral("HH:mm:ss")));
        // A tick can slip over a second's edge, say from 10:00:01.99 to 10:00:03.00, so a step of
        // 2 passes. A step of 0 would be two records for one second.
        EXPECT_TRUE(step == 1 || step == 2)
            << "each record has its own second: " << times.join(u' ').toStdString();
    }
}

TEST_F(AcquisitionUnderBoxTest, PollsReadingsAndTicksGoOnUnderABoxFromTheReceiveHandler) {
    // The board now answers a write with a bad acknowledgement, so the TH write below ends in
    // "Erreur 04".
    board->SetBadAck(true);
    std::size_t framesAtOpen = 0;
    int columnAtOpen = -1;
    QString markAtOpen;
    bool markChanged = false;
    boxes.WhileOpen = [&] {
        framesAtOpen = board->Frames().size();
        columnAtOpen = form->Chart.ChartColumn;
        markAtOpen = form->Board.ReceptionMark;
        // Looks at the mark every 50 ms while the box is open; being local, the timer stops when
        // the box closes.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Once true it stays true, so a mark that returns to its first value still counts as
            // changed.
            markChanged = markChanged || form->Board.ReceptionMark != markAtOpen;
        });
        watch.start(50);
        // The box stays open until acquisition has visibly gone on under it.
        RunEventLoopUntil(
            [&] {
                // Frames show that requests still go out, the mark that replies are read, and the
                // column that the chart still ticks. If one of them stalls, the wait ends after 8
                // s and the checks below name it.
                return markChanged && board->Frames().size() - framesAtOpen >= 3 &&
                       form->Chart.ChartColumn - columnAtOpen >= 3;
            },
            8000);
    };
    form->EditTH->setText(QStringLiteral("20"));
    form->ButtonWriteTH->click();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !boxes.Boxes.empty(); }, 4000));
    ASSERT_EQ(boxes.Boxes[0].Caption, QStringLiteral("Erreur 04"));

    EXPECT_GE(board->Frames().size() - framesAtOpen, 3u) << "the poll went on";
    EXPECT_TRUE(markChanged) << "replies were read under the box";
    EXPECT_GE(form->Chart.ChartColumn - columnAtOpen, 3) << "the chart went on";
    EXPECT_TRUE(form->ReadoutIsFresh());
}

// The loss box stands for the state: modeless, once, the clock running under it, and
// "Fermer Port COM" (which it names) one click away, closing it.
TEST_F(AcquisitionUnderBoxTest, ALostLineIsSaidOnceAndTheClockKeepsRunning) {
    board->HangUp();
    ASSERT_TRUE(
        RunEventLoopUntil([&] { return boxes.LastingOpen.contains(TForm1::LostLineBox); }, 5000));
    const QString timeAtLoss = form->Label7time->text();
    ASSERT_TRUE(RunEventLoopUntil([&] { return form->Label7time->text() != timeAtLoss; }, 3000))
        << "the clock runs under the box";
    const QString later = form->Label7time->text();
    // A second change is asked for because the first could come from a tick already due when the
    // line was lost.
    ASSERT_TRUE(RunEventLoopUntil([&] { return form->Label7time->text() != later; }, 3000))
        << "and goes on, with the line still lost";
    int losses = 0;
    // Counted by text, so a box about something else would not be taken for a second loss.
    for (const auto& box : boxes.Boxes)
        losses += box.Text.contains(QStringLiteral("Liaison perdue"));
    EXPECT_EQ(losses, 1) << "a lasting loss is said once";
    EXPECT_FALSE(form->ReadoutIsFresh()) << "the last reading shows greyed";
    EXPECT_EQ(form->Label6temp->palette().color(QPalette::WindowText), TForm1::StaleReadoutColor);

    ASSERT_TRUE(form->Button8->isEnabled());
    // Closing by hand ends the state itself: the lasting box goes, and the link stops trying to
    // reopen the port.
    form->Button8->click();
    EXPECT_FALSE(boxes.LastingOpen.contains(TForm1::LostLineBox)) << "closing ends what it said";
    EXPECT_FALSE(form->Link->Retrying());
}

// Builds its own window because flow control has to be set before the click that opens the port,
// and the fixture's SetUp has already clicked.
TEST(AcquisitionUnderXoff, OneXoffFailsThePollOnceAndTheWindowGoesOn) {
    BoardSimulator board(SimulatorOptions::Steady(26.0));
    SystemClock clock;
    MessageRecorder boxes;
    TForm1 form(clock, FrenchSettings);
    form.ComPort1->Port = QString::fromStdString(board.DevicePath());
    // Without software flow control the 0x13 byte sent below would be plain data and would not
    // hold the line.
    form.ComPort1->FlowControl.XonXoffIn = form.ComPort1->FlowControl.XonXoffOut = true;
    form.Button7->click();
    ASSERT_TRUE(form.ComPort1->Connected());
    ASSERT_TRUE(RunEventLoopUntil([&] { return form.ReadoutIsFresh(); }, 3000));

    // The board stops the line with one XOFF and never sends XON.
    board.SendUnasked({0x13});
    ASSERT_TRUE(RunEventLoopUntil([&] { return !boxes.Boxes.empty(); }, 4000));
    EXPECT_TRUE(boxes.Boxes[0].Standard);
    // 110 is ETIMEDOUT on Linux: the held write ran out of time.
    EXPECT_EQ(boxes.Boxes[0].Text.toStdString(), "WriteFile function failed (win error code: 110)");

    // Two more polls with the line still held: the clock goes on, and the failure is not said
    // again.
    QString shown = form.Label7time->text();
    int changes = 0;
    EXPECT_TRUE(RunEventLoopUntil(
        [&] {
            // Counts changes of the displayed time, not passes of the loop, so 2 means that the
            // clock moved on twice.
            if (form.Label7time->text() != shown) {
                shown = form.Label7time->text();
                ++changes;
            }
            return changes >= 2;
        },
        3000))
        << "the clock goes on with the line held";
    // Checked after the clock has moved on, which gives later polls time to fail and open a second
    // box if they were going to. The port must still be open: a held line is not a lost one.
    EXPECT_EQ(boxes.Boxes.size(), 1u) << "a lasting failure is said once";
    EXPECT_TRUE(form.ComPort1->Connected());
}

} // namespace
