/*
 * Turns numbers, dates and times into text by the given regional settings, and reads number text
 * back. Both number writers have std::to_chars round the magnitude to 15 significant digits, then
 * work on the characters, adding sign and separator themselves. TextToNumber goes the other way,
 * rebuilding a text with a '.' for std::from_chars. Dates come from walking the short date
 * pattern, times from the flags for the clock's shape.
 */
#include "RegionalFormats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

// Number texts go through std::to_chars/std::from_chars only: the C library's conversions
// follow setlocale(), which Qt sets from the environment.

namespace {

// 15 significant digits, the precision that a double shows faithfully.
constexpr int significantDigits = 15;

// NaN is tested first because it compares false with everything and would otherwise come out as
// INF. TextToNumber refuses these texts, as they hold no digits.
QString nonFiniteText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// The magnitude as decimal digits: integer part (at least one digit) and fraction.
struct DecimalParts {
    std::string Integer;
    std::string Fraction;
};

// 20.125 prints as 2.01250000000000e+01, so the digits are 201250000000000 and the point falls
// after two of them: "20" and "1250000000000". The magnitude must be finite and not negative,
// since the text is cut at fixed positions.
DecimalParts decimalPartsOf(double magnitude) {
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                                   significantDigits - 1)
                         .ptr;
    const std::string text(buf, end); // d.dddddddddddddde±XX
    const auto e = text.find('e');
    const std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    int exponent = 0;
    // std::from_chars takes a minus but no plus, so a '+' is stepped over while a '-' is left in.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);

    const int pointPos = exponent + 1; // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    // 0.05 has exponent -2 and pointPos -1: one zero goes before the digits, giving "0" and
    // "0500...".
    if (pointPos <= 0)
        return {"0", std::string(-pointPos, '0') + digits};
    if (pointPos >= count)
        return {digits + std::string(pointPos - count, '0'), ""};
    return {digits.substr(0, pointPos), digits.substr(pointPos)};
}

// Adds one unit in the last place of a digit string; returns false on carry out.
bool incrementDigits(std::string& digits) {
    // A trailing 9 turns to 0 and passes the carry left. If all were 9, the string ends as all
    // zeros and the caller has to put the leading 1.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return true;
        }
        *it = '0';
    }
    return false;
}

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0'));
}

QString patternField(QChar letter, qsizetype count, const QDate& date,
                     const RegionalSettings& settings) {
    switch (letter.toLatin1()) {
    case 'd':
        if (count == 1)
            return QString::number(date.day());
        if (count == 2)
            return twoDigits(date.day());
        // Qt numbers the days from Monday as 1, the lists start at 0. value() gives an empty text
        // when a list is too short, where indexing would go out of bounds.
        return (count == 3 ? settings.ShortDayNames : settings.LongDayNames)
            .value(date.dayOfWeek() - 1);
    case 'm':
        if (count == 1)
            return QString::number(date.month());
        if (count == 2)
            return twoDigits(date.month());
        return (count == 3 ? settings.ShortMonthNames : settings.LongMonthNames)
            .value(date.month() - 1);
    default: // 'y'
        if (count <= 2)
            // Remainder first: the first year a date can hold has no positive counterpart.
            return twoDigits(std::abs(date.year() % 100));
        return QStringLiteral("%1").arg(date.year(), 4, 10, QChar(u'0'));
    }
}

} // namespace

QString FixedText(double value, int decimals, const RegionalSettings& settings) {
    if (!std::isfinite(value))
        return nonFiniteText(value);
    decimals = std::max(decimals, 0);

    // Rounding works on the 15-digit decimal form of the value, so a value that reads as a
    // half (20.125, 1.005, or a sum that came out as 0.30499999999999994) rounds away from
    // zero whatever its binary neighbour is.
    DecimalParts parts = decimalPartsOf(std::fabs(value));
    // Makes sure the digit after the last one kept exists, since it decides the rounding; a longer
    // fraction is not cut here.
    parts.Fraction.resize(std::max<std::size_t>(parts.Fraction.size(), decimals + 1), '0');
    const bool roundUp = parts.Fraction[decimals] >= '5';
    std::string digits = parts.Integer + parts.Fraction.substr(0, decimals);
    // 9.99 to one decimal: "99" followed by a 9 becomes "00" with a carry out, then "100", which
    // is split below into "10" and "0".
    if (roundUp && !incrementDigits(digits))
        digits.insert(digits.begin(), '1');

    std::string integer = digits.substr(0, digits.size() - decimals);
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size() - 1));
    // Judged after rounding, so that -0.004 to two decimals reads 0.00 without a minus.
    const bool zero = digits.find_first_not_of('0') == std::string::npos;

    QString text;
    if (value < 0 && !zero)
        text += u'-';
    text += QString::fromLatin1(integer);
    if (decimals > 0) {
        text += settings.DecimalSeparator;
        text += QString::fromLatin1(digits.substr(digits.size() - decimals));
    }
    return text;
}

QString DateText(const QDate& date, const RegionalSettings& settings) {
    if (!date.isValid())
        return {};
    const QString& pattern = settings.ShortDatePattern;
    QString text;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        // Case makes no difference: the pattern holds date fields only, so M cannot mean anything
        // but the month, and "m/d/yy" and "dd/MM/yyyy" both work.
        const QChar letter = c.toLower();
        if (letter == u'd' || letter == u'm' || letter == u'y') {
            qsizetype end = i;
            while (end < pattern.size() && pattern[end].toLower() == letter)
                ++end;
            text += patternField(letter, end - i, date, settings);
            i = end;
        } else if (c == u'\'' || c == u'"') {
            qsizetype close = pattern.indexOf(c, i + 1);
            // A quote left open takes the rest of the pattern; i then lands past the end, which
            // stops the loop.
            if (close < 0)
                close = pattern.size();
            text += pattern.mid(i + 1, close - i - 1);
            i = close + 1;
        } else {
            text += c == u'/' ? settings.DateSeparator : c;
            ++i;
        }
    }
    return text;
}

QString TimeText(const QTime& time, const RegionalSettings& settings) {
    if (!time.isValid())
        return {};
    int hour = time.hour();
    if (settings.TwelveHourClock) {
        // Hours 0 and 12 both give 0 here and are shown as 12; 13 becomes 1.
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    QString text = settings.HourLeadingZero ? twoDigits(hour) : QString::number(hour);
    text += settings.TimeSeparator + twoDigits(time.minute()) + settings.TimeSeparator +
            twoDigits(time.second());
    if (settings.TwelveHourClock) {
        const QString& designator =
            time.hour() < 12 ? settings.MorningDesignator : settings.AfternoonDesignator;
        if (!designator.isEmpty())
            text = settings.DesignatorFirst ? designator + u' ' + text : text + u' ' + designator;
    }
    return text;
}

QString GeneralText(double value, const RegionalSettings& settings) {
    if (!std::isfinite(value))
        return nonFiniteText(value);
    char buf[64];
    // The general form switches to an exponent for values below 0.0001 or from 1e15 on. Stopping
    // at 15 digits also lets 0.1 + 0.2 show as 0.3.
    const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                   std::chars_format::general, significantDigits)
                         .ptr;
    const std::string text(buf, end); // trailing zeros already gone; "1.5e+20", "1e-05"

    QString result;
    if (value < 0 && text != "0")
        result += u'-';
    const auto e = text.find('e');
    for (char c : text.substr(0, e))
        result += c == '.' ? settings.DecimalSeparator : QChar::fromLatin1(c);
    if (e != std::string::npos) {
        // Exponent without '+' or leading zeros: 1,5E20, 1E-5 (and TextToNumber reads it back).
        int exponent = 0;
        std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                        exponent);
        result += u'E' + QString::number(exponent);
    }
    return result;
}

std::optional<double> TextToNumber(const QString& text, const RegionalSettings& settings) {
    // Only spaces count as blanks around the number.
    qsizetype i = 0;
    qsizetype end = text.size();
    while (i < end && text[i] == u' ')
        ++i;
    while (end > i && text[end - 1] == u' ')
        --end;

    const auto takeSign = [&]() {
        const bool minus = i < end && text[i] == u'-';
        if (i < end && (text[i] == u'+' || minus))
            ++i;
        return minus;
    };
    const auto takeDigits = [&]() {
        std::string digits;
        for (; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i)
            digits += static_cast<char>(text[i].unicode());
        return digits;
    };

    const bool negative = takeSign();
    const std::string integer = takeDigits();
    std::string fraction;
    if (i < end && text[i] == settings.DecimalSeparator) {
        ++i;
        fraction = takeDigits();
    }
    // A separator needs digits on one side only: with '.' as separator "5." and ".5" pass, "."
    // alone fails.
    if (integer.empty() && fraction.empty())
        return std::nullopt;
    bool exponentNegative = false;
    std::string exponent;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        exponentNegative = takeSign();
        exponent = takeDigits();
        if (exponent.empty())
            return std::nullopt;
    }
    // Anything left over, such as a second separator or an inner space, fails the whole text
    // rather than yielding the part read so far.
    if (i != end)
        return std::nullopt;

    std::string number = integer + '.' + fraction;
    if (!exponent.empty())
        number += (exponentNegative ? "e-" : "e") + exponent;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ptr != number.data() + number.size())
        return std::nullopt;
    // std::from_chars reports too large and too small with the same error, so the two are told
    // apart by where the first non-zero digit stands.
    if (ec == std::errc::result_out_of_range) {
        // Beyond the largest real fails; closer to zero than the smallest one is zero.
        const auto significant = integer.find_first_not_of('0');
        // Counts the digits before the point from the first non-zero one, or else takes minus the
        // zeros right after the point: 123 gives 3, 0.001 gives -2. With the exponent added, 1e400
        // comes to 401 and fails, while 1e-400 comes to -399 and becomes zero.
        long long magnitude = significant != std::string::npos
                                  ? static_cast<long long>(integer.size() - significant)
                                  : -static_cast<long long>(fraction.find_first_not_of('0'));
        // An exponent this large is as good as infinite; capping it keeps the sum in range.
        constexpr long long hugePower = 1'000'000'000'000LL;
        long long power = 0;
        if (!exponent.empty() &&
            (std::from_chars(exponent.data(), exponent.data() + exponent.size(), power).ec !=
                 std::errc{} ||
             power > hugePower))
            power = hugePower;
        magnitude += exponentNegative ? -power : power;
        if (magnitude > 0)
            return std::nullopt;
        value = 0.0;
    }
    return negative ? -value : value;
}
