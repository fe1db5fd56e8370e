#include "HistoryChart.h"

#include "RegionalFormats.h"

#include <QDateTime>
#include <QSvgGenerator>
#include <QTimeZone>
#include <cmath>

HistoryChart::HistoryChart(QWidget* parent)
    : QCustomPlot(parent), regional(RegionalSettings::FromSystem()) {
    series = addGraph();
    // A one-pixel pen keeps QPainter on its fast path for thousands of segments.
    QPen pen(QColor(0xC0, 0x20, 0x20), 1);
    pen.setCosmetic(true);
    series->setPen(pen);
    series->setLineStyle(QCPGraph::lsLine);
    series->setAdaptiveSampling(true);
    ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setTimeZone(QTimeZone::systemTimeZone());
    xAxis->setTicker(ticker);
    xAxis->setLabel(QStringLiteral("Date et heure"));
    yAxis->setLabel(QStringLiteral("Température (°C)"));
    xAxis->grid()->setSubGridVisible(true);
    yAxis->grid()->setSubGridVisible(true);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    setMouseTracking(true);
    setNoAntialiasingOnDrag(true);
    yAxis->setRange(15, 25);
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this] { refresh(axisRect()->width()); });
}

void HistoryChart::SetRecords(const std::vector<HistoryRecord>* newRecords, qint64 newGap) {
    records = newRecords;
    if (records)
        summary.Build(*records, newGap);
    ShowAll();
}

void HistoryChart::RecordsGrew(qint64 newGap) {
    if (!records || records->empty())
        return;
    if (newGap == summary.Gap())
        summary.Extend(*records);
    else
        summary.Build(*records, newGap);
    const QCPRange range = xAxis->range();
    const double last = static_cast<double>(records->back().Instant);
    // The view follows the recording while its right edge is at the newest record.
    if (range.upper < last && range.upper >= last - 1.5 * static_cast<double>(summary.Gap()) - 60.0)
        xAxis->setRange(last - range.size(), last);
    else
        refresh(axisRect()->width());
    replot(rpQueuedReplot);
}

void HistoryChart::ShowAll() {
    if (!records || records->empty()) {
        series->data()->clear();
        shown = {};
        emit ShownChanged();
        replot();
        return;
    }
    double from = static_cast<double>(records->front().Instant);
    double to = static_cast<double>(records->back().Instant);
    if (to - from < 60) {
        from -= 30;
        to += 30;
    }
    ShowRange(from, to);
}

void HistoryChart::ShowRange(double from, double to) {
    xAxis->setRange(from, to);
    refresh(axisRect()->width());
    replot();
}

void HistoryChart::SetAutomaticScale(bool on) {
    automatic = on;
    refresh(axisRect()->width());
    replot();
}

void HistoryChart::SetFixedScale(double minimum, double maximum) {
    automatic = false;
    yAxis->setRange(minimum, maximum);
    replot();
}

void HistoryChart::adaptTicker() {
    const double span = xAxis->range().size();
    if (span > 4 * 86400)
        ticker->setDateTimeFormat(QStringLiteral("dd/MM/yyyy"));
    else if (span > 86400)
        ticker->setDateTimeFormat(QStringLiteral("dd/MM\nHH:mm"));
    else if (span > 600)
        ticker->setDateTimeFormat(QStringLiteral("HH:mm\ndd/MM/yyyy"));
    else
        ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss\ndd/MM/yyyy"));
}

void HistoryChart::refresh(int columns) {
    if (refreshing)
        return;
    refreshing = true;
    adaptTicker();
    const QCPRange range = xAxis->range();
    if (records) {
        history::PlotPoints points =
            summary.Decimate(*records, range.lower, range.upper, std::max(columns, 1));
        series->setData(points.Keys, points.Values, true);
        shown = summary.RangeStats(*records, range.lower, range.upper);
    }
    if (automatic && shown.Count > 0) {
        const double margin = std::max(0.5, (shown.Maximum - shown.Minimum) * 0.08);
        yAxis->setRange(std::floor(shown.Minimum - margin), std::ceil(shown.Maximum + margin));
    }
    refreshing = false;
    emit ShownChanged();
}

void HistoryChart::resizeEvent(QResizeEvent* event) {
    QCustomPlot::resizeEvent(event);
    refresh(axisRect()->width());
}

void HistoryChart::mousePressEvent(QMouseEvent* event) {
    // Ctrl + drag draws the rectangle to zoom into; a plain drag pans.
    setSelectionRectMode(event->modifiers() & Qt::ControlModifier ? QCP::srmZoom : QCP::srmNone);
    QCustomPlot::mousePressEvent(event);
}

void HistoryChart::mouseMoveEvent(QMouseEvent* event) {
    QCustomPlot::mouseMoveEvent(event);
    if (!records || records->empty() || !axisRect()->rect().contains(event->pos()))
        return;
    const double key = xAxis->pixelToCoord(event->position().x());
    std::size_t i = history::LowerIndex(*records, key);
    if (i == records->size() || (i > 0 && key - static_cast<double>((*records)[i - 1].Instant) <
                                              static_cast<double>((*records)[i].Instant) - key))
        i = i == 0 ? 0 : i - 1;
    const HistoryRecord& r = (*records)[i];
    // Farther than a gap from any record: there is nothing there.
    if (std::abs(static_cast<double>(r.Instant) - key) > static_cast<double>(summary.Gap()) &&
        std::abs(xAxis->coordToPixel(static_cast<double>(r.Instant)) - event->position().x()) > 8) {
        emit CursorText(QString());
        return;
    }
    const QDateTime local = QDateTime::fromSecsSinceEpoch(r.Instant, Qt::OffsetFromUTC, r.Offset);
    emit CursorText(DateText(local.date(), regional) + u' ' + TimeText(local.time(), regional) +
                    QStringLiteral("  ") + FixedText(r.Temperature, 2, regional) +
                    QStringLiteral(" °C"));
}

bool HistoryChart::SavePicture(const QString& path, QSize size) {
    if (size.isEmpty())
        size = this->size();
    // The points are handed again for the picture's width, then for the screen's.
    const int margins = std::max(0, width() - axisRect()->width());
    refresh(std::max(1, size.width() - margins));
    bool ok = false;
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator generator;
        generator.setFileName(path);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setTitle(QStringLiteral("Korvanel - Historique"));
        QCPPainter painter;
        ok = painter.begin(&generator);
        if (ok) {
            toPainter(&painter, size.width(), size.height());
            ok = painter.end();
        }
    } else {
        ok = savePng(path, size.width(), size.height());
    }
    refresh(axisRect()->width());
    replot(rpQueuedReplot);
    return ok;
}
