#include "HistoryChart.h"

#include "RegionalFormats.h"

#include <QBuffer>
#include <QDateTime>
#include <QSvgGenerator>
#include <cmath>

namespace {

constexpr double secondsPerDay = 86400;

// Colours told apart by most eyes, also in grey.
// Ten colours told apart on screen and on paper; past them, the same colours dashed, dotted...
const QColor roomColours[] = {QColor(0xC0, 0x20, 0x20), QColor(0x1F, 0x5F, 0xBF),
                              QColor(0x2A, 0x8A, 0x2A), QColor(0x8A, 0x4A, 0xB0),
                              QColor(0xD0, 0x80, 0x10), QColor(0x20, 0x90, 0x90),
                              QColor(0x80, 0x50, 0x20), QColor(0xD0, 0x40, 0xA0),
                              QColor(0x50, 0x50, 0x50), QColor(0x90, 0x90, 0x00)};
const Qt::PenStyle roomStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                   Qt::DashDotDotLine};

// Ticks on the hours and midnights of the log's zone, written as the regional settings write
// dates and times.
class LocalTimeTicker : public QCPAxisTickerDateTime {
public:
    RegionalSettings Regional;
    double Span = 0;

protected:
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override {
        const QTimeZone zone = timeZone();
        const auto offsetAt = [&zone](double key) {
            return zone.offsetFromUtc(
                QDateTime::fromSecsSinceEpoch(static_cast<qint64>(key), Qt::UTC));
        };
        if (tickStep >= secondsPerDay)
            return QCPAxisTickerDateTime::createTickVector(tickStep, range);
        // Steps of hours and less count from a local midnight, and keep to local hours across
        // a change of the clock.
        const int first = offsetAt(range.lower);
        setTickOrigin(-static_cast<double>(first));
        QVector<double> ticks = QCPAxisTickerDateTime::createTickVector(tickStep, range);
        if (tickStep >= 3600)
            for (double& tick : ticks)
                tick += first - offsetAt(tick);
        return ticks;
    }

    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        const QDateTime local =
            QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::llround(tick)), timeZone());
        QString time = TimeText(local.time(), Regional);
        // A tick off the whole minute keeps its seconds, whatever the span.
        if (Span > 600 && local.time().second() == 0) {
            // Hours and minutes only: the seconds go with the separator before them.
            const qsizetype first = time.indexOf(Regional.TimeSeparator);
            const qsizetype second = time.indexOf(Regional.TimeSeparator, first + 1);
            if (first >= 0 && second > first)
                time.remove(second, 3);
        }
        const QString date = DateText(local.date(), Regional);
        if (Span > 4 * secondsPerDay)
            return date;
        return time + u'\n' + date;
    }
};

} // namespace

HistoryChart::HistoryChart(QWidget* parent)
    : QCustomPlot(parent), regional(RegionalSettings::FromSystem()) {
    auto local = QSharedPointer<LocalTimeTicker>::create();
    local->Regional = regional;
    ticker = local;
    ticker->setTimeZone(QTimeZone::systemTimeZone());
    xAxis->setTicker(ticker);
    xAxis->setLabel(QStringLiteral("Date et heure"));
    yAxis->setLabel(QStringLiteral("Température (°C)"));
    xAxis->grid()->setSubGridVisible(true);
    yAxis->grid()->setSubGridVisible(true);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    axisRect()->setRangeZoomAxes(xAxis, nullptr);
    setMouseTracking(true);
    setNoAntialiasingOnDrag(true);
    yAxis->setRange(15, 25);
    legend->setBrush(QColor(255, 255, 255, 220));
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    axisRect()->insetLayout()->take(legend);
    axisRect()->insetLayout()->simplify();
    legend->setVisible(false);

    selectionBand = new QCPItemRect(this);
    selectionBand->setPen(QPen(QColor(0x30, 0x60, 0xC0, 160)));
    selectionBand->setBrush(QColor(0x30, 0x60, 0xC0, 40));
    selectionBand->topLeft->setTypeX(QCPItemPosition::ptPlotCoords);
    selectionBand->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
    selectionBand->bottomRight->setTypeX(QCPItemPosition::ptPlotCoords);
    selectionBand->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
    selectionBand->setVisible(false);
    selectionBand->setSelectable(false);

    // The rectangle drawn with Ctrl or Shift: it zooms time only (the temperature scale stays
    // what "Échelle automatique" or the fixed bounds say), or selects a range.
    setSelectionRectMode(QCP::srmCustom);
    connect(selectionRect(), &QCPSelectionRect::accepted, this,
            [this](const QRect& rect, QMouseEvent*) {
                const double a = xAxis->pixelToCoord(rect.left());
                const double b = xAxis->pixelToCoord(rect.right());
                if (rect.width() < 3)
                    return;
                if (selecting)
                    Select(std::min(a, b), std::max(a, b));
                else
                    ShowRange(std::min(a, b), std::max(a, b));
            });
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this] { refresh(axisRect()->width()); });
}

HistoryChart::~HistoryChart() {
    showLegend(true); // the layout owns what it holds
}

void HistoryChart::showLegend(bool shown) {
    QCPLayoutGrid* layout = plotLayout();
    const bool placed = layout->hasElement(1, 0);
    if (shown) {
        legend->setWrap(std::max(1, width() / 170));
        if (!placed) {
            layout->addElement(1, 0, legend);
            layout->setRowStretchFactor(1, 0.001);
        }
    } else if (placed) {
        layout->take(legend);
        layout->simplify();
    }
    legend->setVisible(shown);
}

void HistoryChart::SetZone(const QTimeZone& zone) {
    ticker->setTimeZone(zone);
    replot(rpQueuedReplot);
}

void HistoryChart::SetRegional(const RegionalSettings& settings) {
    regional = settings;
    static_cast<LocalTimeTicker*>(ticker.data())->Regional = settings;
    replot(rpQueuedReplot);
}

void HistoryChart::makeGraphs(Room& room, std::size_t index) {
    const QColor colour = roomColours[index % std::size(roomColours)];
    room.Line = addGraph();
    // A one-pixel pen keeps QPainter on its fast path for thousands of segments.
    QPen pen(colour, 1);
    pen.setCosmetic(true);
    pen.setStyle(roomStyles[index / std::size(roomColours) % std::size(roomStyles)]);
    room.Line->setPen(pen);
    room.Line->setLineStyle(QCPGraph::lsLine);
    room.Line->setAdaptiveSampling(true);
    room.Line->setName(room.Name);
    // A record alone between two gaps has no segment to draw: it is a dot.
    room.Dots = addGraph();
    room.Dots->setPen(pen);
    room.Dots->setLineStyle(QCPGraph::lsNone);
    room.Dots->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colour, colour, 5));
    room.Dots->removeFromLegend();
}

void HistoryChart::SetRooms(const std::vector<ChartRoom>& newRooms) {
    clearGraphs();
    rooms.clear();
    for (const ChartRoom& r : newRooms) {
        auto room = std::make_unique<Room>();
        room->Name = r.Name;
        room->Records = r.Records;
        room->Summary.Build(*r.Records, r.Gap);
        room->Counted = r.Records->size();
        makeGraphs(*room, rooms.size());
        rooms.push_back(std::move(room));
    }
    showLegend(rooms.size() > 1);
    ClearSelection();
    ShowAll();
}

void HistoryChart::RoomReplaced(std::size_t index, const ChartRoom& records) {
    if (index >= rooms.size())
        return;
    Room& room = *rooms[index];
    room.Records = records.Records;
    room.Summary.Build(*records.Records, records.Gap);
    room.Counted = records.Records->size();
    room.Selected = selected
                        ? room.Summary.RangeStats(*room.Records, selected->lower, selected->upper)
                        : history::Stats{};
    refresh(axisRect()->width());
    replot(rpQueuedReplot);
}

void HistoryChart::RoomGrew(std::size_t index, qint64 newGap) {
    if (index >= rooms.size())
        return;
    Room& room = *rooms[index];
    const auto& records = *room.Records;
    const std::size_t before = std::min(room.Counted, records.size());
    room.Counted = records.size();
    if (records.empty() || before == records.size())
        return;
    if (newGap == room.Summary.Gap())
        room.Summary.Extend(records);
    else
        room.Summary.Build(records, newGap);
    const double firstNew = static_cast<double>(records[before].Instant());
    if (selected && selected->upper >= firstNew)
        room.Selected = room.Summary.RangeStats(records, selected->lower, selected->upper);
    const QCPRange range = xAxis->range();
    const double last = static_cast<double>(records.back().Instant());
    // The view follows the recording while its right edge is at the newest record. It moves
    // once the new end is a pixel beyond the edge: over a month that is once an hour.
    if (room.AtEnd && range.upper < last &&
        last - range.upper >= range.size() / std::max(1, axisRect()->width())) {
        xAxis->setRange(last - range.size(), last);
        replot(rpQueuedReplot);
        return;
    }
    // All added beyond the right edge: the picture and the statistics of what is shown stay
    // exactly as they are.
    if (firstNew > range.upper)
        return;
    const QCPRange scale = yAxis->range();
    const QVector<QPoint> previous = drawnEnd(room);
    refresh(axisRect()->width());
    // Over a month a new record rarely moves a pixel: the picture is drawn again only when the
    // end of a line or the scale moved on screen.
    if (drawnEnd(room) != previous || yAxis->range() != scale)
        replot(rpQueuedReplot);
}

QVector<QPoint> HistoryChart::drawnEnd(const Room& room) const {
    QVector<QPoint> points;
    const auto data = room.Line->data();
    const int count = std::min(data->size(), 4);
    for (auto it = data->constEnd() - count; it != data->constEnd(); ++it)
        points << QPoint(static_cast<int>(std::lround(xAxis->coordToPixel(it->key))),
                         std::isnan(it->value)
                             ? -1
                             : static_cast<int>(std::lround(yAxis->coordToPixel(it->value))));
    points << QPoint(room.Dots->data()->size(), 0);
    return points;
}

void HistoryChart::ShowAll() {
    double from = std::numeric_limits<double>::infinity();
    double to = -from;
    for (const auto& room : rooms) {
        if (room->Records->empty())
            continue;
        from = std::min(from, static_cast<double>(room->Records->front().Instant()));
        to = std::max(to, static_cast<double>(room->Records->back().Instant()));
    }
    if (from > to) {
        // Nothing to show: no axis from 1970, the chart stays empty.
        for (const auto& room : rooms) {
            room->Line->data()->clear();
            room->Dots->data()->clear();
            room->Shown = {};
        }
        const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
        xAxis->setRange(now - secondsPerDay, now);
        emit ShownChanged();
        replot();
        return;
    }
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

void HistoryChart::refreshRoom(Room& room, const QCPRange& range, int columns) {
    history::PlotPoints points =
        room.Summary.Decimate(*room.Records, range.lower, range.upper, std::max(columns, 1));
    QVector<double> dotKeys;
    QVector<double> dotValues;
    const qsizetype n = points.Values.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (std::isnan(points.Values[i]))
            continue;
        if ((i == 0 || std::isnan(points.Values[i - 1])) &&
            (i + 1 == n || std::isnan(points.Values[i + 1]))) {
            dotKeys << points.Keys[i];
            dotValues << points.Values[i];
        }
    }
    room.Line->setData(points.Keys, points.Values, true);
    room.Dots->setData(dotKeys, dotValues, true);
    room.Shown = room.Summary.RangeStats(*room.Records, range.lower, range.upper);
    // Records added later move a view whose right edge is now at the newest one.
    room.AtEnd = room.Records->empty() ||
                 range.upper >= static_cast<double>(room.Records->back().Instant()) -
                                    1.5 * static_cast<double>(room.Summary.Gap()) - 60.0;
}

void HistoryChart::fitScale() {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const auto& room : rooms) {
        if (room->Shown.Count == 0)
            continue;
        low = std::min(low, room->Shown.Minimum);
        high = std::max(high, room->Shown.Maximum);
    }
    if (low > high)
        return;
    const double margin = std::max(0.5, (high - low) * 0.08);
    yAxis->setRange(std::floor(low - margin), std::ceil(high + margin));
}

void HistoryChart::refresh(int columns) {
    if (refreshing)
        return;
    refreshing = true;
    const QCPRange range = xAxis->range();
    static_cast<LocalTimeTicker*>(ticker.data())->Span = range.size();
    for (const auto& room : rooms)
        refreshRoom(*room, range, columns);
    if (automatic)
        fitScale();
    refreshing = false;
    emit ShownChanged();
}

void HistoryChart::Select(double from, double to) {
    selected = QCPRange(from, to);
    for (const auto& room : rooms)
        room->Selected = room->Summary.RangeStats(*room->Records, from, to);
    showSelection();
    emit SelectionChanged();
}

void HistoryChart::ClearSelection() {
    const bool had = selected.has_value();
    selected.reset();
    for (const auto& room : rooms)
        room->Selected = {};
    showSelection();
    if (had)
        emit SelectionChanged();
}

void HistoryChart::showSelection() {
    selectionBand->setVisible(selected.has_value());
    if (selected) {
        selectionBand->topLeft->setCoords(selected->lower, 0);
        selectionBand->bottomRight->setCoords(selected->upper, 1);
    }
    replot(rpQueuedReplot);
}

history::Stats HistoryChart::SelectedStats(std::size_t index) const {
    if (!selected || index >= rooms.size())
        return {};
    return rooms[index]->Selected;
}

void HistoryChart::resizeEvent(QResizeEvent* event) {
    QCustomPlot::resizeEvent(event);
    refresh(axisRect()->width());
}

void HistoryChart::mousePressEvent(QMouseEvent* event) {
    // Ctrl + drag draws the rectangle to zoom into, Shift + drag the range to measure; a plain
    // drag pans. A plain click drops the selection.
    const Qt::KeyboardModifiers keys = event->modifiers();
    selecting = keys & Qt::ShiftModifier;
    setSelectionRectMode(keys & (Qt::ControlModifier | Qt::ShiftModifier) ? QCP::srmCustom
                                                                          : QCP::srmNone);
    QCustomPlot::mousePressEvent(event);
}

void HistoryChart::mouseMoveEvent(QMouseEvent* event) {
    QCustomPlot::mouseMoveEvent(event);
    if (!axisRect()->rect().contains(event->pos()))
        return;
    const double key = xAxis->pixelToCoord(event->position().x());
    QStringList texts;
    for (const auto& room : rooms) {
        const auto& records = *room->Records;
        if (records.empty())
            continue;
        std::size_t i = history::LowerIndex(records, key);
        if (i == records.size() || (i > 0 && key - static_cast<double>(records[i - 1].Instant()) <
                                                 static_cast<double>(records[i].Instant()) - key))
            i = i == 0 ? 0 : i - 1;
        const HistoryRecord& r = records[i];
        // Farther than a gap from any record: there is nothing there.
        if (std::abs(static_cast<double>(r.Instant()) - key) >
                static_cast<double>(room->Summary.Gap()) &&
            std::abs(xAxis->coordToPixel(static_cast<double>(r.Instant())) -
                     event->position().x()) > 8)
            continue;
        const QDateTime local =
            QDateTime::fromSecsSinceEpoch(r.Instant(), Qt::OffsetFromUTC, r.Offset());
        QString text = DateText(local.date(), regional) + u' ' + TimeText(local.time(), regional) +
                       QStringLiteral("  ") + FixedText(r.Temperature(), 2, regional) +
                       QStringLiteral(" °C");
        if (rooms.size() > 1)
            text = room->Name + QStringLiteral(" : ") + text;
        texts << text;
    }
    emit CursorText(texts.join(QStringLiteral("   ")));
}

QByteArray HistoryChart::Picture(bool svg, QSize size) {
    if (size.isEmpty())
        size = this->size();
    // The points are handed again for the picture's width, then for the screen's; a picture
    // always names its rooms.
    const int margins = std::max(0, width() - axisRect()->width());
    refresh(std::max(1, size.width() - margins));
    const bool legendShown = legend->visible();
    showLegend(!rooms.empty());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool ok = false;
    if (svg) {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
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
        ok = toPixmap(size.width(), size.height()).toImage().save(&buffer, "PNG");
    }
    showLegend(legendShown);
    refresh(axisRect()->width());
    replot(rpQueuedReplot);
    return ok ? bytes : QByteArray();
}
