#pragma once

#include "RegionalSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

// The log file's bytes: Windows-1252 text, lines ending CR LF, fields separated by one TAB.

// Characters that code page 1252 lacks become '?'.
QByteArray ToWindows1252(QStringView text);

// Header line 2.
QString LogAttribution();
// The five header lines: 70 bytes plus the attribution.
QByteArray LogHeader();
// One record: date text, TAB, time text, TAB, the mean with two decimals, CR LF.
QByteArray LogRecord(const QString& dateText, const QString& timeText, double mean,
                     const RegionalSettings& settings);

// The backup's bare file name: the last component of the chosen path without its extension
// (from its last dot on), then ".BAK"; number n > 0 gives the n-th spare name "stem.n.BAK".
QString BackupName(const QString& chosenPath, int number = 0);
// Spare backup names tried once the documented one is taken: salon.1.BAK to salon.999.BAK.
inline constexpr int SpareBackups = 999;

// Where a recorder keeps, beside the log, the last line a power cut left without its line end:
// the chosen path's bare file name without its extension, then ".coupure".
QString CutLineName(const QString& chosenPath);
