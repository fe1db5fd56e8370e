#include "HistoryWindow.h"

#include "HistoryChart.h"
#include "RegionalFormats.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString baseTitle = QStringLiteral("Korvanel - Historique");
const QString excelFilter = QStringLiteral("Excel (français) (*.csv)");
const QString internationalFilter = QStringLiteral("international (*.csv)");

} // namespace

HistoryWindow::HistoryWindow(QWidget* parent)
    : QMainWindow(parent), regional(RegionalSettings::FromSystem()) {
    setWindowTitle(baseTitle);
    setAcceptDrops(true);
    resize(1180, 680);

    chart = new HistoryChart;
    stats = new QLabel;
    stats->setWordWrap(true);
    days = new QTableWidget(0, 5);
    days->setHorizontalHeaderLabels({QStringLiteral("Jour"), QStringLiteral("Min (°C)"),
                                     QStringLiteral("Moyenne (°C)"), QStringLiteral("Max (°C)"),
                                     QStringLiteral("Relevés")});
    days->verticalHeader()->hide();
    days->setEditTriggers(QAbstractItemView::NoEditTriggers);
    days->setSelectionBehavior(QAbstractItemView::SelectRows);
    days->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(days, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QDate day = days->item(row, 0)->data(Qt::UserRole).toDate();
        chart->ShowRange(static_cast<double>(day.startOfDay().toSecsSinceEpoch()),
                         static_cast<double>(day.addDays(1).startOfDay().toSecsSinceEpoch()));
    });

    auto* side = new QWidget;
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(new QLabel(QStringLiteral("<b>Partie affichée</b>")));
    sideLayout->addWidget(stats);
    sideLayout->addWidget(
        new QLabel(QStringLiteral("<b>Jour par jour</b> (double-clic : voir ce jour)")));
    sideLayout->addWidget(days, 1);

    auto* splitter = new QSplitter;
    splitter->addWidget(chart);
    splitter->addWidget(side);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({760, 420});
    setCentralWidget(splitter);

    status = new QLabel;
    cursor = new QLabel;
    statusBar()->addWidget(status, 1);
    statusBar()->addPermanentWidget(cursor);
    connect(chart, &HistoryChart::CursorText, cursor, &QLabel::setText);
    connect(chart, &HistoryChart::ShownChanged, this, &HistoryWindow::updateStats);

    ChooseFilesToOpen = [this] {
        return QFileDialog::getOpenFileNames(
            this, QStringLiteral("Ouvrir des enregistrements"), QString(),
            QStringLiteral("Enregistrements (*.txt *.log);;Tous les fichiers (*)"));
    };
    ChooseExportPath = [this](const QString& filter, QString* chosenFilter) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Exporter"), QString(), filter,
                                            chosenFilter);
    };
    buildMenus();

    follow.setInterval(1000);
    connect(&follow, &QTimer::timeout, this, &HistoryWindow::FollowFiles);
    showDocument();
}

void HistoryWindow::buildMenus() {
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&Fichier"));
    QToolBar* tools = addToolBar(QStringLiteral("Outils"));
    tools->setMovable(false);
    QAction* open = fileMenu->addAction(QStringLiteral("&Ouvrir…"), this, [this] {
        const QStringList paths = ChooseFilesToOpen();
        if (!paths.isEmpty())
            OpenFiles(paths);
    });
    open->setShortcut(QKeySequence::Open);
    QAction* image = fileMenu->addAction(QStringLiteral("Exporter l'&image…"), this,
                                         &HistoryWindow::exportPictureAsked);
    QAction* csv = fileMenu->addAction(QStringLiteral("Exporter les &relevés (CSV)…"), this,
                                       &HistoryWindow::exportCsvAsked);
    fileMenu->addSeparator();
    fileMenu->addAction(QStringLiteral("&Quitter"), this, &QWidget::close)
        ->setShortcut(QKeySequence::Quit);
    QAction* all = new QAction(QStringLiteral("Tout afficher"), this);
    connect(all, &QAction::triggered, chart, &HistoryChart::ShowAll);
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
        box->setEnabled(false);
    }
    scaleMinimum->setValue(15);
    scaleMaximum->setValue(25);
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
    auto* hint = new QLabel(QStringLiteral(
        "   Molette : zoom · glisser : déplacer · Ctrl + glisser : zoom sur un rectangle"));
    hint->setEnabled(false);
    tools->addWidget(hint);
}

void HistoryWindow::OpenFiles(const QStringList& paths) {
    document.Open(paths);
    QStringList names;
    for (const auto& file : document.Files())
        names << QFileInfo(file->Path()).fileName();
    setWindowTitle(names.isEmpty()
                       ? baseTitle
                       : baseTitle + QStringLiteral(" — ") + names.join(QStringLiteral(", ")));
    showDocument();
    if (!document.Files().empty())
        follow.start();
    else
        follow.stop();
}

void HistoryWindow::showDocument() {
    chart->SetRecords(&document.Records(), document.Gap());
    updateDays();
    updateStats();
}

void HistoryWindow::FollowFiles() {
    const HistoryDocument::SeriesChange change = document.Update();
    if (change == HistoryDocument::SeriesChange::None)
        return;
    // A new recording under the same name is shown whole; records added are followed.
    if (change == HistoryDocument::SeriesChange::Appended)
        chart->RecordsGrew(document.Gap());
    else
        chart->SetRecords(&document.Records(), document.Gap());
    updateDays();
    updateStats();
}

void HistoryWindow::updateDays() {
    const std::vector<history::DayStats> list = history::Days(document.Records());
    days->setRowCount(static_cast<int>(list.size()));
    for (int row = 0; row < static_cast<int>(list.size()); ++row) {
        const history::DayStats& d = list[static_cast<std::size_t>(row)];
        const auto cell = [&](int column, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            if (column > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            days->setItem(row, column, item);
            return item;
        };
        cell(0, DateText(d.Day, regional))->setData(Qt::UserRole, d.Day);
        cell(1, FixedText(d.Values.Minimum, 2, regional));
        cell(2, FixedText(d.Values.Mean, 2, regional));
        cell(3, FixedText(d.Values.Maximum, 2, regional));
        cell(4, QString::number(d.Values.Count));
    }
}

QString HistoryWindow::StatsText() const {
    const history::Stats s = chart->ShownStats();
    if (s.Count == 0)
        return QStringLiteral("Aucun relevé dans la partie affichée.");
    return QStringLiteral("Minimum : %1 °C\nMoyenne : %2 °C\nMaximum : %3 °C\nRelevés : %4")
        .arg(FixedText(s.Minimum, 2, regional), FixedText(s.Mean, 2, regional),
             FixedText(s.Maximum, 2, regional), QString::number(s.Count));
}

void HistoryWindow::updateStats() {
    stats->setText(StatsText());
    QStringList parts;
    if (!document.Problems().isEmpty())
        parts << QStringLiteral("Illisible : ") + document.Problems().join(QStringLiteral(" ; "));
    const qint64 count = static_cast<qint64>(document.Records().size());
    if (!document.Files().empty())
        parts << QStringLiteral("%1 relevés, un toutes les %2 s").arg(count).arg(document.Period());
    if (const QString skipped = document.SkippedSummary(); !skipped.isEmpty())
        parts << skipped;
    if (const QStringList undecided = document.UndecidedFiles(); !undecided.isEmpty())
        parts << QStringLiteral("forme des dates incertaine (jours tous ≤ 12), lue selon les "
                                "réglages régionaux : ") +
                     undecided.join(QStringLiteral(", "));
    if (document.Files().empty() && document.Problems().isEmpty())
        parts << QStringLiteral("Ouvrez un enregistrement (Fichier > Ouvrir) ou déposez-le ici.");
    status->setText(parts.join(QStringLiteral(" · ")));
}

QString HistoryWindow::StatusText() const {
    return status->text();
}

bool HistoryWindow::ExportCsv(const QString& path, CsvForm form) const {
    const auto& records = document.Records();
    const QCPRange range = chart->xAxis->range();
    const std::size_t first = history::LowerIndex(records, range.lower);
    const std::size_t last = history::LowerIndex(records, std::nextafter(range.upper, 1e300));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           WriteCsv(records, first, last, form, file) && file.flush();
}

bool HistoryWindow::ExportPicture(const QString& path, QSize size) {
    return chart->SavePicture(path, size);
}

void HistoryWindow::exportCsvAsked() {
    QString chosen = excelFilter;
    const QString path =
        ChooseExportPath(excelFilter + QStringLiteral(";;") + internationalFilter, &chosen);
    if (path.isEmpty())
        return;
    const CsvForm form = chosen == internationalFilter ? CsvForm::International : CsvForm::Excel;
    status->setText(ExportCsv(path, form) ? QStringLiteral("Relevés exportés dans ") + path
                                          : QStringLiteral("Échec de l'export dans ") + path);
}

void HistoryWindow::exportPictureAsked() {
    QString chosen;
    const QString path =
        ChooseExportPath(QStringLiteral("Image PNG (*.png);;Image SVG (*.svg)"), &chosen);
    if (path.isEmpty())
        return;
    bool ok = false;
    const QString sizeText = QInputDialog::getText(
        this, QStringLiteral("Taille de l'image"), QStringLiteral("Largeur x hauteur en pixels :"),
        QLineEdit::Normal, QStringLiteral("%1x%2").arg(chart->width()).arg(chart->height()), &ok);
    if (!ok)
        return;
    const QStringList wh = sizeText.split(u'x');
    QSize size;
    if (wh.size() == 2)
        size = QSize(wh[0].trimmed().toInt(), wh[1].trimmed().toInt());
    QString target = path;
    if (QFileInfo(target).suffix().isEmpty())
        target += chosen.contains(QStringLiteral("svg")) ? QStringLiteral(".svg")
                                                         : QStringLiteral(".png");
    status->setText(ExportPicture(target, size)
                        ? QStringLiteral("Image exportée dans ") + target
                        : QStringLiteral("Échec de l'export dans ") + target);
}

void HistoryWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void HistoryWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    OpenFiles(paths);
}
