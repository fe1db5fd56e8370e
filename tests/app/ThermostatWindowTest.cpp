/*
 * Follows thermostat thresholds from the edit boxes to the frames a simulated board receives, and
 * back. The table test sets known thresholds, types a text, clicks and compares the one frame
 * sent, the edit and the stored values, with the board kept silent so that no reply changes them.
 * The link tests let the board answer, and cover acknowledgements, reading back what the chip
 * holds, and replies that come 400 ms late. In each test the link is opened first, since frames
 * and replies need it.
 */
#include "EventLoop.h"
#include "LinkProbe.h"
#include "LinkedForm.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <vector>

namespace {

using Frame = BoardSimulator::Frame;

struct WriteCase {
    const char* name;
    Threshold which;
    double th, tl; // ThresholdTH and ThresholdTL before the click
    const char* typed;
    const char* caption; // nullptr: accepted
    // A write carries the value in half degrees as nine bits in two's complement, high byte first.
    // 125 gives 250, or 0x00 0xFA; -55 gives -110, which is 512 - 110 = 402, or 0x01 0x92. A
    // read-back carries zeros.
    Frame sent;          // the write, or the read-back after a refusal
    // A number that breaks a rule is replaced by the old threshold, while text that is no number
    // stays for the user to correct.
    const char* editAfter;
    double valueAfter;
};

// The rules are tried in a fixed order: readable, within -55 to 125, a multiple of 0.5, then TH
// above TL. So 130,25 breaks two rules and reports the range. TH uses Erreur 07 to 10 and TL 11 to
// 14, each for range, step, order and unreadable text.
const WriteCase writeCases[] = {
    {"TH125", Threshold::TH, 15, 10, "125", nullptr, {0x01, 0x00, 0xFA}, "125", 125},
    {"TLMinus55", Threshold::TL, 15, 10, "-55", nullptr, {0x02, 0x01, 0x92}, "-55", -55},
    {"TLRightAfterStart", Threshold::TL, 15, 10, "12", nullptr, {0x02, 0x00, 0x18}, "12", 12},
    {"THHalfDegree", Threshold::TH, 15, 10, "22,5", nullptr, {0x01, 0x00, 0x2D}, "22,5", 22.5},
    {"TH125AndAHalf", Threshold::TH, 15, 10, "125,5", "Erreur 07", {0xA1, 0, 0}, "15", 15},
    {"THBelowMinus55", Threshold::TH, 15, 10, "-55,5", "Erreur 07", {0xA1, 0, 0}, "15", 15},
    {"RangeBeforeStep", Threshold::TH, 15, 10, "130,25", "Erreur 07", {0xA1, 0, 0}, "15", 15},
    {"THQuarterDegree", Threshold::TH, 15, 10, "20,25", "Erreur 08", {0xA1, 0, 0}, "15", 15},
    {"THEqualsTL", Threshold::TH, 15, 10, "10", "Erreur 09", {0xA1, 0, 0}, "15", 15},
    {"TLEqualsTH", Threshold::TL, 15, 10, "15", "Erreur 13", {0xA2, 0, 0}, "10", 10},
    {"TLOutOfRange", Threshold::TL, 15, 10, "-60", "Erreur 11", {0xA2, 0, 0}, "10", 10},
    {"TLQuarterDegree", Threshold::TL, 15, 10, "1,75", "Erreur 12", {0xA2, 0, 0}, "10", 10},
    {"OldValueInGeneralForm",
     Threshold::TH,
     22.5,
     10,
     "200",
     "Erreur 07",
     {0xA1, 0, 0},
     "22,5",
     22.5},
    {"THEmpty", Threshold::TH, 15, 10, "", "Erreur 10", {0xA1, 0, 0}, "", 15},
    {"THLetters", Threshold::TH, 15, 10, "vingt", "Erreur 10", {0xA1, 0, 0}, "vingt", 15},
    {"THPointUnderFrenchSettings",
     Threshold::TH,
     15,
     10,
     "22.5",
     "Erreur 10",
     {0xA1, 0, 0},
     "22.5",
     15},
    {"TLLetters", Threshold::TL, 15, 10, "abc", "Erreur 14", {0xA2, 0, 0}, "abc", 10},
};

// LinkedForm brings no parameter of its own, so the interface adds it.
class ThresholdWriteTest : public LinkedForm, public testing::WithParamInterface<WriteCase> {};

TEST_P(ThresholdWriteTest, ChecksSendsAndRestores) {
    const WriteCase& c = GetParam();
    openQuiet();
    board->SetSilent(true); // no read-back reply overwrites what the click left
    // Set straight into the window's state, so each row starts from its own pair without sending
    // frames that would count below.
    BoardLinkProbe::SetThresholds(*form->Link, c.th, c.tl);
    const bool th = c.which == Threshold::TH;
    QLineEdit* edit = th ? form->EditTH : form->EditTL;
    edit->setText(QString::fromUtf8(c.typed));

    (th ? form->ButtonWriteTH : form->ButtonWriteTL)->click();

    if (c.caption) {
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Caption, QString::fromUtf8(c.caption));
        EXPECT_FALSE(boxes.Boxes[0].Standard);
    } else {
        EXPECT_TRUE(boxes.Boxes.empty());
    }
    ASSERT_TRUE(board->WaitForFrames(framesAtOpening + 1, std::chrono::seconds(2)));
    // Waiting for the first frame would miss a second one sent by mistake; the extra 20 ms let it
    // arrive before the exact comparison.
    RunEventLoop(20);
    EXPECT_EQ(framesSinceOpening(), std::vector<Frame>{c.sent});
    EXPECT_EQ(edit->text(), QString::fromUtf8(c.editAfter));
    EXPECT_EQ(th ? form->Board.ThresholdTH : form->Board.ThresholdTL, c.valueAfter);
    // The threshold that was not written must keep its value, accepted or not.
    EXPECT_EQ(th ? form->Board.ThresholdTL : form->Board.ThresholdTH, th ? c.tl : c.th);
}

INSTANTIATE_TEST_SUITE_P(Entries, ThresholdWriteTest, testing::ValuesIn(writeCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ThermostatLinkTest : public LinkedForm {};

TEST_F(ThermostatLinkTest, WritesReachTheBoardAndARefusedAcknowledgementIsReported) {
    openQuiet();
    form->EditTH->setText(QStringLiteral("25"));
    form->ButtonWriteTH->click();
    ASSERT_TRUE(RunEventLoopUntil([&] { return board->TH() == 25.0; }, 2000));
    // The board holds the value before its acknowledgement has travelled back, so the flag needs a
    // little longer.
    RunEventLoop(50);
    EXPECT_EQ(form->Board.WaitWriteTH, 0) << "the acknowledgement came back";
    EXPECT_TRUE(boxes.Boxes.empty());

    form->EditTL->setText(QStringLiteral("-0,5"));
    form->ButtonWriteTL->click();
    ASSERT_TRUE(RunEventLoopUntil([&] { return form->Board.WaitWriteTL == 0; }, 2000));
    EXPECT_EQ(board->TL(), -0.5);

    board->SetBadAck(true);
    form->EditTL->setText(QStringLiteral("5"));
    form->ButtonWriteTL->click();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !boxes.Boxes.empty(); }, 2000));
    EXPECT_EQ(boxes.Boxes[0], (MessageRecorder::Box{false, QStringLiteral("Erreur de réception !"),
                                                    QStringLiteral("Erreur 05")}));
    EXPECT_EQ(form->Board.ThresholdTL, 5.0) << "the sent value stays";
    EXPECT_EQ(form->EditTL->text(), QStringLiteral("5"));

    // "Lecture" shows what the chip holds.
    boxes.Boxes.clear();
    // The edit still shows the 5 that was sent, so the wait can end only when the reply replaces
    // it.
    form->ButtonReadTL->click();
    ASSERT_TRUE(
        RunEventLoopUntil([&] { return form->EditTL->text() == QStringLiteral("-0,5"); }, 2000));
    EXPECT_EQ(form->Board.ThresholdTL, -0.5);
    // The values in half degrees: 25 is 50 (0x32), -0,5 is -1 (0x1FF in nine bits) and 5 is 10
    // (0x0A). The last frame is the read.
    const std::vector<Frame> frames{
        {0x01, 0x00, 0x32}, {0x02, 0x01, 0xFF}, {0x02, 0x00, 0x0A}, {0xA2, 0x00, 0x00}};
    EXPECT_EQ(framesSinceOpening(), frames);
}

// A DS1620 conversion can hold a reply back most of a second: every reply then comes while
// the next request could already be going out.
TEST_F(ThermostatLinkTest, ABoardFourHundredMsLateGetsEachReplyMatchedToItsRequest) {
    board->SetTemperature(21.5);
    board->SetReplyDelay(std::chrono::milliseconds(400));
    QTemporaryDir dir;
    FileAnswer dialog;
    dialog.Answer = dir.filePath(QStringLiteral("late.txt"));
    std::vector<double> shown;
    // After the window's own handler: the clock moves on, and the readout is checked.
    QObject::connect(form->Timer1, &Schedule::timeout, [&] {
        // The fixed clock stands still by itself; without this step every record would carry the
        // same time.
        clock.Time = clock.Time.addSecs(1);
        shown.push_back(form->Board.LastTemperature);
    });
    open();
    form->ButtonSauvegarde->click();
    ASSERT_TRUE(form->Log.Recording);

    struct Step {
        Threshold which;
        bool write;
        const char* text; // typed for a write, expected back from a read
        double value;
    };
    const Step steps[] = {
        {Threshold::TH, true, "25", 25},     {Threshold::TH, false, "25", 25},
        {Threshold::TL, true, "5", 5},       {Threshold::TL, false, "5", 5},
        {Threshold::TH, true, "30,5", 30.5}, {Threshold::TH, false, "30,5", 30.5},
        {Threshold::TL, true, "-3,5", -3.5}, {Threshold::TL, false, "-3,5", -3.5},
    };
    // Clicks fall at every phase of the poll and of its late reply: one pause a step, each
    // pause once.
    const int pauses[] = {130, 370, 610, 850, 290, 530, 770};
    int k = 0;
    for (const Step& step : steps) {
        // There are seven pauses for eight steps, so the last step wraps round to 130 ms.
        RunEventLoop(pauses[k++ % std::size(pauses)]);
        const bool th = step.which == Threshold::TH;
        QLineEdit* edit = th ? form->EditTH : form->EditTL;
        if (step.write) {
            edit->setText(QString::fromUtf8(step.text));
            (th ? form->ButtonWriteTH : form->ButtonWriteTL)->click();
            ASSERT_TRUE(RunEventLoopUntil(
                [&] { return (th ? board->TH() : board->TL()) == step.value; }, 3000))
                << step.text;
        } else {
            // Emptied first, so any text that appears comes from the reply and not from the write
            // before it.
            edit->clear();
            (th ? form->ButtonReadTH : form->ButtonReadTL)->click();
            ASSERT_TRUE(RunEventLoopUntil([&] { return !edit->text().isEmpty(); }, 3000));
            EXPECT_EQ(edit->text(), QString::fromUtf8(step.text)) << "Lecture " << k;
            EXPECT_EQ(th ? form->Board.ThresholdTH : form->Board.ThresholdTL, step.value);
        }
    }
    // Polls may be skipped while thermostat requests hold the line; once it is free they go on.
    const auto records = [&] {
        // The file is read anew at each call, so calling it twice shows how far the log has grown.
        // A file that cannot be opened counts as no records.
        QFile log(dialog.Answer.value());
        std::vector<QByteArray> means;
        if (!log.open(QIODevice::ReadOnly))
            return means;
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split('\t');
            // Keeps lines of three tab-separated fields whose first holds a slash, as a date does;
            // other lines are passed over.
            if (fields.size() == 3 && fields[0].contains('/'))
                means.push_back(fields[2]);
        }
        return means;
    };
    const std::size_t afterRequests = records().size();
    // Two records beyond those already there show that polling has resumed, and not merely that an
    // earlier reading was written.
    EXPECT_TRUE(RunEventLoopUntil([&] { return records().size() >= afterRequests + 2; }, 8000));
    form->Button8->click();

    EXPECT_TRUE(boxes.Boxes.empty()) << boxes.Boxes.front().Caption.toStdString();
    EXPECT_EQ(board->TH(), 30.5);
    EXPECT_EQ(board->TL(), -3.5);
    // A threshold reply taken for a temperature would show up here as 25, 5, 30.5 or -3.5.
    for (double t : shown)
        EXPECT_TRUE(t == 20.0 || t == 21.5) << t;
    for (const QByteArray& mean : records())
        EXPECT_EQ(mean, "21,50");
}

} // namespace
