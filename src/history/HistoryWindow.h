#pragma once

#include "CsvExport.h"
#include "HistoryDocument.h"

#include <QMainWindow>
#include <QTimer>
#include <functional>

class HistoryChart;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QTableWidget;

// "Korvanel - Historique": one or more logs as a zoomable chart, with the statistics of what is
// shown, a table of the days, exports, and the newest records of a log still being written.
class HistoryWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HistoryWindow(QWidget* parent = nullptr);

    void OpenFiles(const QStringList& paths);
    // Reads what the files gained (the follow timer calls it every second).
    void FollowFiles();

    bool ExportCsv(const QString& path, CsvForm form) const;
    bool ExportPicture(const QString& path, QSize size = {});

    HistoryChart* Chart() const { return chart; }
    const HistoryDocument& Document() const { return document; }
    QTableWidget* DayTable() const { return days; }
    QString StatusText() const;
    QString StatsText() const;

    // Where the dialogs go, so that tests can answer them. Empty: cancelled.
    std::function<QStringList()> ChooseFilesToOpen;
    std::function<QString(const QString& filter, QString* chosenFilter)> ChooseExportPath;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void showDocument();
    void updateDays();
    void updateStats();
    void exportCsvAsked();
    void exportPictureAsked();

    HistoryDocument document;
    RegionalSettings regional;
    HistoryChart* chart = nullptr;
    QTableWidget* days = nullptr;
    QLabel* stats = nullptr;
    QLabel* status = nullptr;
    QLabel* cursor = nullptr;
    QCheckBox* automaticScale = nullptr;
    QDoubleSpinBox* scaleMinimum = nullptr;
    QDoubleSpinBox* scaleMaximum = nullptr;
    QTimer follow;
};
