#pragma once

#include "RegionalSettings.h"

#include <QByteArrayView>
#include <QDate>
#include <optional>

// A figure of the log's texts, which are ASCII whatever the locale's own digits.
inline bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// The orders in which a numeric date text can give its day, month and year.
enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

// The three numbers of a date text, as written.
struct DateFields {
    int First = 0;
    int Second = 0;
    int Third = 0;
    int FirstDigits = 0;
    int ThirdDigits = 0;

    // The date under an order, or an invalid date.
    QDate Under(DateOrder order) const;
};

// Three groups of digits, each two separated by blanks or one character that is neither a digit
// nor a letter, then maybe an ending without figures; a day or month name is not a date this
// program writes, and gives nullopt like any other text.
std::optional<DateFields> ParseDateFields(QByteArrayView text);

// The order of the day, month and year letters in a short date pattern.
DateOrder OrderOfPattern(const QString& shortDatePattern);

// Which order a file's dates follow, found from the dates themselves.
struct DateOrderChoice {
    DateOrder Order = DateOrder::DayMonthYear;
    bool Decided = false; // false: every date reads both ways, the hint was taken
};

// `dates` in the order the file gives them; `hint` is taken when the dates cannot tell.
DateOrderChoice ChooseDateOrder(const std::vector<DateFields>& dates, DateOrder hint);
