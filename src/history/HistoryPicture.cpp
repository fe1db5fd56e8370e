/*
 * Draws a document's rooms in a chart that is never shown and returns the picture's bytes; the
 * chart is given the records by address.
 */
#include "HistoryPicture.h"

#include "HistoryChart.h"
#include "HistoryDocument.h"

QByteArray DrawHistoryPicture(const HistoryDocument& document, QSize size) {
    HistoryChart chart;
    chart.SetZone(document.Zone());
    chart.resize(size);
    chart.replot(); // lays the axes out for this size
    std::vector<ChartRoom> rooms;
    for (const HistoryRoom& room : document.Rooms())
        rooms.push_back({room.Name(), &room.Records(), room.Gap()});
    chart.SetRooms(rooms);
    return chart.Picture(false, size);
}
