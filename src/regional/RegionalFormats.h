#pragma once

#include "RegionalSettings.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

// The value rounded to `decimals` digits (halves away from zero), never "-0".
QString FixedText(double value, int decimals, const RegionalSettings& settings);
// The short date pattern filled in with the date.
QString DateText(const QDate& date, const RegionalSettings& settings);
// h:mm:ss on the region's clock, with the designator on a 12-hour clock.
QString TimeText(const QTime& time, const RegionalSettings& settings);
// The fewest digits that show the value (up to 15 significant), no trailing zeros.
QString GeneralText(double value, const RegionalSettings& settings);
// Blanks, sign, digits with at most one separator, optional exponent; anything else fails.
std::optional<double> TextToNumber(const QString& text, const RegionalSettings& settings);
