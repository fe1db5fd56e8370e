#include "HistoryWindow.h"
#include "EventLoop.h"
#include "HistoryChart.h"
#include "LogWriting.h"
#include "TestSeams.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <ostream>
#include <set>

namespace {

class HistoryWindowTest : public testing::Test {
protected:
    // A log of `count` records `period` seconds apart from 14:00 on 17/12/2026.
    QString writeLog(const char* name, int count, int period = 1, int firstSecond = 0) {
        std::vector<LoggedMoment> moments;
        const QDateTime start(QDate(2026, 12, 17), QTime(14, 0));
        for (int i = 0; i < count; ++i)
            moments.push_back(
                {start.addSecs(firstSecond + i * period), 20.0 + std::sin(i / 10.0) * 3});
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(LogBytes(moments, FrenchSettings()));
        return path;
    }
    static void append(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }
    // A log of 10 records, then a hole of `holeBytes` (a sparse file: large on disk in no
    // time), then 10 more records an hour later. The hole reads as one overlong line.
    QString logWithAHole(const char* name, qint64 holeBytes) {
        const QString path = writeLog(name, 10);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.resize(file.size() + holeBytes));
        EXPECT_TRUE(file.seek(file.size()));
        file.write("\r\n");
        for (int i = 0; i < 10; ++i)
            file.write(LogRecord(QStringLiteral("17/12/2026"),
                                 QStringLiteral("15:00:%1").arg(i, 2, 10, QLatin1Char('0')), 21,
                                 FrenchSettings()));
        return path;
    }
    // Watches for the reading progress dialog while a read runs; presses "Annuler" if asked.
    struct ProgressWatch {
        ProgressWatch(HistoryWindow& window, bool cancel) {
            QObject::connect(&poll, &QTimer::timeout, [&window, cancel, this] {
                auto* dialog = window.findChild<QProgressDialog*>();
                if (dialog == nullptr)
                    return;
                Seen = true;
                ReadOffThread = ReadOffThread || readingThreadRunning();
                if (!cancel)
                    return;
                for (QPushButton* button : dialog->findChildren<QPushButton*>())
                    if (button->text() == QStringLiteral("Annuler") && !Pressed) {
                        Pressed = true;
                        button->click();
                    }
            });
            poll.start(5);
        }
        QTimer poll;
        bool Seen = false;
        bool Pressed = false;
        bool ReadOffThread = false;
    };
    // Whether the window's reading thread is running, as the system sees it.
    static bool readingThreadRunning() {
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile name(tasks.filePath(task + QStringLiteral("/comm")));
            if (name.open(QIODevice::ReadOnly) &&
                name.readAll().trimmed() == HistoryWindow::ReadingThreadName)
                return true;
        }
        return false;
    }
    qsizetype pointCount() const { return window.Chart()->Series()->data()->size(); }
    int nanCount() const {
        int nans = 0;
        for (const QCPGraphData& p : *window.Chart()->Series()->data())
            nans += std::isnan(p.value);
        return nans;
    }

    QTemporaryDir dir;
    HistoryWindow window;
};

TEST_F(HistoryWindowTest, ShowsEveryRecordOfASmallLogWithItsStatisticsAndDays) {
    window.resize(1000, 600);
    window.show();
    window.OpenFiles({writeLog("salon.txt", 100)});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("salon.txt")); // the desktop adds the name
    EXPECT_EQ(pointCount(), 100);
    EXPECT_EQ(nanCount(), 0);
    const history::Stats shown = window.Chart()->ShownStats();
    EXPECT_EQ(shown.Count, 100);
    EXPECT_NEAR(shown.Maximum, 23.0, 0.01);
    EXPECT_NEAR(shown.Minimum, 17.0, 0.01);
    EXPECT_TRUE(window.StatsText().contains(QStringLiteral("Relevés : 100")));
    ASSERT_EQ(window.DayTable()->rowCount(), 1);
    EXPECT_EQ(window.DayTable()->item(0, 0)->text(), QStringLiteral("salon"));
    EXPECT_EQ(window.DayTable()->item(0, 1)->text(),
              DateText(QDate(2026, 12, 17), RegionalSettings::FromSystem()));
    EXPECT_EQ(window.DayTable()->item(0, 5)->text(), QStringLiteral("100"));
}

TEST_F(HistoryWindowTest, BreaksTheLineAtAGapLongerThanTwoPeriods) {
    const QString path = writeLog("trou.txt", 50, 10);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // 21 s after the last record: just over two periods of 10 s.
    file.write(
        LogRecord(QStringLiteral("17/12/2026"), QStringLiteral("14:08:31"), 20, FrenchSettings()));
    file.write(
        LogRecord(QStringLiteral("17/12/2026"), QStringLiteral("14:08:51"), 20, FrenchSettings()));
    file.close();
    window.OpenFiles({path});
    EXPECT_EQ(window.Document().Rooms()[0].Period(), 10);
    EXPECT_EQ(nanCount(), 1);
    EXPECT_EQ(pointCount(), 53);
}

TEST_F(HistoryWindowTest, HandsThePlotAFewPointsPerColumnForALongRange) {
    window.resize(1000, 600);
    window.show();
    window.OpenFiles({writeLog("jour.txt", 86400)});
    const int columns = window.Chart()->axisRect()->width();
    EXPECT_GT(pointCount(), columns);
    EXPECT_LE(pointCount(), 4 * columns + 4);
    // The extremes survive the thinning.
    double low = 1e9;
    double high = -1e9;
    for (const QCPGraphData& p : *window.Chart()->Series()->data()) {
        low = std::min(low, p.value);
        high = std::max(high, p.value);
    }
    EXPECT_FLOAT_EQ(low, window.Chart()->ShownStats().Minimum);
    EXPECT_FLOAT_EQ(high, window.Chart()->ShownStats().Maximum);
    // Zoomed to ten minutes, every record is there again.
    const double start = window.Document().Rooms()[0].Records()[1000].Instant();
    window.Chart()->ShowRange(start, start + 599);
    EXPECT_EQ(window.Chart()->ShownStats().Count, 600);
    EXPECT_EQ(pointCount(), 602); // with one record beyond each edge
}

TEST_F(HistoryWindowTest, FollowsAGrowingFileAndReopensOneReplacedByANewRecording) {
    const QString path = writeLog("suivi.txt", 10);
    window.OpenFiles({path});
    ASSERT_EQ(window.Document().Rooms()[0].Records().size(), 10u);
    append(path, LogRecord(QStringLiteral("17/12/2026"), QStringLiteral("14:00:10"), 30,
                           FrenchSettings()) +
                     "17/12/2026\t14:00:1"); // the next record is still being written
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return window.Document().Rooms()[0].Records().size() == 11; }, 5000));
    EXPECT_EQ(pointCount(), 11);
    EXPECT_FLOAT_EQ(window.Chart()->ShownStats().Maximum, 30.f);
    append(path, "1\t31,00\r\n");
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return window.Document().Rooms()[0].Records().size() == 12; }, 5000));
    EXPECT_TRUE(window.Document().SkippedSummary().isEmpty());

    // A new recording under the same name: the old file becomes the backup.
    ASSERT_TRUE(QFile::rename(path, dir.filePath(QStringLiteral("suivi.BAK"))));
    // It already holds more records than the old one did.
    writeLog("suivi.txt", 20, 1, 3600);
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return window.Document().Rooms()[0].Records().size() == 20; }, 5000));
    EXPECT_EQ(pointCount(), 20);
    EXPECT_EQ(window.Chart()->ShownStats().Count, 20);
}

TEST_F(HistoryWindowTest, OpensDroppedFilesJoinedInTimeOrder) {
    // Two daily files of one recording: one room.
    const QString later = writeLog("piece-2026-12-18.txt", 5, 1, 100);
    const QString earlier = writeLog("piece-2026-12-17.txt", 5);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(later), QUrl::fromLocalFile(earlier)});
    window.show();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    ASSERT_EQ(window.Document().Rooms()[0].Records().size(), 10u);
    EXPECT_TRUE(
        std::is_sorted(window.Document().Rooms()[0].Records().begin(),
                       window.Document().Rooms()[0].Records().end(),
                       [](const auto& a, const auto& b) { return a.Instant() < b.Instant(); }));
    EXPECT_EQ(nanCount(), 1); // 95 s between the files
}

TEST_F(HistoryWindowTest, NamesAFileItCannotReadAndCountsSkippedLines) {
    const QString path = writeLog("abime.txt", 5);
    append(path, "n'importe quoi\r\n");
    MessageRecorder boxes;
    window.OpenFiles({path, dir.filePath(QStringLiteral("absent.txt"))});
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_TRUE(boxes.Boxes[0].Text.contains(QStringLiteral("absent.txt : fichier introuvable")));
    EXPECT_EQ(window.Document().Rooms()[0].Records().size(), 5u);
    EXPECT_TRUE(window.StatusText().contains(QStringLiteral("absent.txt : fichier introuvable")))
        << window.StatusText().toStdString();
    EXPECT_TRUE(window.StatusText().contains(
        QStringLiteral("1 ligne illisible ignorée (abime.txt : ligne 11)")))
        << window.StatusText().toStdString();
}

struct PictureCase {
    const char* name;
    const char* file;
    QSize size;
};

// Read in test names.
void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

class HistoryPictureTest : public HistoryWindowTest,
                           public testing::WithParamInterface<PictureCase> {};

TEST_P(HistoryPictureTest, ExportsTheChartAtTheSizeAsked) {
    const PictureCase& c = GetParam();
    window.resize(900, 500);
    window.show();
    window.OpenFiles({writeLog("image.txt", 3000)});
    const QString out = dir.filePath(QString::fromLatin1(c.file));
    ASSERT_TRUE(window.ExportPicture(out, c.size));
    const QSize expected = c.size.isEmpty() ? window.Chart()->size() : c.size;
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    if (out.endsWith(QStringLiteral(".svg"))) {
        EXPECT_TRUE(bytes.contains("<svg"));
        EXPECT_TRUE(bytes.contains(QStringLiteral("width=\"%1").arg(expected.width()).toUtf8()));
    } else {
        const QImage image = QImage::fromData(bytes);
        EXPECT_EQ(image.size(), expected);
    }
    EXPECT_LE(pointCount(), 4 * window.Chart()->axisRect()->width() + 4) << "back to the screen's";
}

INSTANTIATE_TEST_SUITE_P(Pictures, HistoryPictureTest,
                         testing::Values(PictureCase{"PngAsShown", "a.png", QSize()},
                                         PictureCase{"PngLarge", "b.png", QSize(1600, 800)},
                                         PictureCase{"SvgAsked", "c.svg", QSize(800, 400)}),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(HistoryWindowTest, ExportsTheShownRecordsAsCsv) {
    window.resize(1000, 600);
    window.show();
    window.OpenFiles({writeLog("csv.txt", 600)});
    const double start = window.Document().Rooms()[0].Records()[100].Instant();
    window.Chart()->ShowRange(start, start + 49);
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    ASSERT_TRUE(window.ExportCsv(out, CsvForm::International));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().trimmed().split('\n');
    ASSERT_EQ(rows.size(), 51); // the title row and 50 records
    EXPECT_TRUE(rows[1].startsWith("2026-12-17T14:01:40"));
}

// A followed log overwritten in place by a bigger copy (same inode): the window shows exactly
// the copy, not the old records mixed with the new.
TEST_F(HistoryWindowTest, ShowsExactlyWhatAFileRewrittenInPlaceHolds) {
    const QString path = writeLog("salon.txt", 10);
    window.OpenFiles({path});
    ASSERT_EQ(window.Document().Rooms()[0].Records().size(), 10u);
    const QString other = dir.filePath(QStringLiteral("autre.txt"));
    {
        std::vector<LoggedMoment> moments;
        for (int i = 0; i < 40; ++i)
            moments.push_back({QDateTime(QDate(2026, 12, 18), QTime(9, 0)).addSecs(i), 25.0});
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(LogBytes(moments, FrenchSettings()));
    }
    QFile from(other);
    ASSERT_TRUE(from.open(QIODevice::ReadOnly));
    QFile to(path);
    ASSERT_TRUE(to.open(QIODevice::ReadWrite)); // no truncation first, as `cp` onto a file
    to.write(from.readAll());
    to.close();
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return window.Document().Rooms()[0].Records().size() == 40; }, 2000));
    std::cout << "  [ shown after ] " << timer.elapsed() << " ms\n";
    EXPECT_EQ(window.Chart()->ShownStats().Count, 40);
    EXPECT_DOUBLE_EQ(window.Chart()->ShownStats().Minimum, 25.0);
    EXPECT_DOUBLE_EQ(window.Chart()->ShownStats().Maximum, 25.0);
    EXPECT_EQ(window.DayTable()->rowCount(), 1);
    EXPECT_TRUE(window.StatusText().contains(QStringLiteral("réécrit")))
        << window.StatusText().toStdString();
}

// Removed and put back: said both times, and the records come back with the file.
TEST_F(HistoryWindowTest, SaysWhenAFollowedFileGoesAndComesBack) {
    const QString path = writeLog("salon.txt", 10);
    window.OpenFiles({path});
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".ailleurs")));
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return window.StatusText().contains(QStringLiteral("salon.txt a disparu")); }, 3000));
    EXPECT_EQ(window.Document().Rooms()[0].Records().size(), 10u);
    writeLog("salon.txt", 12);
    ASSERT_TRUE(RunEventLoopUntil(
        [&] { return window.StatusText().contains(QStringLiteral("salon.txt est revenu")); },
        3000));
    EXPECT_EQ(window.Document().Rooms()[0].Records().size(), 12u);
}

// Exporting onto the open log is refused with a French box before any question, and the log
// stays as it was.
TEST_F(HistoryWindowTest, RefusesToExportOntoTheOpenLog) {
    MessageRecorder boxes;
    const QString path = writeLog("salon.txt", 10);
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    window.OpenFiles({path});
    bool asked = false;
    window.ConfirmReplace = [&](const QString&) { return asked = true; };
    window.ChooseExportPath = [&](const QString&, QString*) { return path; };
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text().startsWith(QStringLiteral("Exporter les")))
            action->trigger();
    EXPECT_FALSE(asked);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_TRUE(boxes.Boxes[0].Text.startsWith(QStringLiteral("Export refusé")))
        << boxes.Boxes[0].Text.toStdString();
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

// Sixty rooms: each its own colour and line style pair, the legend beside the curves rather
// than over them, and a window that still fits a 1,024-pixel screen.
TEST_F(HistoryWindowTest, FitsSixtyRoomsOnASmallScreen) {
    QStringList paths;
    for (int i = 0; i < 60; ++i)
        paths << writeLog(QStringLiteral("piece%1.txt").arg(i).toLatin1().constData(), 20, 1, i);
    window.resize(1280, 1000);
    window.show();
    window.OpenFiles(paths);
    window.Chart()->replot(QCustomPlot::rpImmediateRefresh);
    EXPECT_LE(window.minimumSizeHint().height(), 1024);
    EXPECT_LE(window.height(), 1024);
    const QRect legend = window.Chart()->legend->outerRect();
    EXPECT_TRUE(window.Chart()->legend->visible());
    EXPECT_FALSE(legend.intersects(window.Chart()->axisRect()->rect()));
    EXPECT_TRUE(window.Chart()->rect().contains(legend));
    std::set<std::pair<QRgb, int>> looks;
    for (int g = 0; g < window.Chart()->graphCount(); ++g) {
        const QPen pen = window.Chart()->graph(g)->pen();
        looks.insert({pen.color().rgb(), static_cast<int>(pen.style())});
    }
    EXPECT_EQ(looks.size(), 50u); // ten colours by five styles, then again
}

// A tick off the whole minute keeps its seconds in its label, whatever the span shown.
TEST_F(HistoryWindowTest, LabelsTicksOffTheMinuteWithTheirSeconds) {
    window.resize(1000, 600);
    window.show();
    window.OpenFiles({writeLog("salon.txt", 3600)});
    const double from = QDateTime(QDate(2026, 12, 17), QTime(14, 7, 30)).toSecsSinceEpoch();
    int offTheMinuteSeen = 0;
    for (const double span : {900.0, 1500.0, 2400.0}) {
        window.Chart()->ShowRange(from, from + span);
        window.Chart()->replot(QCustomPlot::rpImmediateRefresh);
        const QVector<double> ticks = window.Chart()->xAxis->tickVector();
        const QVector<QString> labels = window.Chart()->xAxis->tickVectorLabels();
        ASSERT_EQ(ticks.size(), labels.size());
        for (int i = 0; i < ticks.size(); ++i) {
            const bool offTheMinute = std::fmod(ticks[i], 60) != 0;
            offTheMinuteSeen += offTheMinute;
            EXPECT_EQ(labels[i].section(u'\n', 0, 0).count(u':'), offTheMinute ? 2 : 1)
                << span << " " << labels[i].toStdString();
        }
    }
    EXPECT_GT(offTheMinuteSeen, 0);
}

// Each failure shows its French text in a box and on the status line, where it replaces the
// success before it: an export that fails, a zone that does not exist, a refused output.
TEST_F(HistoryWindowTest, ShowsEveryFailureInTheWindow) {
    MessageRecorder boxes;
    const QString path = writeLog("salon.txt", 10);
    window.OpenFiles({path});
    QString target = dir.filePath(QStringLiteral("rapport.csv"));
    window.ChooseExportPath = [&](const QString&, QString*) { return target; };
    window.ConfirmReplace = [](const QString&) { return true; };
    const auto exportCsv = [&] {
        for (QAction* action : window.findChildren<QAction*>())
            if (action->text().startsWith(QStringLiteral("Exporter les")))
                action->trigger();
    };
    exportCsv();
    ASSERT_TRUE(window.StatusText().startsWith(QStringLiteral("Relevés exportés")));
    struct Failure {
        std::function<void()> Cause;
        const char* Text;
    };
    const Failure failures[] = {
        {[&] {
             target = dir.filePath(QStringLiteral("absent/rapport.csv"));
             exportCsv();
         },
         "Échec de l'export dans"},
        {[&] {
             window.ChooseZone = [] { return std::optional(QStringLiteral("Mars/Olympus")); };
             for (QAction* action : window.findChildren<QAction*>())
                 if (action->text().startsWith(QStringLiteral("&Fuseau")))
                     action->trigger();
         },
         "Fuseau inconnu : « Mars/Olympus »"},
        {[&] {
             target = path;
             exportCsv();
         },
         "Export refusé : la sortie"},
    };
    for (const Failure& f : failures) {
        boxes.Boxes.clear();
        f.Cause();
        ASSERT_EQ(boxes.Boxes.size(), 1u) << f.Text;
        EXPECT_TRUE(boxes.Boxes[0].Text.startsWith(QString::fromUtf8(f.Text)))
            << boxes.Boxes[0].Text.toStdString();
        EXPECT_TRUE(window.StatusText().startsWith(QString::fromUtf8(f.Text)))
            << window.StatusText().toStdString();
        EXPECT_FALSE(window.StatusText().contains(QStringLiteral("exportés")));
    }
}

// Dates that read both ways are asked about once, and the answer places them.
TEST_F(HistoryWindowTest, AsksOnceForTheOrderOfDayAndMonth) {
    std::vector<LoggedMoment> moments{{QDateTime(QDate(2026, 12, 4), QTime(9, 0)), 20}};
    const QString path = dir.filePath(QStringLiteral("salon.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(LogBytes(moments, FrenchSettings()));
    file.close();
    QStringList asked;
    window.AskDateOrder = [&](const QStringList& rooms) {
        asked += rooms;
        return std::optional(DateOrder::MonthDayYear);
    };
    window.OpenFiles({path});
    window.OpenFiles({path});
    EXPECT_EQ(asked, QStringList{QStringLiteral("salon")});
    ASSERT_EQ(window.Document().RecordCount(), 1);
    EXPECT_EQ(window.Document().Rooms()[0].Records()[0].LocalSeconds(),
              WallSeconds(QDate(2026, 4, 12), QTime(9, 0)));
}

// The files opened are offered again by the next window.
TEST_F(HistoryWindowTest, RemembersRecentFilesAcrossRuns) {
    const QString path = writeLog("salon.txt", 10);
    window.RecentFilesStore = dir.filePath(QStringLiteral("reglages/historique.ini"));
    window.OpenFiles({path});
    HistoryWindow next;
    next.RecentFilesStore = window.RecentFilesStore;
    EXPECT_EQ(next.RecentFiles(), QStringList{QFileInfo(path).absoluteFilePath()});
}

// Two rooms: a series each in its own colour, a legend, statistics per room, and a selected
// range measured per room.
TEST_F(HistoryWindowTest, ShowsTwoRoomsSideBySide) {
    window.resize(1000, 600);
    window.show();
    window.OpenFiles({writeLog("salon.txt", 100), writeLog("chambre.txt", 100, 1, 50)});
    ASSERT_EQ(window.Chart()->RoomCount(), 2u);
    EXPECT_TRUE(window.Chart()->legend->visible());
    EXPECT_NE(window.Chart()->Series(0)->pen().color(), window.Chart()->Series(1)->pen().color());
    EXPECT_EQ(window.Chart()->ShownStats(0).Count, 100);
    EXPECT_EQ(window.Chart()->ShownStats(1).Count, 100);
    EXPECT_TRUE(window.StatsText().contains(QStringLiteral("salon : ")));
    EXPECT_TRUE(window.StatsText().contains(QStringLiteral("chambre : ")));
    EXPECT_EQ(window.DayTable()->rowCount(), 2);
    const double start = window.Document().Rooms()[0].Records()[60].Instant();
    window.Chart()->Select(start, start + 9);
    EXPECT_EQ(window.Chart()->SelectedStats(0).Count, 10);
    EXPECT_EQ(window.Chart()->SelectedStats(1).Count, 10);
    EXPECT_TRUE(window.SelectionText().contains(QStringLiteral("chambre : min")))
        << window.SelectionText().toStdString();
}

// A day is its own 24 hours: the next midnight belongs to the next day.
TEST_F(HistoryWindowTest, ADayShowsExactlyItsOwnRecords) {
    window.resize(1000, 600);
    window.show();
    // From 14:00 on the 17th, one a minute, to past midnight.
    window.OpenFiles({writeLog("salon.txt", 700, 60)});
    ASSERT_EQ(window.DayTable()->rowCount(), 2);
    emit window.DayTable()->cellDoubleClicked(0, 1);
    EXPECT_EQ(window.Chart()->ShownStats().Count, 600);
    emit window.DayTable()->cellDoubleClicked(1, 1);
    EXPECT_EQ(window.Chart()->ShownStats().Count, 100);
}

// A record alone between two gaps is drawn as a dot.
TEST_F(HistoryWindowTest, DrawsALoneRecordAsADot) {
    const QString path = writeLog("salon.txt", 10);
    append(path, LogRecord(QStringLiteral("17/12/2026"), QStringLiteral("14:10:00"), 22,
                           FrenchSettings()));
    window.OpenFiles({path});
    ASSERT_EQ(window.Chart()->Dots()->data()->size(), 1);
    EXPECT_DOUBLE_EQ(window.Chart()->Dots()->data()->begin()->value, 22.0);
}

// A file past the size read off the window's thread: the progress shows, "Annuler" stops the read
// long before its end, and the window keeps the log it had, still followed, with no reading
// thread left behind.
TEST_F(HistoryWindowTest, CancellingTheReadOfALargeFileLeavesTheWindowAsItWas) {
    window.resize(1000, 600);
    window.show();
    const QString small = writeLog("salon.txt", 100);
    window.OpenFiles({small});
    const QString title = window.windowTitle();
    // Far more than this machine's memory, and long to read even on a fast disk; cancelled
    // within a tenth of a second.
    const QString large = logWithAHole("grand.txt", 32LL << 30);
    ASSERT_GE(QFileInfo(large).size(), window.BackgroundBytes);
    ProgressWatch watch(window, true);
    QElapsedTimer timer;
    timer.start();
    window.OpenFiles({large});
    std::cout << "  [ cancelled after ] " << timer.elapsed() << " ms\n";
    EXPECT_TRUE(watch.Pressed);
    EXPECT_TRUE(watch.ReadOffThread);
    ASSERT_EQ(window.Document().Files().size(), 1u);
    EXPECT_EQ(window.Document().Files()[0]->Path(), small);
    EXPECT_EQ(window.Document().RecordCount(), 100);
    EXPECT_EQ(window.windowTitle(), title);
    EXPECT_EQ(window.Chart()->RoomCount(), 1u);
    EXPECT_EQ(window.Chart()->ShownStats().Count, 100);
    EXPECT_EQ(window.DayTable()->rowCount(), 1);
    EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("Lecture annulée")))
        << window.StatusText().toStdString();
    // The thread has ended its work; the system lets it go a moment later.
    EXPECT_TRUE(RunEventLoopUntil([] { return !readingThreadRunning(); }, 1000));
    EXPECT_EQ(window.findChild<QProgressDialog*>(), nullptr);
    append(small, LogRecord(QStringLiteral("17/12/2026"), QStringLiteral("14:01:40"), 22,
                            FrenchSettings()));
    EXPECT_TRUE(RunEventLoopUntil([&] { return window.Document().RecordCount() == 101; }, 3000));
}

// The same path read to its end: the records on both sides of the hole are shown, the hole is
// named as an overlong line, and the file is followed.
TEST_F(HistoryWindowTest, ShowsALargeFileReadOffTheWindowsThread) {
    window.resize(1000, 600);
    window.show();
    const QString large = logWithAHole("grand.txt", 256LL << 20);
    ASSERT_GE(QFileInfo(large).size(), window.BackgroundBytes);
    ProgressWatch watch(window, false);
    window.OpenFiles({large});
    EXPECT_TRUE(watch.Seen);
    EXPECT_TRUE(watch.ReadOffThread);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("grand.txt"));
    EXPECT_EQ(window.Document().RecordCount(), 20);
    EXPECT_EQ(window.Chart()->ShownStats().Count, 20);
    EXPECT_DOUBLE_EQ(window.Document().Rooms()[0].Records().back().Temperature(), 21.0);
    EXPECT_TRUE(window.StatusText().contains(QStringLiteral("grand.txt : 1 ligne de plus de")))
        << window.StatusText().toStdString();
    // The thread has ended its work; the system lets it go a moment later.
    EXPECT_TRUE(RunEventLoopUntil([] { return !readingThreadRunning(); }, 1000));
    append(large, LogRecord(QStringLiteral("17/12/2026"), QStringLiteral("15:00:10"), 21,
                            FrenchSettings()));
    EXPECT_TRUE(RunEventLoopUntil([&] { return window.Document().RecordCount() == 21; }, 3000));
}

// A large followed file rewritten in place, keeping its size and modification time (cp -p
// over it): seen by its change time, and read again off the window's thread.
TEST_F(HistoryWindowTest, ReadsALargeRewriteOffTheWindowsThread) {
    window.resize(1000, 600);
    window.show();
    const QString path = logWithAHole("grand.txt", 256LL << 20);
    window.OpenFiles({path});
    ASSERT_EQ(window.Document().RecordCount(), 20);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
    const qint64 lastValue = file.size() - 7; // "21,00\r\n" of the last record
    ASSERT_TRUE(file.seek(lastValue));
    ASSERT_EQ(file.read(2), QByteArray("21"));
    ASSERT_TRUE(file.seek(lastValue));
    file.write("31"); // same size, another value
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    ProgressWatch watch(window, false);
    ASSERT_TRUE(
        RunEventLoopUntil([&] { return window.Chart()->ShownStats().Maximum >= 31; }, 10000));
    EXPECT_TRUE(watch.Seen);
    EXPECT_TRUE(watch.ReadOffThread);
    EXPECT_EQ(window.Document().RecordCount(), 20);
}

// Following a long log: a record within the last pixel leaves the view and what it shows as they
// are; once the end is a pixel beyond the edge, the view moves to it. The selected range and the
// day table count every record added.
TEST_F(HistoryWindowTest, FollowsTheEndOfALongLogAPixelAtATime) {
    window.resize(1000, 600);
    window.show();
    const QString path = writeLog("salon.txt", 30000); // 14:00:00 to 22:19:59
    window.OpenFiles({path});
    // The layout settles before the pixel is measured: a late resize would move the view.
    QCoreApplication::processEvents();
    HistoryChart& chart = *window.Chart();
    const QCPRange opened = chart.xAxis->range();
    const auto& records = window.Document().Rooms()[0].Records();
    ASSERT_DOUBLE_EQ(opened.upper, static_cast<double>(records.back().Instant()));
    const double pixel = opened.size() / chart.axisRect()->width();
    ASSERT_LT(1, pixel);
    ASSERT_LT(pixel, 100);
    chart.Select(opened.lower + 100, opened.upper + 3600);
    const auto recordAt = [](int second, double temperature) {
        const QDateTime at = QDateTime(QDate(2026, 12, 17), QTime(14, 0)).addSecs(second);
        return LogRecord(DateText(at.date(), FrenchSettings()),
                         TimeText(at.time(), FrenchSettings()), temperature, FrenchSettings());
    };

    append(path, recordAt(30000, 30));
    window.FollowFiles();
    ASSERT_EQ(records.size(), 30001u);
    EXPECT_EQ(chart.xAxis->range(), opened);
    EXPECT_EQ(chart.ShownStats().Count, 30000);
    EXPECT_EQ(chart.SelectedStats(0).Count, 29901);
    EXPECT_DOUBLE_EQ(chart.SelectedStats(0).Maximum, 30.0);
    EXPECT_EQ(window.DayTable()->item(0, 5)->text(), QStringLiteral("30001"));
    EXPECT_EQ(window.DayTable()->item(0, 4)->text(),
              FixedText(30.0, 2, RegionalSettings::FromSystem()));

    QByteArray more;
    for (int i = 1; i <= 100; ++i)
        more += recordAt(30000 + i, 20);
    append(path, more);
    window.FollowFiles();
    ASSERT_EQ(records.size(), 30101u);
    const QCPRange followed = chart.xAxis->range();
    EXPECT_DOUBLE_EQ(followed.upper, static_cast<double>(records.back().Instant()));
    EXPECT_NEAR(followed.size(), opened.size(), 1e-6);
    const history::Stats expected = history::RangeStats(records, followed.lower, followed.upper);
    EXPECT_EQ(chart.ShownStats().Count, expected.Count);
    EXPECT_DOUBLE_EQ(chart.ShownStats().Maximum, 30.0);
    EXPECT_NEAR(chart.ShownStats().Mean, expected.Mean, 1e-9);
    EXPECT_EQ(chart.SelectedStats(0).Count, 30001);
    EXPECT_EQ(window.DayTable()->item(0, 5)->text(), QStringLiteral("30101"));

    // Looking at the past, the view stays there; back at the end, it follows again.
    chart.ShowRange(followed.lower - 3600, followed.upper - 3600);
    const QCPRange past = chart.xAxis->range();
    const history::Stats pastStats = chart.ShownStats();
    more.clear();
    for (int i = 101; i <= 200; ++i)
        more += recordAt(30000 + i, 20);
    append(path, more);
    window.FollowFiles();
    ASSERT_EQ(records.size(), 30201u);
    EXPECT_EQ(chart.xAxis->range(), past);
    EXPECT_EQ(chart.ShownStats().Count, pastStats.Count);
    chart.ShowAll();
    append(path, recordAt(30300, 20));
    window.FollowFiles();
    EXPECT_DOUBLE_EQ(chart.xAxis->range().upper, static_cast<double>(records.back().Instant()));
}

} // namespace
