// The window recording from a board that is unplugged and plugged back in, in real time, with
// the real boxes and nobody to press OK.
#include "ComPortTypes.h"
#include "LogText.h"
#include "MessageBoxSink.h"
#include "ProgramProcesses.h"
#include "TComLed.h"
#include "TComPort.h"
#include "TestSeams.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

constexpr int upMs = 6000;
constexpr int pauseMs = 3000;
constexpr int runMs = 60000;

TEST(WindowReplugTest, TheWindowRidesOutAPulledCable) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board"));
    const auto board =
        StartBoard(link, {QStringLiteral("--replug-every"), QString::number(upMs),
                          QStringLiteral("--replug-pause"), QString::number(pauseMs)});
    ASSERT_TRUE(board->Output.contains("Linked as")) << board->Errors.toStdString();

    const SystemClock clock;
    MessageBoxSink boxes;
    MessageSink::Install(&boxes);
    FileAnswer dialog;
    dialog.Answer = dir.filePath(QStringLiteral("salon.txt"));
    TForm1 form(clock, FrenchSettings);
    form.ComPort1->Port = link;
    form.Button7->click();
    ASSERT_TRUE(form.ComPort1->Connected());
    // A one-second tick: 480 s across the chart.
    form.Edit3->setText(QStringLiteral("480"));
    form.RadioButton4->setChecked(true);
    form.Button1->click();
    ASSERT_EQ(form.Timer3->interval(), 1000);
    form.ButtonSauvegarde->click();
    ASSERT_TRUE(form.Log.Recording);

    // What happened when, as seen from here: the board's lines, the lamp, the file's size.
    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<qint64> unplugged, pluggedBack, recordsAt;
    std::vector<std::pair<qint64, bool>> lamp;
    // Boxes on screen at each look, and whether one of them kept the window from a click.
    std::vector<std::pair<qint64, int>> boxesShown;
    bool modal = false;
    int boxesSeen = 0;
    QSet<QWidget*> known;
    qsizetype seenOutput = 0;
    qint64 fileSize = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = elapsed.elapsed();
        const QByteArray news = board->Output.mid(seenOutput);
        seenOutput = board->Output.size();
        unplugged.insert(unplugged.end(), news.count("Board unplugged"), now);
        pluggedBack.insert(pluggedBack.end(), news.count("Board plugged back in"), now);
        lamp.emplace_back(now, form.ComLed1->Lit());
        int shown = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) {
                ++shown;
                if (!known.contains(widget)) {
                    known.insert(widget);
                    ++boxesSeen;
                }
            }
        boxesShown.emplace_back(now, shown);
        modal = modal || QApplication::activeModalWidget() != nullptr;
        if (const qint64 size = FileBytes(*dialog.Answer).size(); size > fileSize) {
            fileSize = size;
            recordsAt.push_back(now);
        }
    });
    watch.start(20);
    RunEventLoop(runMs);
    watch.stop();

    ASSERT_GE(unplugged.size(), 3u) << board->Output.toStdString();
    ASSERT_GE(pluggedBack.size(), 3u);
    std::printf("%zu unplugs, %d boxes\n", unplugged.size(), boxesSeen);
    EXPECT_GE(boxesSeen, 1) << "a loss is said";
    EXPECT_FALSE(modal) << "\"Fermer Port COM\" stays one click away";
    for (const auto& [at, shown] : boxesShown)
        ASSERT_LE(shown, 1) << at << " ms in";
    // Once the board is back, its box is gone.
    for (const qint64 back : pluggedBack)
        for (const auto& [at, shown] : boxesShown)
            if (at > back + 1500 && at < back + upMs - 1000) {
                EXPECT_EQ(shown, 0) << at << " ms in, board back at " << back;
                break;
            }
    // The lamp is dark while the board is away (a moment allowed for the loss to be seen).
    for (std::size_t k = 0; k < pluggedBack.size(); ++k)
        for (const auto& [at, lit] : lamp) {
            if (at > unplugged[k] + 500 && at < pluggedBack[k] - 100) {
                EXPECT_FALSE(lit) << "lamp lit " << at << " ms in, board away since "
                                  << unplugged[k];
            }
        }
    // Records come back within 4 s of each return.
    for (const qint64 back : pluggedBack) {
        if (back + 4000 > runMs - 500)
            continue;
        const auto next = std::upper_bound(recordsAt.begin(), recordsAt.end(), back);
        ASSERT_NE(next, recordsAt.end()) << "no record after the return at " << back;
        EXPECT_LE(*next - back, 4000) << "return at " << back;
        std::printf("board back at %lld ms, next record %lld ms later\n",
                    static_cast<long long>(back), static_cast<long long>(*next - back));
    }
    form.Button8->click();
    MessageSink::Install(nullptr);
    const QByteArray bytes = FileBytes(*dialog.Answer);
    ASSERT_TRUE(bytes.startsWith(LogHeader()));
    const QByteArray records = bytes.mid(LogHeader().size());
    EXPECT_TRUE(OnlyWholeRecords(records));
    // Only real readings: the board always says 22.5.
    EXPECT_EQ(records.count("\t22,50\r\n"), RecordCount(records));
    EXPECT_GE(RecordCount(records), 15);
}

} // namespace
