#pragma once

#include "HistoryRecord.h"

#include <QIODevice>
#include <vector>

enum class CsvForm {
    Excel,         // ';' between fields, decimal comma, local date and time, UTF-8 with BOM
    International, // ',' between fields, decimal point, ISO 8601 instants with offset, UTF-8
};

// Writes records [first, last) as CSV, one row per record after a title row.
// Returns false when the device refused a write.
bool WriteCsv(const std::vector<HistoryRecord>& records, std::size_t first, std::size_t last,
              CsvForm form, QIODevice& device);
