#include "RegionalFormats.h"
#include "PrintedName.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>

namespace {

RegionalSettings withSeparator(QChar decimal) {
    RegionalSettings s = RegionalSettings::Defaults();
    s.DecimalSeparator = decimal;
    return s;
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

TEST(RegionalSettingsTest, DefaultsAreTheNoRegionValues) {
    const RegionalSettings s = RegionalSettings::Defaults();
    EXPECT_EQ(s.DecimalSeparator, u'.');
    EXPECT_EQ(s.DateSeparator, u'/');
    EXPECT_EQ(s.TimeSeparator, u':');
    EXPECT_EQ(utf8(s.ShortDatePattern), "m/d/yy");
    EXPECT_FALSE(s.TwelveHourClock);
    EXPECT_FALSE(s.HourLeadingZero);
    EXPECT_FALSE(s.DesignatorFirst);
    EXPECT_EQ(utf8(s.MorningDesignator), "AM");
    EXPECT_EQ(utf8(s.AfternoonDesignator), "PM");
    ASSERT_EQ(s.LongDayNames.size(), 7);
    ASSERT_EQ(s.ShortMonthNames.size(), 12);
    EXPECT_EQ(utf8(s.LongDayNames.front()), "Monday");
    EXPECT_EQ(utf8(s.ShortDayNames.back()), "Sun");
    EXPECT_EQ(utf8(s.LongMonthNames.back()), "December");
    EXPECT_EQ(utf8(s.ShortMonthNames.front()), "Jan");
}

struct LocaleCase {
    const char* locale;
    char16_t decimal;
    char16_t dateSeparator;
    char16_t timeSeparator;
    const char* datePattern;
    bool twelveHour;
    bool leadingZero;
    bool designatorFirst;
    const char* date;     // 14 December 2007
    const char* time;     // 14:05:09
    const char* midnight; // 00:00:00
};

// Read in test names.
void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << c.locale;
}

class FromLocaleTest : public testing::TestWithParam<LocaleCase> {};

TEST_P(FromLocaleTest, DerivesTheSettingsAndTheirTexts) {
    const LocaleCase& c = GetParam();
    const RegionalSettings s = RegionalSettings::FromLocale(QLocale(QString::fromLatin1(c.locale)));
    EXPECT_EQ(s.DecimalSeparator, QChar(c.decimal));
    EXPECT_EQ(s.DateSeparator, QChar(c.dateSeparator));
    EXPECT_EQ(s.TimeSeparator, QChar(c.timeSeparator));
    EXPECT_EQ(utf8(s.ShortDatePattern), c.datePattern);
    EXPECT_EQ(s.TwelveHourClock, c.twelveHour);
    EXPECT_EQ(s.HourLeadingZero, c.leadingZero);
    EXPECT_EQ(s.DesignatorFirst, c.designatorFirst);
    EXPECT_EQ(utf8(DateText(QDate(2007, 12, 14), s)), c.date);
    EXPECT_EQ(utf8(TimeText(QTime(14, 5, 9), s)), c.time);
    EXPECT_EQ(utf8(TimeText(QTime(0, 0, 0), s)), c.midnight);
}

INSTANTIATE_TEST_SUITE_P(
    Regions, FromLocaleTest,
    testing::Values(LocaleCase{"fr_FR", u',', u'/', u':', "dd/MM/yyyy", false, true, false,
                               "14/12/2007", "14:05:09", "00:00:00"},
                    LocaleCase{"en_US", u'.', u'/', u':', "M/d/yy", true, false, false, "12/14/07",
                               "2:05:09 PM", "12:00:00 AM"},
                    LocaleCase{"de_DE", u',', u'.', u':', "dd.MM.yy", false, true, false,
                               "14.12.07", "14:05:09", "00:00:00"},
                    // Quoted text in the pattern; hour without leading zero.
                    LocaleCase{"bg_BG", u',', u'.', u':', "d.MM.yy 'г'.", false, false, false,
                               "14.12.07 г.", "14:05:09", "0:00:00"},
                    // The designator comes before the hour.
                    LocaleCase{"ko_KR", u'.', u'.', u':', "yy. M. d.", true, false, true,
                               "07. 12. 14.", "오후 2:05:09", "오전 12:00:00"}),
    PrintedName());

// Under LANG=C the region gives nothing of its own: the dates used to read "17 Dec 2026".
TEST(RegionalSettingsTest, CLocaleGivesTheDefaults) {
    for (const QLocale& locale :
         {QLocale::c(), QLocale(QStringLiteral("C")), QLocale(QStringLiteral("POSIX"))}) {
        const RegionalSettings s = RegionalSettings::FromLocale(locale);
        EXPECT_TRUE(s == RegionalSettings::Defaults()) << utf8(locale.name());
        EXPECT_EQ(utf8(DateText(QDate(2026, 12, 17), s)), "12/17/26");
        EXPECT_EQ(utf8(DateText(QDate(2007, 1, 5), s)), "1/5/07");
        EXPECT_EQ(utf8(TimeText(QTime(9, 5, 3), s)), "9:05:03");
        EXPECT_EQ(utf8(TimeText(QTime(23, 59, 59), s)), "23:59:59");
        EXPECT_EQ(utf8(FixedText(20.125, 2, s)), "20.13");
    }
}

TEST(RegionalSettingsTest, LocaleNamesFillTheDateText) {
    const RegionalSettings s = RegionalSettings::FromLocale(QLocale(QStringLiteral("fr_FR")));
    RegionalSettings withPattern = s;
    withPattern.ShortDatePattern = QStringLiteral("dddd d mmmm yyyy, ddd mmm");
    EXPECT_EQ(utf8(DateText(QDate(2007, 12, 14), withPattern)),
              "vendredi 14 décembre 2007, ven. déc.");
}

struct FixedCase {
    double value;
    int decimals;
    char16_t separator;
    const char* expected;
};

// Read in test names.
void PrintTo(const FixedCase& c, std::ostream* os) {
    *os << c.value << " to " << c.decimals << " decimals: " << c.expected;
}

class FixedTextTest : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedTextTest, RoundsHalvesAwayFromZero) {
    const FixedCase& c = GetParam();
    EXPECT_EQ(utf8(FixedText(c.value, c.decimals, withSeparator(c.separator))), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FixedTextTest,
    testing::Values(FixedCase{20.125, 2, u',', "20,13"}, FixedCase{20.125, 2, u'.', "20.13"},
                    FixedCase{-3.125, 2, u',', "-3,13"}, FixedCase{-0.003, 2, u',', "0,00"},
                    FixedCase{0.005, 2, u',', "0,01"}, FixedCase{-0.5, 1, u',', "-0,5"},
                    FixedCase{20.0, 1, u',', "20,0"}, FixedCase{40.0, 2, u',', "40,00"},
                    FixedCase{1.5, 3, u',', "1,500"}, FixedCase{-0.0, 2, u',', "0,00"},
                    FixedCase{-0.05, 1, u',', "-0,1"}, FixedCase{-0.049, 1, u',', "0,0"},
                    // Halves that the binary value puts just below: the decimal reading wins.
                    FixedCase{1.005, 2, u',', "1,01"}, FixedCase{2.675, 2, u',', "2,68"},
                    FixedCase{0.03 + 0.005, 2, u',', "0,04"},
                    // Carry into a new integer digit.
                    FixedCase{9.995, 2, u',', "10,00"}, FixedCase{-99.95, 1, u',', "-100,0"},
                    FixedCase{2.5, 0, u',', "3"}, FixedCase{-2.5, 0, u',', "-3"},
                    FixedCase{1234567.891, 2, u',', "1234567,89"},
                    FixedCase{1e-20, 2, u',', "0,00"},
                    FixedCase{123456789012.345, 2, u',', "123456789012,35"},
                    FixedCase{1e15, 1, u'.', "1000000000000000.0"}),
    PrintedName());

struct DateCase {
    const char* pattern;
    QDate date;
    const char* expected;
};

// Read in test names.
void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.pattern << ": " << c.expected;
}

class DateTextTest : public testing::TestWithParam<DateCase> {};

TEST_P(DateTextTest, FillsThePattern) {
    const DateCase& c = GetParam();
    RegionalSettings s = RegionalSettings::Defaults();
    s.DateSeparator = u'-';
    s.ShortDatePattern = QString::fromUtf8(c.pattern);
    EXPECT_EQ(utf8(DateText(c.date, s)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Patterns, DateTextTest,
                         testing::Values(DateCase{"m/d/yy", QDate(2007, 3, 5), "3-5-07"},
                                         DateCase{"dd/mm/yyyy", QDate(2007, 3, 5), "05-03-2007"},
                                         DateCase{"DD.MM.YYYY", QDate(2007, 12, 14), "14.12.2007"},
                                         DateCase{"ddd dddd", QDate(2007, 12, 14), "Fri Friday"},
                                         DateCase{"mmm mmmm", QDate(2007, 12, 14), "Dec December"},
                                         DateCase{"y yyy", QDate(2005, 1, 1), "05 2005"},
                                         DateCase{"yyyy", QDate(907, 1, 1), "0907"},
                                         DateCase{"'Le' d 'de/mm' m", QDate(2007, 3, 5),
                                                  "Le 5 de/mm 3"},
                                         DateCase{"\"d'\"d", QDate(2007, 3, 5), "d'5"},
                                         DateCase{"d x m", QDate(2007, 3, 5), "5 x 3"},
                                         DateCase{"d 'open", QDate(2007, 3, 5), "5 open"}),
                         PrintedName());

struct TimeCase {
    QTime time;
    bool twelveHour;
    bool leadingZero;
    bool designatorFirst;
    const char* expected;
};

// Read in test names.
void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.expected;
}

class TimeTextTest : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeTextTest, BuildsTheTimeFromTheSettings) {
    const TimeCase& c = GetParam();
    RegionalSettings s = RegionalSettings::Defaults();
    s.TwelveHourClock = c.twelveHour;
    s.HourLeadingZero = c.leadingZero;
    s.DesignatorFirst = c.designatorFirst;
    EXPECT_EQ(utf8(TimeText(c.time, s)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, TimeTextTest,
    testing::Values(TimeCase{QTime(14, 5, 9), false, true, false, "14:05:09"},
                    TimeCase{QTime(9, 5, 9), false, false, false, "9:05:09"},
                    TimeCase{QTime(0, 0, 0), false, false, false, "0:00:00"},
                    TimeCase{QTime(14, 5, 9), true, false, false, "2:05:09 PM"},
                    TimeCase{QTime(0, 0, 0), true, false, false, "12:00:00 AM"},
                    TimeCase{QTime(12, 0, 0), true, false, false, "12:00:00 PM"},
                    TimeCase{QTime(11, 59, 59, 999), true, false, false, "11:59:59 AM"},
                    TimeCase{QTime(13, 0, 0), true, true, false, "01:00:00 PM"},
                    TimeCase{QTime(23, 59, 59), true, true, true, "PM 11:59:59"},
                    // The designator belongs to a 12-hour clock only.
                    TimeCase{QTime(14, 5, 9), false, false, true, "14:05:09"}),
    PrintedName());

TEST(TimeTextTest, UsesTheTimeSeparator) {
    RegionalSettings s = RegionalSettings::Defaults();
    s.TimeSeparator = u'.';
    EXPECT_EQ(utf8(TimeText(QTime(14, 5, 9), s)), "14.05.09");
}

struct GeneralCase {
    double value;
    const char* expected;
};

// Read in test names.
void PrintTo(const GeneralCase& c, std::ostream* os) {
    *os << c.expected;
}

class GeneralTextTest : public testing::TestWithParam<GeneralCase> {};

TEST_P(GeneralTextTest, WritesTheFewestDigits) {
    const GeneralCase& c = GetParam();
    const RegionalSettings french = withSeparator(u',');
    EXPECT_EQ(utf8(GeneralText(c.value, french)), c.expected);
    // What is written reads back as the same value, to 15 digits.
    const std::optional<double> back = TextToNumber(GeneralText(c.value, french), french);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(*back, c.value, std::fabs(c.value) * 1e-14);
}

INSTANTIATE_TEST_SUITE_P(
    Values, GeneralTextTest,
    testing::Values(GeneralCase{15.0, "15"}, GeneralCase{15.5, "15,5"}, GeneralCase{-0.5, "-0,5"},
                    GeneralCase{0.0, "0"}, GeneralCase{-0.0, "0"}, GeneralCase{125.0, "125"},
                    GeneralCase{-128.0, "-128"}, GeneralCase{127.5, "127,5"},
                    GeneralCase{0.1 + 0.2, "0,3"}, GeneralCase{2.0 / 3.0, "0,666666666666667"},
                    GeneralCase{123456789012345.0, "123456789012345"}, GeneralCase{1e15, "1E15"},
                    GeneralCase{-1.5e20, "-1,5E20"}, GeneralCase{0.0001, "0,0001"},
                    GeneralCase{0.00001, "1E-5"}, GeneralCase{2.5e-300, "2,5E-300"}),
    PrintedName());

TEST(DateTextTest, TwoDigitYearsHoldAtTheEndsOfTheCalendar) {
    RegionalSettings s = RegionalSettings::Defaults();
    s.ShortDatePattern = QStringLiteral("yy");
    EXPECT_EQ(utf8(DateText(QDate(-2147483648, 1, 1), s)), "48");
    EXPECT_EQ(utf8(DateText(QDate(2026, 12, 17), s)), "26");
}

TEST(GeneralTextTest, UsesTheDecimalPointToo) {
    EXPECT_EQ(utf8(GeneralText(25.5, withSeparator(u'.'))), "25.5");
}

struct ParseCase {
    const char* text;
    char16_t separator;
    double expected;
};

// Read in test names.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" read as " << c.expected;
}

class TextToNumberAcceptsTest : public testing::TestWithParam<ParseCase> {};

TEST_P(TextToNumberAcceptsTest, ReadsTheValue) {
    const ParseCase& c = GetParam();
    const std::optional<double> value =
        TextToNumber(QString::fromUtf8(c.text), withSeparator(c.separator));
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(*value, c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextToNumberAcceptsTest,
    testing::Values(
        ParseCase{"25", u',', 25.0}, ParseCase{"  -0,5  ", u',', -0.5}, ParseCase{"+3", u',', 3.0},
        ParseCase{"5,", u',', 5.0}, ParseCase{",5", u',', 0.5}, ParseCase{"-,5", u',', -0.5},
        ParseCase{"007", u',', 7.0}, ParseCase{"1,5E2", u',', 150.0}, ParseCase{"1e-2", u',', 0.01},
        ParseCase{"2E+3", u',', 2000.0}, ParseCase{"1.5", u'.', 1.5}, ParseCase{"-0", u',', 0.0},
        ParseCase{"1,7976931348623157e308", u',', std::numeric_limits<double>::max()},
        // Too small to hold reads as zero; only the too large fail.
        ParseCase{"1e-400", u',', 0.0}, ParseCase{"-0,0001e-99999999999999999999", u',', 0.0},
        ParseCase{"0,00000000000000000000000000000000000000000000000000000000000000000000000000000"
                  "00000000000000000000000000000000000000000000000000000000000000000000000000000"
                  "00000000000000000000000000000000000000000000000000000000000000000000000000000"
                  "00000000000000000000000000000000000000000000000000000000000000000000000000000"
                  "000000000000000000000000000000000000000000000000000000000000000000000000000001",
                  u',', 0.0}),
    PrintedName());

struct RejectCase {
    const char* text;
    char16_t separator;
};

// Read in test names.
void PrintTo(const RejectCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class TextToNumberRejectsTest : public testing::TestWithParam<RejectCase> {};

TEST_P(TextToNumberRejectsTest, Fails) {
    const RejectCase& c = GetParam();
    EXPECT_FALSE(TextToNumber(QString::fromUtf8(c.text), withSeparator(c.separator)).has_value())
        << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextToNumberRejectsTest,
    testing::Values(RejectCase{"", u','}, RejectCase{"   ", u','}, RejectCase{",", u','},
                    RejectCase{"-", u','}, RejectCase{"+,", u','}, RejectCase{"1,5,0", u','},
                    RejectCase{"1.5", u','}, RejectCase{"1,5", u'.'}, RejectCase{"1 000", u','},
                    RejectCase{"1.000,5", u','}, RejectCase{"inf", u','}, RejectCase{"nan", u','},
                    RejectCase{"0x10", u','}, RejectCase{"abc", u','}, RejectCase{"12a", u','},
                    RejectCase{"1e", u','}, RejectCase{"1e+", u','}, RejectCase{"e5", u','},
                    RejectCase{",e5", u','}, RejectCase{"--1", u','}, RejectCase{"+-1", u','},
                    RejectCase{"1,5 E2", u','}, RejectCase{"1e2,5", u','}, RejectCase{"\t5", u','},
                    RejectCase{"5\t", u','}, RejectCase{"\u00a05", u','}, RejectCase{"١٢", u','},
                    RejectCase{"1e400", u','}, RejectCase{"-1e400", u','},
                    RejectCase{"1e99999999999999999999", u','},
                    RejectCase{"987654321e9223372036854775807", u','},
                    RejectCase{"1,7976931348623159e308", u','}),
    PrintedName());

} // namespace
