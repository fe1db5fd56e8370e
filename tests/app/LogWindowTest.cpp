/*
 * Checks the log file that the window writes, down to its bytes, and what the window shows when
 * writing fails. Most tests open the port quietly, answer the file dialog with a path in a
 * temporary directory, then drive chart ticks by hand with chosen readings and a chosen second.
 * The last test leaves the timers running against the simulated board and reads back what a live
 * session recorded.
 */
#include "EventLoop.h"
#include "LinkProbe.h"
#include "LinkedForm.h"
#include "LogText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>

namespace {

// A file that cannot be opened gives a marker text, so a missing log is not mistaken for an empty
// one.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class LogWindowTest : public LinkedForm {
protected:
    // One chart tick with the given readings at the given second of 14:05.
    void tickAt(int second, std::vector<double> readings) {
        // The clock is set before the tick, because the record takes its time from it and a
        // repeated second is what suppresses a record.
        clock.Time = QTime(14, 5, second);
        double sum = 0.0;
        for (double r : readings)
            sum += r;
        // An empty list plants a sum and a count of zero, which is how a tick without a reading is
        // staged.
        BoardLinkProbe::SetSums(*form->Link, sum, static_cast<std::int32_t>(readings.size()));
        form->Timer3Timer();
        // A box opens once the tick is over.
        QCoreApplication::processEvents();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir;
    FileAnswer dialog;
};

// The dialog's answer is left unset, which stands for a cancelled dialog; the offered path is
// still recorded.
TEST_F(LogWindowTest, CancellingTheDialogChangesNothing) {
    openQuiet();
    form->ButtonSauvegarde->click();
    EXPECT_EQ(dialog.Offered, std::vector<QString>{QString()});
    EXPECT_FALSE(form->Log.Recording);
    EXPECT_TRUE(form->ButtonSauvegarde->isEnabled());
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(LogWindowTest, RecordsOneLinePerTickWithAReadingAndAtMostOnePerSecond) {
    openQuiet();
    dialog.Answer = path("salon.txt");
    form->ButtonSauvegarde->click();
    ASSERT_TRUE(form->Log.Recording);
    EXPECT_FALSE(form->ButtonSauvegarde->isEnabled());
    EXPECT_EQ(contents(path("salon.txt")), LogHeader()) << "the header alone until a tick";

    tickAt(10, {21.5});
    // 20.0 and 20.25 average to 20.125, exactly representable in binary, so the expected 20,13
    // pins halves to rounding up. The -0.003 further down must lose its minus sign when it rounds
    // to zero.
    tickAt(11, {20.0, 20.25}); // 20.125
    tickAt(11, {30.0});        // same second: not logged
    tickAt(12, {});            // no reading: nothing invented
    tickAt(13, {-0.003});
    const QByteArray expected = LogHeader() + "14/12/2007\t14:05:10\t21,50\r\n"
                                              "14/12/2007\t14:05:11\t20,13\r\n"
                                              "14/12/2007\t14:05:13\t0,00\r\n";
    EXPECT_EQ(contents(path("salon.txt")), expected) << "each record is on disk at once";

    // Closing the port ends the recording too, so the tick at second 14 must leave the file as it
    // was.
    form->Button8->click();
    EXPECT_FALSE(form->Log.Recording);
    EXPECT_FALSE(form->ButtonSauvegarde->isEnabled());
    tickAt(14, {25.0});
    EXPECT_EQ(contents(path("salon.txt")), expected);

    // Opening again offers the previous path; the old log becomes salon.BAK beside it.
    open();
    EXPECT_TRUE(form->ButtonSauvegarde->isEnabled());
    form->ButtonSauvegarde->click();
    EXPECT_EQ(dialog.Offered.back(), path("salon.txt"));
    EXPECT_EQ(contents(path("salon.BAK")), expected);
    EXPECT_EQ(contents(path("salon.txt")), LogHeader());
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(LogWindowTest, ALogThatCannotBeCreatedIsReportedAndTheUserMayChooseAgain) {
    openQuiet();
    // The parent directory does not exist, so creation fails; the window must not make the
    // directory itself.
    dialog.Answer = path("absent/salon.txt");
    form->ButtonSauvegarde->click();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Caption, QStringLiteral("Erreur 15"));
    EXPECT_TRUE(boxes.Boxes[0].Text.contains(path("absent/salon.txt")));
    EXPECT_FALSE(form->Log.Recording);
    EXPECT_TRUE(form->ButtonSauvegarde->isEnabled());
    EXPECT_FALSE(QFile::exists(path("absent")));

    dialog.Answer = path("salon.txt");
    form->ButtonSauvegarde->click();
    EXPECT_TRUE(form->Log.Recording);
}

TEST_F(LogWindowTest, AFullDiskIsReportedOnceAndTheRecordingGoesOn) {
    openQuiet();
    dialog.Answer = path("salon.txt");
    form->ButtonSauvegarde->click();
    ASSERT_TRUE(form->Log.Recording);

    // The file may not grow past its header.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it leaves
    // the write to fail with an error the window can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    // Lowering just the soft limit allows it to be raised again without privileges.
    full.rlim_cur = static_cast<rlim_t>(LogHeader().size());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    tickAt(10, {21.5});
    tickAt(11, {21.5});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    // With room again, this record is written. The two that failed are not retried, and their two
    // failures gave a single box.
    tickAt(12, {22.0});
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Caption, QStringLiteral("Erreur 16"));
    EXPECT_TRUE(form->Log.Recording);
    EXPECT_EQ(contents(path("salon.txt")), LogHeader() + "14/12/2007\t14:05:12\t22,00\r\n");
}

// The clock moves on by one second at every reading of it.
class SteppingClock final : public Clock {
public:
    QDate CurrentDate() const override { return QDate(2007, 12, 14); }
    // The new time is returned, so the first reading gives 14:05:01. No two readings share a
    // second, so the limit of one record per second never drops a tick here.
    QTime CurrentTime() const override { return time = time.addSecs(1); }
    mutable QTime time{14, 5, 0};
};

TEST(LogLinkTest, ASessionWithTheBoardIsRecordedByteForByte) {
    BoardSimulator board(SimulatorOptions::Steady(26.0));
    SteppingClock clock;
    MessageRecorder boxes;
    FileAnswer dialog;
    QTemporaryDir dir;
    TForm1 form(clock, FrenchSettings);
    form.ComPort1->Port = QString::fromStdString(board.DevicePath());
    form.Button7->click();
    ASSERT_TRUE(form.ComPort1->Connected());
    // 480 seconds over 480 steps give one tick per second, so two records fit well within the 8 s
    // wait.
    form.Edit3->setText(QStringLiteral("480"));
    form.RadioButton4->setChecked(true);
    form.Button1->click();
    dialog.Answer = dir.filePath(QStringLiteral("essai"));
    form.ButtonSauvegarde->click();
    ASSERT_TRUE(form.Log.Recording);

    // Two records at least: the header and two CR LF more.
    EXPECT_TRUE(
        RunEventLoopUntil([&] { return contents(*dialog.Answer).count("\r\n") >= 5 + 2; }, 8000));
    form.Button8->click();
    ASSERT_FALSE(form.Log.Recording);
    EXPECT_TRUE(boxes.Boxes.empty());

    const QByteArray bytes = contents(dialog.Answer.value());
    ASSERT_TRUE(bytes.startsWith(LogHeader()));
    // Splitting at LF leaves the CR at the end of each record, which is why the last field is
    // compared with one.
    const QList<QByteArray> records = bytes.mid(LogHeader().size()).split('\n');
    ASSERT_GE(records.size(), 3) << bytes.toStdString(); // two records and the empty tail
    EXPECT_TRUE(records.back().isEmpty()) << "nothing after the last CR LF";
    QByteArray previousTime;
    for (qsizetype i = 0; i + 1 < records.size(); ++i) {
        const QList<QByteArray> fields = records[i].split('\t');
        ASSERT_EQ(fields.size(), 3) << records[i].toStdString();
        EXPECT_EQ(fields[0], "14/12/2007");
        EXPECT_EQ(fields[1].size(), 8);
        // Times have a fixed width of eight characters, as in 14:05:01, so comparing bytes also
        // compares times.
        EXPECT_GT(fields[1], previousTime);
        EXPECT_EQ(fields[2], "26,00\r");
        previousTime = fields[1];
    }
}

} // namespace
