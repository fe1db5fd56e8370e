#pragma once

#include "RegionalSettings.h"
#include "SeriesSummary.h"

#include <QSize>
#include <QTimeZone>
#include <memory>
#include <qcustomplot.h>

// One room as the chart is handed it; the records stay owned by the caller and must outlive
// their use here.
struct ChartRoom {
    QString Name;
    const std::vector<HistoryRecord>* Records = nullptr;
    qint64 Gap = 2;
};

// The rooms over real dates and times, each in its own colour, with a legend. QCustomPlot draws
// the axes and does the zoom (wheel, Ctrl + dragged rectangle: time only) and the pan (drag); the
// chart only hands it, for the range shown, at most a few points per pixel column. Shift + drag
// selects a range whose statistics the window shows.
class HistoryChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit HistoryChart(QWidget* parent = nullptr);
    ~HistoryChart() override;

    void SetRooms(const std::vector<ChartRoom>& rooms);
    // Room `room`'s records grew at their end; a view that showed the last record moves with it.
    // The work done is in proportion to what was added, not to what is shown.
    void RoomGrew(std::size_t room, qint64 gap);
    // Room `room`'s records were made anew; the view stays where it is.
    void RoomReplaced(std::size_t room, const ChartRoom& records);
    void ShowAll();
    void ShowRange(double from, double to);
    void SetAutomaticScale(bool automatic);
    void SetFixedScale(double minimum, double maximum);
    bool AutomaticScale() const { return automatic; }
    // The zone the axis shows local hours and midnights in.
    void SetZone(const QTimeZone& zone);
    void SetRegional(const RegionalSettings& settings);

    std::size_t RoomCount() const { return rooms.size(); }
    const QString& RoomName(std::size_t room) const { return rooms[room]->Name; }
    // What the plot holds now: keys and values (NaN where the line breaks), and the lone
    // records drawn as dots.
    const QCPGraph* Series(std::size_t room = 0) const { return rooms[room]->Line; }
    const QCPGraph* Dots(std::size_t room = 0) const { return rooms[room]->Dots; }
    history::Stats ShownStats(std::size_t room = 0) const {
        return room < rooms.size() ? rooms[room]->Shown : history::Stats{};
    }

    // The range selected with Shift + drag, if any, and its statistics per room.
    bool HasSelection() const { return selected.has_value(); }
    QCPRange Selection() const { return selected.value_or(QCPRange()); }
    void Select(double from, double to);
    void ClearSelection();
    history::Stats SelectedStats(std::size_t room) const;

    // The chart as a picture at the given size (the size shown when empty), PNG or SVG bytes;
    // empty when it could not be drawn.
    QByteArray Picture(bool svg, QSize size = {});

signals:
    void ShownChanged();
    void SelectionChanged();
    void CursorText(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Room {
        QString Name;
        const std::vector<HistoryRecord>* Records = nullptr;
        SeriesSummary Summary;
        QCPGraph* Line = nullptr;
        QCPGraph* Dots = nullptr;
        history::Stats Shown;
        history::Stats Selected; // of the selected range, kept as records are added
        std::size_t Counted = 0; // records already summarised
        bool AtEnd = true;       // the view's right edge was at the newest record
    };
    void refresh(int columns);
    void refreshRoom(Room& room, const QCPRange& range, int columns);
    void fitScale();
    void showSelection();
    void makeGraphs(Room& room, std::size_t index);
    // The legend goes under the plot, never over the curves, in as many columns as fit.
    void showLegend(bool shown);
    // The last points of a room's line on screen, in pixels.
    QVector<QPoint> drawnEnd(const Room& room) const;

    std::vector<std::unique_ptr<Room>> rooms;
    bool automatic = true;
    RegionalSettings regional;
    QSharedPointer<QCPAxisTickerDateTime> ticker;
    std::optional<QCPRange> selected;
    QCPItemRect* selectionBand = nullptr;
    bool selecting = false;
    bool refreshing = false;
};
