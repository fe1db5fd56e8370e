#pragma once

#include <QString>

// The program's own error boxes, numbered as their captions are: one place for all of them.
enum class ErrorBox {
    ScaleEntry = 1, // a scale entry is not a number
    ScaleOrder,     // T max not above T min
    ScalePeriod,    // the period is too short for the chart
    WriteTH,        // the board refused a TH write
    WriteTL,        // the board refused a TL write
    Reception,      // the port could not be read
    THRange, // a threshold outside -55..+125 °C
    THStep,  // not a multiple of 0.5 °C
    THOrder, // TL not below TH
    THNotANumber,
    TLRange,
    TLStep,
    TLOrder,
    TLNotANumber,
    LogOpen,  // the log file could not be made
    LogWrite, // a record could not be written
};

// "Erreur 01" to "Erreur 16".
inline QString ErrorCaption(ErrorBox box) {
    return QStringLiteral("Erreur %1").arg(static_cast<int>(box), 2, 10, QLatin1Char('0'));
}
