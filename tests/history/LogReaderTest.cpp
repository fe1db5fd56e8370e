#include "LogReader.h"
#include "HistorySeries.h"
#include "LogWriting.h"
#include "TestSeams.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <ostream>

namespace {

const QTimeZone utc = QTimeZone::utc();

// Moments that every form must give back: a day above 12, noon, midnight, the morning.
std::vector<LoggedMoment> sampleMoments() {
    const QDate day(2026, 12, 17);
    return {
        {QDateTime(day, QTime(0, 0, 0)), 20.0},          {QDateTime(day, QTime(0, 0, 1)), -3.125},
        {QDateTime(day, QTime(9, 5, 9)), 21.5},          {QDateTime(day, QTime(12, 0, 0)), -0.003},
        {QDateTime(day, QTime(14, 5, 9)), 20.125},       {QDateTime(day, QTime(23, 59, 59)), 99.99},
        {QDateTime(day.addDays(1), QTime(0, 0, 0)), -55}};
}

struct RegionCase {
    const char* name;
    const char* writer; // the regional settings the log was written under
    const char* reader; // those of the viewer that reads it
};

// Read in test names.
void PrintTo(const RegionCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderRoundTrip : public testing::TestWithParam<RegionCase> {};

TEST_P(ReaderRoundTrip, GivesBackEveryDateTimeAndTemperature) {
    const RegionCase& c = GetParam();
    const RegionalSettings written = SettingsNamed(c.writer);
    const std::vector<LoggedMoment> moments = sampleMoments();
    for (const bool crLf : {true, false}) {
        QByteArray bytes = LogBytes(moments, written);
        if (!crLf)
            bytes.replace("\r\n", "\n");
        LogReader reader(SettingsNamed(c.reader), utc);
        reader.Feed(bytes);
        SCOPED_TRACE(crLf ? "CR LF" : "LF");
        EXPECT_EQ(reader.SkippedCount(), 0) << bytes.toStdString();
        EXPECT_TRUE(reader.HeaderSeen());
        EXPECT_FALSE(reader.HasPartialLine());
        ASSERT_EQ(reader.Records().size(), moments.size());
        for (std::size_t i = 0; i < moments.size(); ++i) {
            const LoggedMoment& m = moments[i];
            EXPECT_EQ(reader.Records()[i].LocalSeconds(),
                      WallSeconds(m.Local.date(), m.Local.time()))
                << i;
            EXPECT_NEAR(reader.Records()[i].Temperature(), m.Mean, 0.0051) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ReaderRoundTrip,
    testing::Values(RegionCase{"FrenchReadInFrance", "fr_FR", "fr_FR"},
                    RegionCase{"FrenchReadInTheUnitedStates", "fr_FR", "en_US"},
                    RegionCase{"UnitedStatesWithAmPm", "en_US", "en_US"},
                    RegionCase{"UnitedStatesReadInFrance", "en_US", "fr_FR"},
                    RegionCase{"CDefaults", "C", "fr_FR"},
                    RegionCase{"GermanDotsReadInGermany", "de_DE", "de_DE"},
                    RegionCase{"BritishReadInFrance", "en_GB", "fr_FR"},
                    RegionCase{"SwedishYearFirst", "sv_SE", "fr_FR"},
                    RegionCase{"OwnDesignatorsFirst", "designator-first", "designator-first"},
                    RegionCase{"CurrentRegionalSettings", "system", "system"}),
    [](const testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

struct LineCase {
    const char* name;
    const char* line; // one record line, after a French header
    const char* date; // ISO, empty when the line must be skipped
    const char* time;
    double temperature;
};

// Read in test names.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderLine : public testing::TestWithParam<LineCase> {};

TEST_P(ReaderLine, ReadsOrSkipsIt) {
    const LineCase& c = GetParam();
    // A day above 12 before the line settles the order as day first.
    const QByteArray bytes = LogHeader() + "17/12/2026\t10:00:00\t1,00\r\n" + c.line + "\r\n";
    LogReader reader(FrenchSettings(), utc);
    reader.Feed(bytes);
    if (QByteArrayView(c.date).isEmpty()) {
        EXPECT_EQ(reader.SkippedCount(), 1);
        EXPECT_EQ(reader.FirstSkipped(), std::vector<qint64>{7});
        EXPECT_EQ(reader.Records().size(), 1u);
        return;
    }
    EXPECT_EQ(reader.SkippedCount(), 0);
    ASSERT_EQ(reader.Records().size(), 2u);
    EXPECT_EQ(reader.Records()[1].LocalSeconds(),
              WallSeconds(QDate::fromString(QString::fromLatin1(c.date), Qt::ISODate),
                          QTime::fromString(QString::fromLatin1(c.time), Qt::ISODate)));
    EXPECT_FLOAT_EQ(reader.Records()[1].Temperature(), static_cast<float>(c.temperature));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReaderLine,
    testing::Values(
        LineCase{"Comma", "18/12/2026\t14:05:09\t21,50", "2026-12-18", "14:05:09", 21.5},
        LineCase{"Point", "18/12/2026\t14:05:09\t21.50", "2026-12-18", "14:05:09", 21.5},
        LineCase{"NegativeNoDecimals", "18/12/2026\t14:05:09\t-4", "2026-12-18", "14:05:09", -4},
        LineCase{"AfternoonDesignator", "18/12/26\t2:05:09 PM", "", "", 0},
        LineCase{"PmLowerCase", "18/12/26\t2:05:09 pm\t3,5", "2026-12-18", "14:05:09", 3.5},
        LineCase{"MidnightAm", "18/12/26\t12:00:00 AM\t3,5", "2026-12-18", "00:00:00", 3.5},
        LineCase{"NoonPm", "18/12/26\t12:00:00 PM\t3,5", "2026-12-18", "12:00:00", 3.5},
        LineCase{"DesignatorFirst", "18/12/26\tp.m. 1:00:00\t3,5", "2026-12-18", "13:00:00", 3.5},
        LineCase{"DotTimeSeparator", "18.12.2026\t8.30.00\t3,5", "2026-12-18", "08:30:00", 3.5},
        LineCase{"ExtraField", "18/12/2026\t08:30:00\t3,5\tnote", "2026-12-18", "08:30:00", 3.5},
        LineCase{"Garbage", "ceci n'est pas un relevé", "", "", 0},
        LineCase{"Binary", "\x01\x02\xff\t\xfe\t\x80", "", "", 0},
        LineCase{"TwoFields", "18/12/2026\t14:05:09", "", "", 0},
        LineCase{"EmptyDate", "\t10:00:00\t1,00", "", "", 0},
        LineCase{"HourTooBig", "18/12/2026\t25:00:00\t1,00", "", "", 0},
        LineCase{"HourWithManyDigits", "18/12/2026\t7777777777:00:00\t1,00", "", "", 0},
        LineCase{"MinuteTooBig", "18/12/2026\t12:60:00\t1,00", "", "", 0},
        LineCase{"PmOnHour13", "18/12/2026\t13:00:00 PM\t1,00", "", "", 0},
        LineCase{"UnknownDesignator", "18/12/2026\t1:00:00 XY\t1,00", "", "", 0},
        LineCase{"NoSuchDay", "31/02/2026\t10:00:00\t1,00", "", "", 0},
        LineCase{"NoSuchMonth", "18/13/2026\t10:00:00\t1,00", "", "", 0},
        LineCase{"TwoDecimalMarks", "18/12/2026\t10:00:00\t1,0,0", "", "", 0},
        LineCase{"LetterInNumber", "18/12/2026\t10:00:00\t2l,5", "", "", 0},
        LineCase{"MonthName", "18 déc. 2026\t10:00:00\t1,00", "", "", 0},
        LineCase{"FourNumbersInDate", "18/12/2026/1\t10:00:00\t1,00", "", "", 0},
        LineCase{"LowestTheBoardReads", "18/12/2026\t10:00:00\t-55,0", "2026-12-18", "10:00:00",
                 -55},
        LineCase{"HighestTheBoardReads", "18/12/2026\t10:00:00\t125", "2026-12-18", "10:00:00",
                 125},
        LineCase{"BelowTheBoard", "18/12/2026\t10:00:00\t-55,5", "", "", 0},
        LineCase{"AboveTheBoard", "18/12/2026\t10:00:00\t999999999999", "", "", 0}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(LogReaderTest, ATruncatedLastLineWaitsForTheRestWithoutCountingAsSkipped) {
    LogReader reader(FrenchSettings(), utc);
    reader.Feed(LogHeader() + "17/12/2026\t10:00:00\t1,00\r\n17/12/2026\t10:00:01\t2,");
    EXPECT_EQ(reader.Records().size(), 1u);
    EXPECT_EQ(reader.SkippedCount(), 0);
    EXPECT_TRUE(reader.HasPartialLine());
    reader.Feed("50\r\n");
    ASSERT_EQ(reader.Records().size(), 2u);
    EXPECT_FLOAT_EQ(reader.Records()[1].Temperature(), 2.5f);
    EXPECT_FALSE(reader.HasPartialLine());
}

// Whatever comes in, memory stays bounded: an endless line is dropped as it streams by, and the
// lines after it are read.
TEST(LogReaderTest, DropsAnOverlongLineWithoutKeepingIt) {
    LogReader reader(FrenchSettings(), utc);
    reader.Feed(LogHeader() + "17/12/2026\t10:00:00\t1,00\r\n");
    const QByteArray zeros(1 << 20, '\0');
    for (int i = 0; i < 8; ++i)
        reader.Feed(zeros);
    EXPECT_TRUE(reader.HasPartialLine());
    reader.Feed(QByteArray(5000, 'x') + "\r\n17/12/2026\t10:00:01\t2,00\r\n" +
                QByteArray(5000, 'y') + "\n17/12/2026\t10:00:02\t3,00\r\n");
    EXPECT_EQ(reader.Records().size(), 3u);
    EXPECT_EQ(reader.OverlongCount(), 2);
    EXPECT_EQ(reader.SkippedCount(), 2);
    EXPECT_EQ(reader.FirstSkipped(), (std::vector<qint64>{7, 9}));
}

// Lone CRs end lines, LF and CR LF too, in any mix and wherever the pieces are cut.
TEST(LogReaderTest, ReadsEveryRecordWhateverTheLineEnds) {
    QByteArray bytes = LogHeader();
    const char* ends[] = {"\r", "\n", "\r\n", "\r"};
    for (int i = 0; i < 8; ++i)
        bytes += "17/12/2026\t10:00:0" + QByteArray::number(i) + "\t1,00" + ends[i % 4];
    bytes += "17/12/2026\t10:00:09\t1,00\r\n";
    for (qsizetype piece : {qsizetype(1), qsizetype(3), bytes.size()}) {
        LogReader reader(FrenchSettings(), utc);
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            reader.Feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        EXPECT_EQ(reader.Records().size(), 9u) << piece;
        EXPECT_EQ(reader.SkippedCount(), 0) << piece;
        EXPECT_EQ(reader.LoneCrCount(), 4) << piece;
    }
}

// Days 18, 17 and 19 in that order: kept in instant order, stably, with the clock going back
// counted once.
TEST(LogReaderTest, KeepsRecordsInInstantOrderAndCountsTheClockGoingBack) {
    LogReader reader(FrenchSettings(), utc);
    reader.Feed(LogHeader() + "18/12/2026\t10:00:00\t18,00\r\n18/12/2026\t10:00:00\t18,50\r\n"
                              "17/12/2026\t10:00:00\t17,00\r\n");
    reader.Feed("19/12/2026\t10:00:00\t19,00\r\n17/12/2026\t11:00:00\t17,50\r\n");
    const auto& records = reader.Records();
    ASSERT_EQ(records.size(), 5u);
    const std::vector<double> temperatures{17, 17.5, 18, 18.5, 19};
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_DOUBLE_EQ(records[i].Temperature(), temperatures[i]) << i;
    EXPECT_EQ(reader.ClockBackCount(), 2);
}

TEST(LogReaderTest, ReadsTheSameWhateverPiecesTheBytesComeIn) {
    const QByteArray bytes = LogBytes(sampleMoments(), FrenchSettings()) + "garbage\r\n";
    LogReader whole(FrenchSettings(), utc);
    whole.Feed(bytes);
    LogReader bytewise(FrenchSettings(), utc);
    for (char c : bytes)
        bytewise.Feed(QByteArrayView(&c, 1));
    ASSERT_EQ(bytewise.Records().size(), whole.Records().size());
    for (std::size_t i = 0; i < whole.Records().size(); ++i)
        EXPECT_EQ(bytewise.Records()[i].Instant(), whole.Records()[i].Instant());
    EXPECT_EQ(bytewise.SkippedCount(), 1);
    EXPECT_EQ(bytewise.FirstSkipped(), whole.FirstSkipped());
}

TEST(LogReaderTest, CountsEverySkippedLineAndNamesTheFirstFive) {
    QByteArray bytes = LogHeader();
    for (int i = 0; i < 8; ++i)
        bytes += "17/12/2026\t10:00:0" + QByteArray::number(i) + "\t1,00\r\n#\r\n";
    LogReader reader(FrenchSettings(), utc);
    reader.Feed(bytes);
    EXPECT_EQ(reader.Records().size(), 8u);
    EXPECT_EQ(reader.SkippedCount(), 8);
    EXPECT_EQ(reader.FirstSkipped(), (std::vector<qint64>{7, 9, 11, 13, 15}));
}

struct EncodingCase {
    const char* name;
    QByteArray bom;
    bool utf8;
};

// Read in test names.
void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(ReaderEncoding, ReadsTheHeaderAndRecordsOfBothCodePages) {
    const EncodingCase& c = GetParam();
    QByteArray header = LogHeader();
    if (c.utf8) // the same text in UTF-8: é and ° take two bytes each
        header = QString::fromLatin1(header).toUtf8();
    LogReader reader(FrenchSettings(), utc);
    reader.Feed(c.bom + header + "17/12/2026\t10:00:00\t1,00\r\n");
    EXPECT_TRUE(reader.HeaderSeen());
    EXPECT_EQ(reader.Encoding(), c.utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1252);
    EXPECT_EQ(reader.SkippedCount(), 0);
    EXPECT_EQ(reader.Records().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, ReaderEncoding,
    testing::Values(EncodingCase{"Windows1252", "", false}, EncodingCase{"Utf8", "", true},
                    EncodingCase{"Utf8WithByteOrderMark", "\xEF\xBB\xBF", true}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

struct OrderCase {
    const char* name;
    const char* readerLocale;
    std::vector<const char*> dates;
    DateOrder order;
    bool decided;
};

// Read in test names.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderDateOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(ReaderDateOrder, IsFoundFromTheFileOrSaidUndecided) {
    const OrderCase& c = GetParam();
    QByteArray bytes = LogHeader();
    for (const char* date : c.dates)
        bytes += QByteArray(date) + "\t10:00:00\t1,00\r\n";
    LogReader reader(SettingsNamed(c.readerLocale), utc);
    reader.Feed(bytes);
    EXPECT_EQ(reader.Order().Order, c.order);
    EXPECT_EQ(reader.Order().Decided, c.decided);
    EXPECT_EQ(reader.Records().size(), c.dates.size());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ReaderDateOrder,
    testing::Values(
        OrderCase{
            "DayAbove12", "en_US", {"01/12/2026", "13/12/2026"}, DateOrder::DayMonthYear, true},
        OrderCase{"MonthFirstDayAbove12", "fr_FR", {"12/13/26"}, DateOrder::MonthDayYear, true},
        OrderCase{"AllAtMost12InFrance", "fr_FR", {"05/06/2026"}, DateOrder::DayMonthYear, false},
        OrderCase{
            "AllAtMost12InTheUnitedStates", "en_US", {"5/6/26"}, DateOrder::MonthDayYear, false},
        OrderCase{"OneDayStepTellsDayFirst",
                  "en_US",
                  {"11/12/2026", "12/12/2026"},
                  DateOrder::DayMonthYear,
                  true},
        OrderCase{"OneDayStepTellsMonthFirst",
                  "fr_FR",
                  {"12/11/26", "12/12/26"},
                  DateOrder::MonthDayYear,
                  true},
        OrderCase{"YearFirst", "en_US", {"2026-05-06"}, DateOrder::MonthDayYear, true}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(LogReaderTest, PlacesEarlierRecordsAgainWhenALaterDateSettlesTheOrder) {
    LogReader reader(AmericanSettings(), utc);
    reader.Feed(LogHeader() + "05/06/2026\t10:00:00\t1,00\r\n");
    EXPECT_FALSE(reader.Order().Decided);
    const int generation = reader.Generation();
    reader.Feed("25/06/2026\t10:00:00\t2,00\r\n");
    EXPECT_TRUE(reader.Order().Decided);
    EXPECT_NE(reader.Generation(), generation);
    ASSERT_EQ(reader.Records().size(), 2u);
    EXPECT_EQ(reader.Records()[0].LocalSeconds(), WallSeconds(QDate(2026, 6, 5), QTime(10, 0)));
}

TEST(HistorySeriesTest, JoinsFilesGivenOutOfOrder) {
    const auto read = [](const std::vector<LoggedMoment>& moments) {
        LogReader reader(FrenchSettings(), utc);
        reader.Feed(LogBytes(moments, FrenchSettings()));
        return reader.Records();
    };
    const QDate day(2026, 12, 14);
    const auto monday =
        read({{QDateTime(day, QTime(23, 59, 58)), 1}, {QDateTime(day, QTime(23, 59, 59)), 2}});
    const auto tuesday = read({{QDateTime(day.addDays(1), QTime(0, 0, 0)), 3}});
    const auto wednesday = read({{QDateTime(day.addDays(2), QTime(0, 0, 0)), 4}});
    const auto joined = history::Join({&wednesday, &monday, &tuesday});
    ASSERT_EQ(joined.size(), 4u);
    for (std::size_t i = 0; i < joined.size(); ++i)
        EXPECT_FLOAT_EQ(joined[i].Temperature(), static_cast<float>(i + 1));
}

} // namespace
