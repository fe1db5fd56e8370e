#include "DateFields.h"

#include <algorithm>
#include <vector>

namespace {

int fullYear(int year, int digits) {
    if (digits >= 3)
        return year;
    // Two-digit years: the writer keeps the last two digits of the year.
    return year < 70 ? 2000 + year : 1900 + year;
}

} // namespace

QDate DateFields::Under(DateOrder order) const {
    if (FirstDigits >= 3) // a four-digit year first reads only one way
        return QDate(First, Second, Third);
    switch (order) {
    case DateOrder::DayMonthYear:
        return ThirdDigits > 4 ? QDate() : QDate(fullYear(Third, ThirdDigits), Second, First);
    case DateOrder::MonthDayYear:
        return ThirdDigits > 4 ? QDate() : QDate(fullYear(Third, ThirdDigits), First, Second);
    case DateOrder::YearMonthDay:
        return QDate(fullYear(First, FirstDigits), Second, Third);
    }
    return {};
}

std::optional<DateFields> ParseDateFields(QByteArrayView text) {
    int numbers[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int count = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto skipBlanks = [&] {
        while (i < n && text[i] == ' ')
            ++i;
    };
    const auto isLetter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    skipBlanks();
    while (count < 3) {
        if (i == n || !IsAsciiDigit(text[i]))
            return std::nullopt;
        int value = 0;
        int d = 0;
        while (i < n && IsAsciiDigit(text[i])) {
            if (++d > 4)
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        numbers[count] = value;
        digits[count] = d;
        if (++count == 3)
            break;
        // Between numbers: blanks, at most one separator that is neither a digit nor a letter
        // (so a month name is no date), blanks ("26. 12. 17.").
        skipBlanks();
        if (i < n && !IsAsciiDigit(text[i])) {
            if (isLetter(text[i]))
                return std::nullopt;
            ++i;
        }
        skipBlanks();
    }
    // After the last number, a region's own ending without figures (Bulgarian "г.", written
    // "?." in code page 1252) is no part of the date.
    for (; i < n; ++i)
        if (IsAsciiDigit(text[i]))
            return std::nullopt;
    if (digits[1] > 2 || (digits[0] > 2 && digits[0] != 4) || digits[2] == 3)
        return std::nullopt;
    return DateFields{numbers[0], numbers[1], numbers[2], digits[0], digits[2]};
}

DateOrder OrderOfPattern(const QString& shortDatePattern) {
    qsizetype day = -1;
    qsizetype month = -1;
    qsizetype year = -1;
    bool quoted = false;
    QChar quote;
    for (qsizetype i = 0; i < shortDatePattern.size(); ++i) {
        const QChar c = shortDatePattern[i].toLower();
        if (quoted) {
            quoted = c != quote;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quoted = true;
            quote = c;
        } else if (c == u'd' && day < 0) {
            day = i;
        } else if (c == u'm' && month < 0) {
            month = i;
        } else if (c == u'y' && year < 0) {
            year = i;
        }
    }
    if (year >= 0 && (month < 0 || year < month) && (day < 0 || year < day))
        return DateOrder::YearMonthDay;
    if (month >= 0 && day >= 0 && month < day)
        return DateOrder::MonthDayYear;
    return DateOrder::DayMonthYear;
}

DateOrderChoice ChooseDateOrder(const std::vector<DateFields>& dates, DateOrder hint) {
    // Dates that only one order can read decide; a file that holds both kinds follows the
    // larger number and skips the rest.
    int dayFirstOnly = 0;
    int monthFirstOnly = 0;
    for (const DateFields& d : dates) {
        if (d.FirstDigits >= 3)
            continue;
        const bool dayFirst = d.Under(DateOrder::DayMonthYear).isValid();
        const bool monthFirst = d.Under(DateOrder::MonthDayYear).isValid();
        dayFirstOnly += dayFirst && !monthFirst;
        monthFirstOnly += monthFirst && !dayFirst;
    }
    if (dayFirstOnly > 0 || monthFirstOnly > 0)
        return {dayFirstOnly >= monthFirstOnly ? DateOrder::DayMonthYear : DateOrder::MonthDayYear,
                true};
    // Every date reads both ways: a recording goes forward one day at a time, so a change of
    // date that is one day under one order and not under the other tells them apart.
    int dayFirstSteps = 0;
    int monthFirstSteps = 0;
    for (std::size_t i = 1; i < dates.size(); ++i) {
        const auto step = [&](DateOrder order) {
            const QDate a = dates[i - 1].Under(order);
            const QDate b = dates[i].Under(order);
            return a.isValid() && b.isValid() && a.daysTo(b) == 1;
        };
        const bool dayFirst = step(DateOrder::DayMonthYear);
        const bool monthFirst = step(DateOrder::MonthDayYear);
        dayFirstSteps += dayFirst && !monthFirst;
        monthFirstSteps += monthFirst && !dayFirst;
    }
    if (dayFirstSteps != monthFirstSteps)
        return {dayFirstSteps > monthFirstSteps ? DateOrder::DayMonthYear : DateOrder::MonthDayYear,
                true};
    // Two-digit years never come first in the forms read here.
    const DateOrder fallback = hint == DateOrder::YearMonthDay ? DateOrder::DayMonthYear : hint;
    // Dates such as 05/05/2026 read the same either way: nothing is left to decide.
    const bool eitherWay = !dates.empty() && std::all_of(dates.begin(), dates.end(), [](auto& d) {
        return d.FirstDigits >= 3 || d.First == d.Second;
    });
    return {fallback, eitherWay};
}
