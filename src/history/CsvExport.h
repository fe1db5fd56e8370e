#pragma once

#include "HistoryRecord.h"

#include <QIODevice>
#include <QString>
#include <vector>

enum class CsvForm {
    Excel,         // ';' between fields, decimal comma, local date and time, UTF-8 with BOM
    International, // ',' between fields, decimal point, ISO 8601 instants with offset, UTF-8
};

// One room's records [First, Last), in instant order.
struct CsvSeries {
    QString Room;
    const std::vector<HistoryRecord>* Records = nullptr;
    std::size_t First = 0;
    std::size_t Last = 0;
};

// Writes the rooms' records as CSV, one row per record after a title row, all rooms together
// in instant order (rooms in the given order at equal instants), the room in the last column.
// Returns false when the device refused a write.
bool WriteCsv(const std::vector<CsvSeries>& series, CsvForm form, QIODevice& device);
