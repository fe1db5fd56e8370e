#pragma once

#include "CsvExport.h"
#include "HistoryDocument.h"

#include <QMainWindow>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class HistoryChart;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QTableWidget;

// "Korvanel - Historique": one or more logs as a zoomable chart, one series per room, with the
// statistics of what is shown and of a selected range, a table of the days, exports, and the
// newest records of a log still being written.
class HistoryWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HistoryWindow(QWidget* parent = nullptr);
    ~HistoryWindow() override;

    void OpenFiles(const QStringList& paths);
    // Reads what the files gained (the follow timer calls it every second).
    void FollowFiles();
    // Reads the open files again from their start (F5).
    void Reload();
    // The order of day and month for files that cannot tell it (--ordre-dates).
    void SetDateOrder(DateOrder order) { dateOrder = order; }
    // The zone the logs were written in; the files open are read again under it.
    void SetZone(const QTimeZone& zone);

    // Exports what is shown; false with `reason` (French) when refused or failed.
    bool ExportCsv(const QString& path, CsvForm form, QString* reason = nullptr) const;
    bool ExportPicture(const QString& path, QSize size = {}, QString* reason = nullptr);

    HistoryChart* Chart() const { return chart; }
    const HistoryDocument& Document() const { return *document; }
    QTableWidget* DayTable() const { return days; }
    QString StatusText() const;
    QString StatsText() const;
    QString SelectionText() const;
    QStringList RecentFiles() const;

    // Where the dialogs go, so that tests can answer them. Empty: cancelled.
    std::function<QStringList()> ChooseFilesToOpen;
    std::function<QString(const QString& filter, QString* chosenFilter)> ChooseExportPath;
    // The zone asked for; nullopt: cancelled.
    std::function<std::optional<QString>()> ChooseZone;
    // Asked once when the files cannot tell day from month; nullopt: cancelled (read day
    // first, and said).
    std::function<std::optional<DateOrder>(const QStringList& rooms)> AskDateOrder;
    // Asked before an export replaces a file; true: replace.
    std::function<bool(const QString& path)> ConfirmReplace;
    // Files at least this large in all are read off the window's thread, with progress.
    qint64 BackgroundBytes = 64LL << 20;
    // The name that thread shows to the system (15 characters at most).
    static constexpr const char* ReadingThreadName = "lecture-journal";
    // Where the recent files are kept; empty: not kept (tests).
    QString RecentFilesStore;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void showDocument();
    void updateDays();
    void updateRoomDays(std::size_t room);
    void fillDayRows();
    QStyleOptionViewItem dayCellOptions() const;
    void updateStats();
    void updateStatus();
    void exportCsvAsked();
    void exportPictureAsked();
    bool mayWrite(const QString& path);
    void zoneAsked();
    // A failure: its box, and the status line, where it replaces any earlier success.
    void fail(const QString& text);
    void rememberRecent(const QStringList& paths);
    void fillRecentMenu();
    std::unique_ptr<HistoryDocument> load(const QStringList& paths, bool* cancelled);

    std::unique_ptr<HistoryDocument> document;
    RegionalSettings regional;
    QTimeZone zone;
    std::optional<DateOrder> dateOrder;
    bool rereadCancelled = false;
    HistoryChart* chart = nullptr;
    QTableWidget* days = nullptr;
    QLabel* stats = nullptr;
    QLabel* selection = nullptr;
    QLabel* status = nullptr;
    QLabel* cursor = nullptr;
    QCheckBox* automaticScale = nullptr;
    QDoubleSpinBox* scaleMinimum = nullptr;
    QDoubleSpinBox* scaleMaximum = nullptr;
    QMenu* recentMenu = nullptr;
    QStringList notices;
    // Each room's days, and the index of the first record of its last day.
    std::vector<std::vector<history::DayStats>> roomDays;
    std::vector<std::size_t> lastDayStart;
    QTimer follow;
};
