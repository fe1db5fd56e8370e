/*
 * Checks the text the CSV writer produces, down to the raw bytes where the form matters. The
 * clock-change tests take the long road: clock readings become log bytes, a LogReader turns those
 * back into records, and WriteCsv puts the records into a memory buffer that is split into rows.
 * The tests of rounding, of several rooms and of room names build their records by hand instead,
 * so their offset is whatever the record states. The clock-change cases need the process to run in
 * the Europe/Paris zone.
 */
#include "CsvExport.h"
#include "LogReader.h"
#include "LogWriting.h"
#include "TestSeams.h"

#include <QBuffer>
#include <QLocale>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// The log the window writes across a change of the clock: local times as the clock read them.
std::vector<HistoryRecord> readLocalTimes(const QDate& day, const std::vector<const char*>& times) {
    std::vector<LoggedMoment> moments;
    // The mean goes up by one from 10 with each moment, so a record that lands in the wrong place
    // shows by its value.
    double mean = 10;
    for (const char* time : times)
        moments.push_back(
            {QDateTime(day, QTime::fromString(QString::fromLatin1(time), Qt::ISODate)), mean++});
    LogReader reader(FrenchSettings()); // the system's zone: Europe/Paris for this test
    // Writing and reading use the same settings, so the formats of dates and numbers cannot differ
    // between the two steps.
    reader.Feed(LogBytes(moments, FrenchSettings()));
    EXPECT_EQ(reader.SkippedCount(), 0);
    return reader.Records();
}

// Writes one room called salon, with its whole record range from 0 to the size, and returns the
// rows without line ends. Carriage returns are dropped so that both forms split the same way; a
// test that cares about them must read the buffer itself.
QStringList csvRows(const std::vector<HistoryRecord>& records, CsvForm form) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(WriteCsv({{QStringLiteral("salon"), &records, 0, records.size()}}, form, buffer));
    QString text = QString::fromUtf8(buffer.data());
    text.remove(u'\r');
    QStringList rows = text.split(u'\n');
    EXPECT_EQ(rows.takeLast(), QString()); // the last row ends with its line end
    return rows;
}

// One day's clock readings and the instants expected for them, paired by index: localTimes[i] must
// come out as instants[i].
struct ChangeCase {
    const char* name;
    QDate day;
    std::vector<const char*> localTimes;
    std::vector<const char*> instants; // the international CSV's first column
};

// Read in test names.
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class CsvAcrossClockChanges : public testing::TestWithParam<ChangeCase> {};

// Rows are compared with the expected text and then parsed again. In the repeated autumn hour the
// clock goes from 02:59:59 back to 02:00:00, yet the offsets +02:00 and +01:00 make these 00:59:59
// and 01:00:00 UTC, one second apart, so the instants still rise.
TEST_P(CsvAcrossClockChanges, GivesEachRecordItsOffsetInTheOrderRecorded) {
    // The expected offsets belong to this zone, so the test stops here under another TZ.
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), "Europe/Paris");
    const ChangeCase& c = GetParam();
    const std::vector<HistoryRecord> records = readLocalTimes(c.day, c.localTimes);
    const QStringList rows = csvRows(records, CsvForm::International);
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(c.instants.size()) + 1);
    EXPECT_EQ(rows[0], QStringLiteral("instant,temperature_celsius,room"));
    qint64 previous = 0;
    for (std::size_t i = 0; i < c.instants.size(); ++i) {
        const QStringList fields = rows[static_cast<qsizetype>(i) + 1].split(u',');
        ASSERT_EQ(fields.size(), 3);
        EXPECT_EQ(fields[0], QString::fromLatin1(c.instants[i]));
        EXPECT_EQ(fields[2], QStringLiteral("salon"));
        // Read back as a spreadsheet or a script would: an instant and a number.
        const QDateTime instant = QDateTime::fromString(fields[0], Qt::ISODate);
        ASSERT_TRUE(instant.isValid());
        EXPECT_EQ(instant.toSecsSinceEpoch(), records[i].Instant());
        // Strictly greater, so two records at one instant fail as well. Zero is a fit start
        // because the days are all in 2026.
        EXPECT_GT(instant.toSecsSinceEpoch(), previous);
        previous = instant.toSecsSinceEpoch();
        bool number = false;
        EXPECT_DOUBLE_EQ(fields[1].toDouble(&number), 10.0 + static_cast<double>(i));
        EXPECT_TRUE(number);
    }
}

// Clocks in Paris go back from 03:00 to 02:00 on 25 October 2026 and forward from 02:00 to 03:00
// on 29 March 2026. A time inside the spring gap is expected one hour later: 02:30:00 becomes
// 03:30:00+02:00, which is 01:30 UTC and still falls between its neighbours at 00:30 and 01:45
// UTC.
INSTANTIATE_TEST_SUITE_P(
    Paris, CsvAcrossClockChanges,
    testing::Values(
        ChangeCase{"AutumnRepeatedHour",
                   QDate(2026, 10, 25),
                   {"01:59:00", "02:00:00", "02:30:00", "02:59:59", "02:00:00", "02:30:00",
                    "02:59:59", "03:00:00"},
                   {"2026-10-25T01:59:00+02:00", "2026-10-25T02:00:00+02:00",
                    "2026-10-25T02:30:00+02:00", "2026-10-25T02:59:59+02:00",
                    "2026-10-25T02:00:00+01:00", "2026-10-25T02:30:00+01:00",
                    "2026-10-25T02:59:59+01:00", "2026-10-25T03:00:00+01:00"}},
        ChangeCase{"AutumnRecordsFromTheSecondPassOnly",
                   QDate(2026, 10, 25),
                   {"03:00:00", "03:00:01"},
                   {"2026-10-25T03:00:00+01:00", "2026-10-25T03:00:01+01:00"}},
        ChangeCase{"SpringMissingHour",
                   QDate(2026, 3, 29),
                   {"01:59:58", "01:59:59", "03:00:00", "03:00:01"},
                   {"2026-03-29T01:59:58+01:00", "2026-03-29T01:59:59+01:00",
                    "2026-03-29T03:00:00+02:00", "2026-03-29T03:00:01+02:00"}},
        ChangeCase{"SpringTimeThatNeverWasMovesOn",
                   QDate(2026, 3, 29),
                   {"01:30:00", "02:30:00", "03:45:00"},
                   {"2026-03-29T01:30:00+01:00", "2026-03-29T03:30:00+02:00",
                    "2026-03-29T03:45:00+02:00"}},
        ChangeCase{"Winter", QDate(2026, 12, 17), {"14:05:09"}, {"2026-12-17T14:05:09+01:00"}}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// The reading 02:30:00 given twice yields two rows with the same date and time, since this form
// writes no offset; the values 10,00 and 11,00 tell them apart.
TEST(CsvExportTest, ExcelFormIsUtf8WithMarkSemicolonsAndDecimalCommas) {
    const std::vector<HistoryRecord> records =
        readLocalTimes(QDate(2026, 10, 25), {"02:30:00", "02:30:00"});
    // The mark is checked on the raw bytes, because QString::fromUtf8 in csvRows drops it from the
    // decoded text.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(
        WriteCsv({{QStringLiteral("salon"), &records, 0, records.size()}}, CsvForm::Excel, buffer));
    EXPECT_TRUE(buffer.data().startsWith("\xEF\xBB\xBF"));
    const QStringList rows = csvRows(records, CsvForm::Excel);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], QStringLiteral("Date et heure;Température (°C);Pièce"));
    EXPECT_EQ(rows[1], QStringLiteral("25/10/2026 02:30:00;10,00;salon"));
    EXPECT_EQ(rows[2], QStringLiteral("25/10/2026 02:30:00;11,00;salon"));
    const QLocale french(QLocale::French, QLocale::France);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(u';');
        ASSERT_EQ(fields.size(), 3);
        EXPECT_TRUE(
            QDateTime::fromString(fields[0], QStringLiteral("dd/MM/yyyy HH:mm:ss")).isValid());
        bool number = false;
        // Row 1 holds the first record, whose mean is 10, hence 9 plus the row number.
        EXPECT_DOUBLE_EQ(french.toDouble(fields[1], &number), 9.0 + static_cast<double>(i));
        EXPECT_TRUE(number);
    }
}

TEST(CsvExportTest, WritesNegativesAndRoundsToHundredthsWithoutMinusZero) {
    // The fields are the instant in seconds, the offset from UTC in seconds and the temperature.
    // -3.125 lies exactly halfway and goes away from zero to -3.13, while -0.001 rounds to zero
    // and must lose its sign.
    std::vector<HistoryRecord> records{{0, 0, -3.125}, {1, 0, -0.001}, {2, 0, 125.5}};
    const QStringList rows = csvRows(records, CsvForm::International);
    EXPECT_EQ(rows, (QStringList{QStringLiteral("instant,temperature_celsius,room"),
                                 QStringLiteral("1970-01-01T00:00:00+00:00,-3.13,salon"),
                                 QStringLiteral("1970-01-01T00:00:01+00:00,0.00,salon"),
                                 QStringLiteral("1970-01-01T00:00:02+00:00,125.50,salon")}));
}

// Two rooms come out together in instant order, each row naming its room; a name holding the
// separator is quoted.
TEST(CsvExportTest, InterleavesRoomsByInstantWithTheirNames) {
    // Instant 10 occurs in both rooms, and the room passed first is expected first. The offset of
    // 3600 s moves the written time from 00:00:10 to 01:00:10 and shows as +01:00.
    const std::vector<HistoryRecord> salon{{10, 3600, 20.5}, {30, 3600, 21}};
    const std::vector<HistoryRecord> chambre{{10, 3600, 17}, {20, 3600, 17.25}};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteCsv(
        {{QStringLiteral("salon"), &salon, 0, 2}, {QStringLiteral("ch,\"1\""), &chambre, 0, 2}},
        CsvForm::International, buffer));
    // Compared as raw bytes, so the plain line feeds of this form count too.
    EXPECT_EQ(buffer.data(), QByteArray("instant,temperature_celsius,room\n"
                                        "1970-01-01T01:00:10+01:00,20.50,salon\n"
                                        "1970-01-01T01:00:10+01:00,17.00,\"ch,\"\"1\"\"\"\n"
                                        "1970-01-01T01:00:20+01:00,17.25,\"ch,\"\"1\"\"\"\n"
                                        "1970-01-01T01:00:30+01:00,21.00,salon\n"));
}

} // namespace

namespace {

// A room name a spreadsheet would run as a formula is written as plain text; a negative
// temperature stays a number.
TEST(CsvExportTest, MakesFormulaLikeRoomNamesInert) {
    const std::vector<HistoryRecord> records{{0, 0, -5}};
    const std::pair<const char*, const char*> names[] = {
        {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"\"x\"\")"},
        {"+1", "'+1"},
        {"-cave", "'-cave"},
        {"@salon", "'@salon"},
        {"salon=2", "salon=2"}};
    // The first character decides: salon=2 keeps its name, while =, +, - and @ in front get an
    // apostrophe.
    for (const auto& [name, written] : names) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(WriteCsv({{QString::fromUtf8(name), &records, 0, 1}}, CsvForm::Excel, buffer));
        // Row 0 is the heading. Splitting at the line feed leaves the carriage return, which the
        // expected row therefore ends with.
        const QByteArray row = buffer.data().split('\n').at(1);
        const QByteArray quoted = QByteArray(written).contains('"')
                                      ? '"' + QByteArray(written) + '"'
                                      : QByteArray(written);
        EXPECT_EQ(row, "01/01/1970 00:00:00;-5,00;" + quoted + "\r") << name;
    }
}

} // namespace
