#pragma once

#include <QString>
#include <chrono>

// The French shapes of what the acquisition says to a person, whatever the log's regional
// settings: a message on one line, and seconds with a decimal comma.

// A message on one line, for standard error and the service's status.
QString OneLine(QString text);
// A number with a French comma: `format` and `precision` as QString::number takes them.
QString DecimalCommaText(double value, char format = 'g', int precision = 6);
// A duration in seconds with one decimal: "20,0".
QString SecondsText(std::chrono::steady_clock::duration duration);
