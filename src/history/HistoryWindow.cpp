/*
 * Shows recordings as a chart with statistics, a table of days and a status line, and keeps them
 * up to date while the files grow. OpenFiles loads a new document, on a second thread when the
 * files are large, swaps it in and starts a timer. Each tick calls FollowFiles, which passes added
 * records on to the chart and the last table row, or rebuilds more when a room was read again. The
 * chart, roomDays and lastDayStart are indexed like the document's rooms, so they must be refilled
 * whenever that list changes. Exports refuse to write over an open recording.
 */
#include "HistoryWindow.h"

#include "ExportFile.h"
#include "HistoryChart.h"
#include "HistoryCommandLine.h"
#include "MessageSink.h"
#include "RegionalFormats.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>
#include <atomic>
#include <cstdio>

namespace {

const QString caption = QStringLiteral("Korvanel - Historique");
// The filter texts also serve as keys: exportCsvAsked compares the chosen one with them to pick
// the CSV form.
const QString excelFilter = QStringLiteral("Excel (français) (*.csv)");
const QString internationalFilter = QStringLiteral("international (*.csv)");
constexpr int recentKept = 8;

QString statsLines(const history::Stats& s, const RegionalSettings& regional) {
    if (s.Count == 0)
        return QStringLiteral("aucun relevé");
    return QStringLiteral("min %1 °C · moy. %2 °C · max %3 °C · %4 relevés")
        .arg(FixedText(s.Minimum, 2, regional), FixedText(s.Mean, 2, regional),
             FixedText(s.Maximum, 2, regional), QString::number(s.Count));
}

} // namespace

HistoryWindow::HistoryWindow(QWidget* parent)
    : QMainWindow(parent), document(std::make_unique<HistoryDocument>()),
      regional(RegionalSettings::FromSystem()), zone(QTimeZone::systemTimeZone()) {
    setAcceptDrops(true);
    resize(1180, 680);

    chart = new HistoryChart;
    stats = new QLabel;
    stats->setWordWrap(true);
    stats->setTextInteractionFlags(Qt::TextSelectableByMouse);
    selection = new QLabel;
    selection->setWordWrap(true);
    selection->setTextInteractionFlags(Qt::TextSelectableByMouse);
    days = new QTableWidget(0, 6);
    days->setHorizontalHeaderLabels({QStringLiteral("Pièce"), QStringLiteral("Jour"),
                                     QStringLiteral("Min (°C)"), QStringLiteral("Moyenne (°C)"),
                                     QStringLiteral("Max (°C)"), QStringLiteral("Relevés")});
    days->verticalHeader()->hide();
    days->setEditTriggers(QAbstractItemView::NoEditTriggers);
    days->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Widths are set when rows are filled: fitting them to every row on each change of a cell
    // would lay out the whole table every second while a log is followed.
    days->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    connect(days, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // The date comes from the data that fillDayRows stores in column 1, so the displayed text
        // need not be parsed.
        const QDate day = days->item(row, 1)->data(Qt::UserRole).toDate();
        // The day's own 24 hours in the log's zone: the next midnight is the next day's.
        const qint64 from = day.startOfDay(zone).toSecsSinceEpoch();
        // The last second of the day, as the next midnight belongs to the next row. On a 23-hour
        // day at a clock change this gives from + 82799.
        const qint64 to = day.addDays(1).startOfDay(zone).toSecsSinceEpoch() - 1;
        chart->ShowRange(static_cast<double>(from), static_cast<double>(to));
    });

    auto* side = new QWidget;
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(new QLabel(QStringLiteral("<b>Partie affichée</b>")));
    sideLayout->addWidget(stats);
    sideLayout->addWidget(new QLabel(QStringLiteral("<b>Plage sélectionnée</b> (Maj + glisser)")));
    sideLayout->addWidget(selection);
    sideLayout->addWidget(
        new QLabel(QStringLiteral("<b>Jour par jour</b> (double-clic : voir ce jour)")));
    sideLayout->addWidget(days, 1);

    // Many rooms make a long side: it scrolls rather than push the window off the screen.
    auto* sideScroll = new QScrollArea;
    sideScroll->setWidget(side);
    // Lets the side fill the width of the scroll area instead of keeping its own size hint.
    sideScroll->setWidgetResizable(true);
    sideScroll->setFrameShape(QFrame::NoFrame);
    auto* splitter = new QSplitter;
    splitter->addWidget(chart);
    splitter->addWidget(sideScroll);
    // Extra width goes to the chart when the window is enlarged; the side keeps its own.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({740, 440});
    setCentralWidget(splitter);

    status = new QLabel;
    status->setWordWrap(true);
    cursor = new QLabel;
    statusBar()->addWidget(status, 1);
    statusBar()->addPermanentWidget(cursor);
    connect(chart, &HistoryChart::CursorText, cursor, &QLabel::setText);
    connect(chart, &HistoryChart::ShownChanged, this, &HistoryWindow::updateStats);
    connect(chart, &HistoryChart::SelectionChanged, this,
            [this] { selection->setText(SelectionText()); });

    // The questions to the user are held in members that can be assigned, so the code that asks
    // depends only on the answer. An empty list or path means that nothing was chosen.
    ChooseFilesToOpen = [this] {
        return QFileDialog::getOpenFileNames(
            this, QStringLiteral("Ouvrir des enregistrements"), QString(),
            QStringLiteral("Enregistrements (*.txt *.log);;Tous les fichiers (*)"));
    };
    // The question about an existing file comes after the check that it is no recording.
    ChooseExportPath = [this](const QString& filter, QString* chosenFilter) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Exporter"), QString(), filter,
                                            chosenFilter, QFileDialog::DontConfirmOverwrite);
    };
    ConfirmReplace = [this](const QString& path) {
        // No is the default button, so a hasty Enter does not replace the file.
        return QMessageBox::question(
                   this, caption,
                   QStringLiteral("%1 existe déjà. Le remplacer ?").arg(QFileInfo(path).fileName()),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    ChooseZone = [this]() -> std::optional<QString> {
        QStringList ids;
        for (const QByteArray& id : QTimeZone::availableTimeZoneIds())
            ids << QString::fromUtf8(id);
        bool ok = false;
        // The list is editable, so the answer may be an unknown name; zoneAsked checks it. indexOf
        // gives -1 when the current zone is not listed, and max then selects the first entry.
        const QString chosen = QInputDialog::getItem(
            this, caption, QStringLiteral("Fuseau où l'enregistrement a été écrit :"), ids,
            std::max<qsizetype>(0, ids.indexOf(QString::fromUtf8(zone.id()))), true, &ok);
        return ok ? std::optional(chosen) : std::nullopt;
    };
    AskDateOrder = [this](const QStringList& rooms) -> std::optional<DateOrder> {
        const QStringList choices{QStringLiteral("jour/mois/année (17/12/2026)"),
                                  QStringLiteral("mois/jour/année (12/17/2026)"),
                                  QStringLiteral("année/mois/jour (26/12/17)")};
        bool ok = false;
        const QString chosen = QInputDialog::getItem(
            this, caption,
            QStringLiteral("Les dates de %1 se lisent dans les deux sens.\nDans quel ordre ont-"
                           "elles été écrites ?")
                .arg(rooms.join(QStringLiteral(", "))),
            choices, 0, false, &ok);
        if (!ok)
            return std::nullopt;
        // The position in the list is cast to the enumeration, so the choices must stay in the
        // order of DateOrder's values.
        return static_cast<DateOrder>(choices.indexOf(chosen));
    };
    buildMenus();

    // Only set up here; the timer runs once OpenFiles has files to follow.
    follow.setInterval(1000);
    connect(&follow, &QTimer::timeout, this, &HistoryWindow::FollowFiles);
    selection->setText(SelectionText());
    showDocument();
}

HistoryWindow::~HistoryWindow() = default;

// Needs the chart to exist already, since several actions are connected directly to it or read its
// axis.
void HistoryWindow::buildMenus() {
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&Fichier"));
    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&Affichage"));
    QToolBar* tools = addToolBar(QStringLiteral("Outils"));
    tools->setMovable(false);
    QAction* open = fileMenu->addAction(QStringLiteral("&Ouvrir…"), this, [this] {
        const QStringList paths = ChooseFilesToOpen();
        if (!paths.isEmpty())
            OpenFiles(paths);
    });
    open->setShortcut(QKeySequence::Open);
    recentMenu = fileMenu->addMenu(QStringLiteral("Ouverts &récemment"));
    // Filled each time it is about to open, so files opened since the last time are listed.
    connect(recentMenu, &QMenu::aboutToShow, this, &HistoryWindow::fillRecentMenu);
    QAction* reload = fileMenu->addAction(QStringLiteral("Re&lire"), this, &HistoryWindow::Reload);
    reload->setShortcut(QKeySequence(Qt::Key_F5));
    fileMenu->addSeparator();
    QAction* image = fileMenu->addAction(QStringLiteral("Exporter l'&image…"), this,
                                         &HistoryWindow::exportPictureAsked);
    QAction* csv = fileMenu->addAction(QStringLiteral("Exporter les &relevés (CSV)…"), this,
                                       &HistoryWindow::exportCsvAsked);
    fileMenu->addSeparator();
    fileMenu->addAction(QStringLiteral("&Quitter"), this, &QWidget::close)
        ->setShortcut(QKeySequence::Quit);

    QAction* all =
        viewMenu->addAction(QStringLiteral("&Tout afficher"), chart, &HistoryChart::ShowAll);
    all->setShortcut(QKeySequence(Qt::Key_Home));
    // Zooms about the middle of the shown range: a factor of 0.5 on 100..200 gives a half width of
    // 25, so 125..175.
    const auto zoomBy = [this](double factor) {
        const QCPRange r = chart->xAxis->range();
        const double half = r.size() * factor / 2;
        chart->ShowRange(r.center() - half, r.center() + half);
    };
    // Moves by a share of the shown width, which stays the same: -0.2 on 100..200 gives 80..180.
    const auto panBy = [this](double share) {
        const QCPRange r = chart->xAxis->range();
        chart->ShowRange(r.lower + r.size() * share, r.upper + r.size() * share);
    };
    // The keypad's plus is a different key sequence from the main one, so both are listed beside
    // the platform's own zoom shortcut.
    viewMenu->addAction(QStringLiteral("Zoom a&vant"), this, [zoomBy] { zoomBy(0.5); })
        ->setShortcuts({QKeySequence(Qt::Key_Plus), QKeySequence(Qt::KeypadModifier | Qt::Key_Plus),
                        QKeySequence::ZoomIn});
    viewMenu->addAction(QStringLiteral("Zoom a&rrière"), this, [zoomBy] { zoomBy(2); })
        ->setShortcuts({QKeySequence(Qt::Key_Minus),
                        QKeySequence(Qt::KeypadModifier | Qt::Key_Minus), QKeySequence::ZoomOut});
    viewMenu->addAction(QStringLiteral("Vers le &passé"), this, [panBy] { panBy(-0.2); })
        ->setShortcut(QKeySequence(Qt::Key_Left));
    viewMenu->addAction(QStringLiteral("Vers le &présent"), this, [panBy] { panBy(0.2); })
        ->setShortcut(QKeySequence(Qt::Key_Right));
    viewMenu
        ->addAction(QStringLiteral("Effacer la &sélection"), chart, &HistoryChart::ClearSelection)
        ->setShortcut(QKeySequence(Qt::Key_Escape));
    viewMenu->addSeparator();
    viewMenu->addAction(QStringLiteral("&Fuseau de l'enregistrement…"), this,
                        &HistoryWindow::zoneAsked);
    tools->addAction(open);
    tools->addAction(all);
    tools->addSeparator();

    automaticScale = new QCheckBox(QStringLiteral("Échelle automatique"));
    automaticScale->setChecked(true);
    scaleMinimum = new QDoubleSpinBox;
    scaleMaximum = new QDoubleSpinBox;
    for (QDoubleSpinBox* box : {scaleMinimum, scaleMaximum}) {
        box->setRange(-60, 130);
        box->setDecimals(1);
        box->setSuffix(QStringLiteral(" °C"));
        // Matches the automatic scale ticked above; applyScale enables the boxes when it is turned
        // off.
        box->setEnabled(false);
    }
    // Set before the signals are connected, so these starting values do not run applyScale.
    scaleMinimum->setValue(15);
    scaleMaximum->setValue(25);
    // While the minimum is not below the maximum, as can happen halfway through typing, the chart
    // is left with the scale it had.
    const auto applyScale = [this] {
        const bool automatic = automaticScale->isChecked();
        scaleMinimum->setEnabled(!automatic);
        scaleMaximum->setEnabled(!automatic);
        if (automatic)
            chart->SetAutomaticScale(true);
        else if (scaleMinimum->value() < scaleMaximum->value())
            chart->SetFixedScale(scaleMinimum->value(), scaleMaximum->value());
    };
    connect(automaticScale, &QCheckBox::toggled, this, applyScale);
    connect(scaleMinimum, &QDoubleSpinBox::valueChanged, this, applyScale);
    connect(scaleMaximum, &QDoubleSpinBox::valueChanged, this, applyScale);
    tools->addWidget(automaticScale);
    tools->addWidget(new QLabel(QStringLiteral("  de ")));
    tools->addWidget(scaleMinimum);
    tools->addWidget(new QLabel(QStringLiteral(" à ")));
    tools->addWidget(scaleMaximum);
    tools->addSeparator();
    tools->addAction(image);
    tools->addAction(csv);
    auto* hint = new QLabel(QStringLiteral("   Molette, + et − : zoom · glisser, flèches : "
                                           "déplacer · Ctrl + glisser : zoom sur une période · "
                                           "Maj + glisser : mesurer une plage"));
    hint->setEnabled(false);
    // On a line of its own: at the default width it would hide behind the toolbar's "»".
    addToolBarBreak();
    QToolBar* help = addToolBar(QStringLiteral("Aide"));
    help->setMovable(false);
    help->addWidget(hint);
}

// Reads into a separate document, so the one on display stays whole if the user cancels. cancelled
// must not be null; it is written on both paths.
std::unique_ptr<HistoryDocument> HistoryWindow::load(const QStringList& paths, bool* cancelled) {
    auto loaded = std::make_unique<HistoryDocument>(regional, zone);
    // Given before Open, so that an order chosen earlier already applies to this reading.
    loaded->SetDateOrder(dateOrder);
    qint64 total = 0;
    for (const QString& path : paths)
        total += QFileInfo(path).size();
    *cancelled = false;
    // A small total is read right here, without a thread or a dialog.
    if (total < BackgroundBytes) {
        loaded->Open(paths);
        return loaded;
    }
    // Off the window's thread, with progress and a way out; the window keeps painting.
    std::atomic<qint64> done{0};
    // Written by the Cancel button on the window's thread and read by the progress callback on the
    // reading thread, hence atomic, like the byte count.
    std::atomic<bool> stop{false};
    QProgressDialog progress(QStringLiteral("Lecture des enregistrements…"),
                             QStringLiteral("Annuler"), 0, 1000, this);
    progress.setWindowModality(Qt::WindowModal);
    // By default the dialog would wait a few seconds before appearing; here it is known that the
    // read is large.
    progress.setMinimumDuration(0);
    qint64 base = 0;
    qint64 previousAt = 0;
    qint64 previousSize = 0;
    // The thread uses this function's locals by reference, so the function must not return before
    // the thread has ended.
    QThread* reader = QThread::create([&] {
        loaded->Open(paths, [&](qint64 at, qint64 size) {
            if (at < previousAt)
                base += previousSize;
            previousAt = at;
            previousSize = size;
            done = base + at;
            return !stop.load();
        });
    });
    // A local event loop keeps the window painting and the Cancel button working until the
    // thread's finished signal ends it.
    QEventLoop wait;
    QTimer tick;
    connect(&tick, &QTimer::timeout, &progress, [&] {
        // In thousandths of the total: 300 MB out of 1200 MB shows as 250. It is capped at 1000
        // because a log may grow after its size was added up.
        progress.setValue(static_cast<int>(std::min<qint64>(1000, done * 1000 / total)));
    });
    connect(&progress, &QProgressDialog::canceled, &progress, [&] { stop = true; });
    reader->setObjectName(ReadingThreadName);
    connect(reader, &QThread::finished, &wait, &QEventLoop::quit);
    tick.start(100);
    reader->start();
    wait.exec();
    // finished is emitted shortly before the thread really ends, and deleting a QThread that still
    // runs is fatal.
    reader->wait();
    delete reader;
    *cancelled = stop.load();
    return loaded;
}

void HistoryWindow::OpenFiles(const QStringList& paths) {
    // load may run an event loop, and a timer tick in it would start following files in the middle
    // of the opening.
    follow.stop();
    bool cancelled = false;
    std::unique_ptr<HistoryDocument> loaded = load(paths, &cancelled);
    // Remembered for FollowFiles, so a cancelled read is not started again at the next tick; a
    // completed opening clears it.
    rereadCancelled = cancelled;
    if (cancelled) {
        notices = {QStringLiteral("Lecture annulée (F5 : relire)")};
        updateStatus();
        // The previous document is still in place, so following it goes on.
        if (!document->Files().empty())
            follow.start();
        return;
    }
    document = std::move(loaded);
    notices.clear();
    // Asked once: the answer holds for what is opened later.
    if (const QStringList undecided = document->UndecidedRooms();
        !undecided.isEmpty() && !dateOrder) {
        // Kept in the window as well as given to this document, because load hands it to those
        // opened later. Without an answer it stays unset, and the question can come again at the
        // next opening.
        dateOrder = AskDateOrder(undecided);
        if (dateOrder)
            document->SetDateOrder(dateOrder);
    }
    QStringList names;
    for (const auto& file : document->Files())
        names << QFileInfo(file->Path()).fileName();
    // The desktop adds the program's name after the title.
    setWindowTitle(names.join(QStringLiteral(", ")));
    showDocument();
    // Files that could not be read are reported after the others are already on display.
    if (!document->Problems().isEmpty())
        ShowError(QStringLiteral("Impossible de lire :\n") + document->Problems().join(u'\n'),
                  caption);
    for (const QString& note : document->ClockBackNotes())
        std::fputs(qPrintable(QStringLiteral("korvanel-historique : ") + note + u'\n'), stderr);
    if (!document->Files().empty()) {
        // The list of recent files changes only if the document holds at least one file.
        rememberRecent(paths);
        follow.start();
    }
}

void HistoryWindow::Reload() {
    // Copied out first, because OpenFiles replaces the document that these paths come from.
    QStringList paths;
    for (const auto& file : document->Files())
        paths << file->Path();
    if (!paths.isEmpty())
        OpenFiles(paths);
}

void HistoryWindow::SetZone(const QTimeZone& newZone) {
    // Set before Reload, since load builds the new document with this zone. With no file open,
    // only the chart and later openings are affected.
    zone = newZone;
    chart->SetZone(zone);
    Reload();
}

void HistoryWindow::zoneAsked() {
    const std::optional<QString> chosen = ChooseZone();
    if (!chosen)
        return;
    const QTimeZone picked(chosen->toUtf8());
    // The name may have been typed by hand; an unknown one is reported and the current zone stays.
    if (chosen->isEmpty() || !picked.isValid()) {
        fail(QStringLiteral("Fuseau inconnu : « %1 » (par exemple Europe/Paris ou UTC)")
                 .arg(*chosen));
        return;
    }
    SetZone(picked);
}

void HistoryWindow::fail(const QString& text) {
    // The status line takes the text on one line, while the message shown to the user keeps its
    // line breaks.
    notices = {QString(text).replace(u'\n', u' ')};
    updateStatus();
    ShowError(text, caption);
}

void HistoryWindow::showDocument() {
    // The chart receives the address of each room's records, so this has to run again after the
    // document is replaced.
    std::vector<ChartRoom> rooms;
    for (const HistoryRoom& room : document->Rooms())
        rooms.push_back({room.Name(), &room.Records(), room.Gap()});
    chart->SetZone(zone);
    chart->SetRooms(rooms);
    updateDays();
    updateStats();
}

void HistoryWindow::FollowFiles() {
    // A large file rewritten is read again off the window's thread, with progress and a way
    // out, as when it was opened.
    qint64 rereadBytes = 0;
    // Files that merely grew add 0 to this sum, so ordinary following goes on below however large
    // they are.
    for (const auto& file : document->Files())
        rereadBytes += file->BytesToReread();
    if (rereadBytes >= BackgroundBytes) {
        // Once cancelled, it waits for F5 rather than asking every second.
        if (rereadCancelled)
            return;
        Reload();
        // Added after Reload, because OpenFiles sets the notices anew and would drop a line put
        // there earlier.
        notices.prepend(QStringLiteral("Fichier remplacé ou réécrit : relu en entier"));
        updateStatus();
        return;
    }
    if (document->Update() == HistoryDocument::SeriesChange::None) {
        // Earlier notices stay on display until there is a new one to take their place.
        const QStringList news = document->TakeNotices();
        if (!news.isEmpty()) {
            notices = news;
            updateStatus();
        }
        return;
    }
    bool replaced = false;
    // The index is that of the room in the document; the chart and the table lists were filled in
    // the same order and share it.
    for (const auto& [index, change] : document->LastChanges()) {
        const HistoryRoom& room = document->Rooms()[index];
        // Records added are followed; a room read again is shown whole as it is now.
        if (change == HistoryDocument::SeriesChange::Appended) {
            chart->RoomGrew(index, room.Gap());
            // Enough for added records: the room's earlier days keep their figures.
            updateRoomDays(index);
        } else {
            chart->RoomReplaced(index, {room.Name(), &room.Records(), room.Gap()});
            replaced = true;
        }
    }
    // The saved start of the last day means nothing once a room was read again, so the days are
    // recounted from the first record. Done after the loop, once for all replaced rooms.
    if (replaced) {
        updateDays();
        chart->ShowAll();
    }
    if (const QStringList news = document->TakeNotices(); !news.isEmpty())
        notices = news;
    updateStats();
}

void HistoryWindow::updateDays() {
    roomDays.clear();
    lastDayStart.clear();
    for (const HistoryRoom& room : document->Rooms()) {
        std::size_t start = 0;
        // The start of the last day is saved beside the days, so that updateRoomDays can resume
        // there.
        roomDays.push_back(history::Days(room.Records(), 0, &start));
        lastDayStart.push_back(start);
    }
    fillDayRows();
}

// Only the room's last day is counted again, and only its row is rewritten unless a day began.
void HistoryWindow::updateRoomDays(std::size_t index) {
    std::vector<history::DayStats>& list = roomDays[index];
    const std::size_t before = list.size();
    std::size_t start = lastDayStart[index];
    // Recounts from the first record of the last known day. More records on the same day give one
    // entry; records past midnight give two, and start moves to the new day.
    std::vector<history::DayStats> fresh =
        history::Days(document->Rooms()[index].Records(), start, &start);
    lastDayStart[index] = start;
    // The old last day is dropped because fresh holds it again, now with the added records;
    // keeping both would list it twice.
    if (!list.empty())
        list.pop_back();
    list.insert(list.end(), fresh.begin(), fresh.end());
    // A different number of days shifts the rows of the rooms below, so the whole table is filled
    // again. An empty list has no last row to rewrite.
    if (list.size() != before || list.empty()) {
        fillDayRows();
        return;
    }
    // Rows follow the rooms in order, so the sum up to and including this room points just past
    // its last day: rooms of 3 and 2 days give 5, hence row 4.
    int row = 0;
    for (std::size_t r = 0; r <= index; ++r)
        row += static_cast<int>(roomDays[r].size());
    row -= 1;
    const history::DayStats& d = list.back();
    const QString texts[] = {
        FixedText(d.Values.Minimum, 2, regional), FixedText(d.Values.Mean, 2, regional),
        FixedText(d.Values.Maximum, 2, regional), QString::number(d.Values.Count)};
    // The room and the day in columns 0 and 1 are the same as before, so only the four figures are
    // compared.
    for (int column = 2; column < 6; ++column) {
        QTableWidgetItem* item = days->item(row, column);
        const QString& text = texts[column - 2];
        if (item->text() == text)
            continue;
        item->setText(text);
        // Only a cell that no longer fits widens its column.
        const QModelIndex at = days->model()->index(row, column);
        // Measures this one cell, which is far cheaper than fitting the column on every tick.
        if (days->itemDelegateForIndex(at)->sizeHint(dayCellOptions(), at).width() >
            days->columnWidth(column))
            days->resizeColumnToContents(column);
    }
}

void HistoryWindow::fillDayRows() {
    int total = 0;
    for (const auto& list : roomDays)
        total += static_cast<int>(list.size());
    // Set before the cells are placed, as setItem needs an existing row. Surplus rows from a
    // longer list go away here.
    days->setRowCount(total);
    int row = 0;
    for (std::size_t r = 0; r < roomDays.size(); ++r) {
        for (const history::DayStats& d : roomDays[r]) {
            const auto cell = [&](int column, const QString& text) {
                auto* item = new QTableWidgetItem(text);
                if (column > 1)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                // The table takes ownership of the item and deletes the one it replaces.
                days->setItem(row, column, item);
                return item;
            };
            cell(0, document->Rooms()[r].Name());
            // The date itself goes along with its text, for the double-click that shows the day.
            cell(1, DateText(d.Day, regional))->setData(Qt::UserRole, d.Day);
            cell(2, FixedText(d.Values.Minimum, 2, regional));
            cell(3, FixedText(d.Values.Mean, 2, regional));
            cell(4, FixedText(d.Values.Maximum, 2, regional));
            cell(5, QString::number(d.Values.Count));
            ++row;
        }
    }
    days->resizeColumnsToContents();
}

QStyleOptionViewItem HistoryWindow::dayCellOptions() const {
    QStyleOptionViewItem options;
    // Takes the table's own font and metrics, so that the measured width matches what the table
    // draws. HasDisplay makes the text count in the size.
    options.initFrom(days);
    options.font = days->font();
    options.fontMetrics = days->fontMetrics();
    options.features = QStyleOptionViewItem::HasDisplay;
    return options;
}

QString HistoryWindow::StatsText() const {
    // One room gets a line for each figure; several get one line each, headed by the room's name.
    if (chart->RoomCount() == 0)
        return QStringLiteral("Aucun relevé dans la partie affichée.");
    if (chart->RoomCount() == 1) {
        const history::Stats s = chart->ShownStats(0);
        if (s.Count == 0)
            return QStringLiteral("Aucun relevé dans la partie affichée.");
        return QStringLiteral("Minimum : %1 °C\nMoyenne : %2 °C\nMaximum : %3 °C\nRelevés : %4")
            .arg(FixedText(s.Minimum, 2, regional), FixedText(s.Mean, 2, regional),
                 FixedText(s.Maximum, 2, regional), QString::number(s.Count));
    }
    QStringList lines;
    for (std::size_t r = 0; r < chart->RoomCount(); ++r)
        lines << chart->RoomName(r) + QStringLiteral(" : ") +
                     statsLines(chart->ShownStats(r), regional);
    return lines.join(u'\n');
}

QString HistoryWindow::SelectionText() const {
    if (!chart->HasSelection())
        return QStringLiteral("Aucune plage sélectionnée.");
    const QCPRange range = chart->Selection();
    const auto moment = [this](double key) {
        // Chart positions are doubles, so the key is rounded to the nearest second before it
        // becomes a time in the log's zone.
        const QDateTime local =
            QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::llround(key)), zone);
        return DateText(local.date(), regional) + u' ' + TimeText(local.time(), regional);
    };
    QStringList lines{QStringLiteral("Du %1 au %2").arg(moment(range.lower), moment(range.upper))};
    // The room's name is left out when there is only one, as there is nothing to tell apart.
    for (std::size_t r = 0; r < chart->RoomCount(); ++r)
        lines << (chart->RoomCount() > 1 ? chart->RoomName(r) + QStringLiteral(" : ") : QString()) +
                     statsLines(chart->SelectedStats(r), regional);
    return lines.join(u'\n');
}

void HistoryWindow::updateStats() {
    stats->setText(StatsText());
    // Records just added may fall inside the selected range, so its figures are worked out again
    // too. Without a selection the label is left alone.
    if (chart->HasSelection())
        selection->setText(SelectionText());
    updateStatus();
}

void HistoryWindow::updateStatus() {
    // Starts from the latest notices, so what just happened comes before the lasting state of the
    // files.
    QStringList parts = notices;
    if (!document->Problems().isEmpty())
        parts << QStringLiteral("Illisible : ") + document->Problems().join(QStringLiteral(" ; "));
    if (!document->Files().empty()) {
        QStringList rooms;
        for (const HistoryRoom& room : document->Rooms())
            rooms << QStringLiteral("%1 : %2 relevés, un toutes les %3 s")
                         .arg(room.Name())
                         .arg(room.Records().size())
                         .arg(room.Period());
        // Beyond a few rooms, one line: the status bar must not grow with them.
        if (rooms.size() > 4)
            parts << QStringLiteral("%1 pièces, %2 relevés")
                         .arg(rooms.size())
                         .arg(document->RecordCount());
        else
            parts << rooms.join(QStringLiteral(" ; "));
        if (document->RecordCount() == 0)
            parts << QStringLiteral("aucun relevé");
    }
    if (const QString skipped = document->SkippedSummary(); !skipped.isEmpty())
        parts << skipped;
    parts << document->LineNotes() << document->ClockBackNotes();
    parts << document->RoomNotes();
    if (const QStringList undecided = document->UndecidedRooms(); !undecided.isEmpty())
        parts << QStringLiteral("jour et mois indiscernables, lus jour d'abord : ") +
                     undecided.join(QStringLiteral(", "));
    // The invitation appears only when there is no file, no problem and no notice to show instead.
    if (document->Files().empty() && document->Problems().isEmpty() && notices.isEmpty())
        parts << QStringLiteral("Ouvrez un enregistrement (Fichier > Ouvrir) ou déposez-le ici.");
    const QString text = parts.join(QStringLiteral(" · "));
    // This runs every time the statistics change, each second at times; setting the same text
    // again would lay the label out for nothing.
    if (status->text() != text) {
        status->setText(text);
        status->setToolTip(text);
    }
}

QString HistoryWindow::StatusText() const {
    return status->text();
}

bool HistoryWindow::ExportCsv(const QString& path, CsvForm form, QString* reason) const {
    QString why;
    // Checked before the output is opened, so a path that names one of the recordings is turned
    // down with its content intact.
    if (const auto refusal = OutputRefusal(path, [this] {
            QStringList inputs;
            for (const auto& file : document->Files())
                inputs << file->Path();
            return inputs;
        }())) {
        if (reason)
            *reason = *refusal;
        return false;
    }
    const QCPRange range = chart->xAxis->range();
    std::vector<CsvSeries> series;
    for (const HistoryRoom& room : document->Rooms()) {
        const auto& records = room.Records();
        // Each series is a pair of indexes, the end not included. nextafter gives the next double
        // above the upper bound, so a record exactly on it is kept: records at 10, 20 and 30 with
        // a range of 10..30 give 0 and 3.
        series.push_back({room.Name(), &records, history::LowerIndex(records, range.lower),
                          history::LowerIndex(records, std::nextafter(range.upper, 1e300))});
    }
    const bool ok = WriteOutput(
        path, [&](QIODevice& device) { return WriteCsv(series, form, device); }, &why);
    if (!ok && reason)
        *reason = why;
    return ok;
}

bool HistoryWindow::ExportPicture(const QString& path, QSize size, QString* reason) {
    QStringList inputs;
    for (const auto& file : document->Files())
        inputs << file->Path();
    QString why;
    if (const auto refusal = OutputRefusal(path, inputs)) {
        if (reason)
            *reason = *refusal;
        return false;
    }
    // Drawn in full before the output is opened, so a picture that fails leaves an existing file
    // as it was. The .svg ending, in upper or lower case, picks that format.
    const QByteArray picture =
        chart->Picture(path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive), size);
    if (picture.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("l'image n'a pas pu être dessinée");
        return false;
    }
    // A write that stores fewer bytes than the picture holds counts as a failure.
    const bool ok = WriteOutput(
        path, [&](QIODevice& device) { return device.write(picture) == picture.size(); }, &why);
    if (!ok && reason)
        *reason = why;
    return ok;
}

// Refused outright when it is a recording; asked when it is another existing file.
bool HistoryWindow::mayWrite(const QString& path) {
    QStringList inputs;
    for (const auto& file : document->Files())
        inputs << file->Path();
    // Checked before the question about replacing, so the user is not asked to confirm something
    // that will be refused.
    if (const auto refusal = OutputRefusal(path, inputs)) {
        fail(QStringLiteral("Export refusé : ") + *refusal + u'.');
        return false;
    }
    return !QFileInfo::exists(path) || ConfirmReplace(path);
}

void HistoryWindow::exportCsvAsked() {
    QString chosen = excelFilter;
    const QString path =
        ChooseExportPath(excelFilter + QStringLiteral(";;") + internationalFilter, &chosen);
    if (path.isEmpty() || !mayWrite(path))
        return;
    // Any filter text other than the international one, including the preset value, means the
    // Excel form.
    const CsvForm form = chosen == internationalFilter ? CsvForm::International : CsvForm::Excel;
    QString reason;
    if (ExportCsv(path, form, &reason)) {
        notices = {QStringLiteral("Relevés exportés dans ") + path};
        updateStatus();
    } else {
        fail(QStringLiteral("Échec de l'export dans %1 :\n%2").arg(path, reason));
    }
}

void HistoryWindow::exportPictureAsked() {
    QString chosen;
    QString path =
        ChooseExportPath(QStringLiteral("Image PNG (*.png);;Image SVG (*.svg)"), &chosen);
    if (path.isEmpty())
        return;
    // Completed before mayWrite, so that the check and the question concern the name really
    // written: "mars" with the SVG filter becomes "mars.svg".
    if (QFileInfo(path).suffix().isEmpty())
        path += chosen.contains(QStringLiteral("svg")) ? QStringLiteral(".svg")
                                                       : QStringLiteral(".png");
    if (!mayWrite(path))
        return;
    bool ok = false;
    // The chart's present size is proposed, so accepting it gives the proportions seen on screen.
    const QString sizeText = QInputDialog::getText(
        this, QStringLiteral("Taille de l'image"), QStringLiteral("Largeur x hauteur en pixels :"),
        QLineEdit::Normal, QStringLiteral("%1x%2").arg(chart->width()).arg(chart->height()), &ok);
    if (!ok)
        return;
    const QStringList wh = sizeText.split(u'x');
    QSize size;
    // "800x600" splits into two parts; a part that is no number counts as 0, and any other number
    // of parts leaves the size invalid.
    if (wh.size() == 2)
        size = QSize(wh[0].trimmed().toInt(), wh[1].trimmed().toInt());
    // Refused before drawing, so that no huge image has to be allocated.
    if (size.width() > HistoryLargestPictureSide || size.height() > HistoryLargestPictureSide) {
        fail(QStringLiteral("Taille d'image trop grande : %1 (10000 pixels au plus de chaque "
                            "côté)")
                 .arg(sizeText));
        return;
    }
    QString reason;
    if (ExportPicture(path, size, &reason)) {
        notices = {QStringLiteral("Image exportée dans ") + path};
        updateStatus();
    } else {
        fail(QStringLiteral("Échec de l'export dans %1 :\n%2").arg(path, reason));
    }
}

QStringList HistoryWindow::RecentFiles() const {
    // Without a store, nothing is read here and rememberRecent writes nothing.
    if (RecentFilesStore.isEmpty())
        return {};
    return QSettings(RecentFilesStore, QSettings::IniFormat)
        .value(QStringLiteral("recent"))
        .toStringList();
}

void HistoryWindow::rememberRecent(const QStringList& paths) {
    if (RecentFilesStore.isEmpty())
        return;
    QStringList recent = RecentFiles();
    // Going backwards while prepending keeps the order of the call: opening a and b over a list of
    // c gives b, c and then a, b, c. removeAll keeps a path from being listed twice.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        const QString absolute = QFileInfo(*it).absoluteFilePath();
        recent.removeAll(absolute);
        recent.prepend(absolute);
    }
    // The oldest entries are at the end, so they are the ones dropped beyond recentKept.
    while (recent.size() > recentKept)
        recent.removeLast();
    QSettings(RecentFilesStore, QSettings::IniFormat).setValue(QStringLiteral("recent"), recent);
}

void HistoryWindow::fillRecentMenu() {
    recentMenu->clear();
    const QStringList recent = RecentFiles();
    if (recent.isEmpty())
        recentMenu->addAction(QStringLiteral("(aucun)"))->setEnabled(false);
    // Each action holds its own copy of the path, since the loop variable is gone when the entry
    // is clicked.
    for (const QString& path : recent)
        recentMenu->addAction(path, this, [this, path] { OpenFiles({path}); });
}

void HistoryWindow::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that is not accepted here never reaches dropEvent.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void HistoryWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    // Addresses that are not local files are skipped; if none is left, the current document stays
    // open.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return;
    // Accepted before the opening, which can take long or ask the user something.
    event->acceptProposedAction();
    OpenFiles(paths);
}
