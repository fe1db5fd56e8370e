/*
 * Shapes messages and numbers for display by swapping single characters in the text.
 */
#include "SaidText.h"

QString OneLine(QString text) {
    return text.replace(u'\n', u' ');
}

QString DecimalCommaText(double value, char format, int precision) {
    // QString::number ignores the locale, so the decimal separator here is always a point: 0.5
    // gives "0,5".
    return QString::number(value, format, precision).replace(u'.', u',');
}

QString SecondsText(std::chrono::steady_clock::duration duration) {
    return DecimalCommaText(std::chrono::duration<double>(duration).count(), 'f', 1);
}
