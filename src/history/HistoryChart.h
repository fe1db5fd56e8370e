#pragma once

#include "RegionalSettings.h"
#include "SeriesSummary.h"

#include <QSize>
#include <qcustomplot.h>

// The series over real dates and times. QCustomPlot draws the axes and does the zoom (wheel,
// Ctrl + dragged rectangle) and the pan (drag); the chart only hands it, for the range shown,
// at most a few points per pixel column.
class HistoryChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit HistoryChart(QWidget* parent = nullptr);

    // The records stay owned by the caller and must outlive their use here.
    void SetRecords(const std::vector<HistoryRecord>* records, qint64 gap);
    // The records grew at their end; a view that showed the last record moves with it.
    void RecordsGrew(qint64 gap);
    void ShowAll();
    void ShowRange(double from, double to);
    void SetAutomaticScale(bool automatic);
    void SetFixedScale(double minimum, double maximum);
    bool AutomaticScale() const { return automatic; }

    // What the plot holds now: keys and values (NaN where the line breaks).
    const QCPGraph* Series() const { return series; }
    history::Stats ShownStats() const { return shown; }

    // The chart as a picture at the given size (the size shown when empty).
    bool SavePicture(const QString& path, QSize size = {});

signals:
    void ShownChanged();
    void CursorText(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh(int columns);
    void adaptTicker();

    const std::vector<HistoryRecord>* records = nullptr;
    SeriesSummary summary;
    bool automatic = true;
    RegionalSettings regional;
    QCPGraph* series = nullptr;
    QSharedPointer<QCPAxisTickerDateTime> ticker;
    history::Stats shown;
    bool refreshing = false;
};
