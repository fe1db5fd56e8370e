// What the writer puts in a real file, the reader gives back: the same instants and values, in
// every regional setting the program is tested under.
#include "Clock.h"
#include "DailyName.h"
#include "LogFormat.h"
#include "LogReader.h"
#include "LogState.h"
#include "TestSeams.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct RegionCase {
    const char* name;
    const char* locale; // "C": the defaults; "designator-first": a region's own words first
};

// Read in test names.
void PrintTo(const RegionCase& c, std::ostream* os) {
    *os << c.name;
}

struct Logged {
    Moment At;
    double Mean;
};

// Midnight, the morning, noon, the afternoon and the last second of a day, days above 12 that
// settle the date order, a change of month and of year, both signs and both ends of the range.
std::vector<Logged> sampleMoments() {
    const QDate day(2026, 12, 30);
    return {{{day, QTime(0, 0, 0)}, 20.0},           {{day, QTime(0, 0, 1)}, -3.125},
            {{day, QTime(9, 5, 9)}, 21.5},           {{day, QTime(12, 0, 0)}, -0.003},
            {{day, QTime(12, 59, 59)}, 0.5},         {{day, QTime(14, 5, 9)}, 20.125},
            {{day, QTime(23, 59, 59)}, 99.99},       {{day.addDays(2), QTime(0, 0, 0)}, -55},
            {{day.addDays(2), QTime(1, 2, 3)}, 125}, {{QDate(2027, 2, 1), QTime(18, 30, 0)}, 7.25}};
}

qint64 wallSeconds(const Moment& m) {
    return (m.Date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 +
           m.Time.msecsSinceStartOfDay() / 1000;
}

class LogRoundTrip : public testing::TestWithParam<RegionCase> {};

TEST_P(LogRoundTrip, TheReaderGivesBackWhatTheWriterWrote) {
    const RegionalSettings settings = SettingsNamed(GetParam().locale);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("salon.txt"));
    const std::vector<Logged> moments = sampleMoments();
    {
        LogState log;
        log.Sync = false;
        ASSERT_FALSE(log.OpenLog(path));
        for (const Logged& m : moments)
            ASSERT_EQ(log.LoggingStep(m.Mean, m.At, settings).Result, LogStepResult::Written);
        log.CloseLog();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith(LogHeader()));
    EXPECT_FALSE(EndsCut(bytes));

    LogReader reader(settings, QTimeZone::utc());
    reader.Feed(bytes);
    EXPECT_TRUE(reader.HeaderSeen());
    EXPECT_EQ(reader.Encoding(), TextEncoding::Windows1252);
    EXPECT_EQ(reader.SkippedCount(), 0) << bytes.toStdString();
    EXPECT_FALSE(reader.HasPartialLine());
    ASSERT_EQ(reader.Records().size(), moments.size()) << bytes.toStdString();
    for (std::size_t i = 0; i < moments.size(); ++i) {
        const HistoryRecord& record = reader.Records()[i];
        EXPECT_EQ(record.LocalSeconds(), wallSeconds(moments[i].At)) << i;
        // Written with two decimals, halves away from zero, never "-0".
        const double written =
            std::round(std::abs(moments[i].Mean) * 100) / 100 * (moments[i].Mean < 0 ? -1 : 1);
        EXPECT_DOUBLE_EQ(record.Temperature() + 0.0, written + 0.0) << i;
    }
    // Every record has a look the writer's settings give one, which a recorder that goes on in
    // this file looks for.
    const std::vector<QByteArray> shapes = RecordShapesOf(settings);
    const QList<QByteArray> lines = bytes.mid(LogHeader().size()).split('\n');
    for (const QByteArray& line : lines) {
        if (!line.isEmpty()) {
            const QByteArray shape = RecordShape(QByteArrayView(line).chopped(1));
            EXPECT_NE(std::find(shapes.begin(), shapes.end(), shape), shapes.end())
                << line.toStdString();
        }
    }
}

// Korean is left out: code page 1252 turns both of its designators into "??", so its afternoon
// hours cannot be told from its morning ones once written.
INSTANTIATE_TEST_SUITE_P(
    Regions, LogRoundTrip,
    testing::Values(RegionCase{"French", "fr_FR"}, RegionCase{"UnitedStates", "en_US"},
                    RegionCase{"CDefaults", "C"}, RegionCase{"IsoSwedish", "sv_SE"},
                    RegionCase{"SwissGerman", "de_CH"}, RegionCase{"German", "de_DE"},
                    RegionCase{"British", "en_GB"}, RegionCase{"Bulgarian", "bg_BG"},
                    RegionCase{"OwnDesignatorsFirst", "designator-first"},
                    RegionCase{"CurrentRegionalSettings", "system"}),
    [](const testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

TEST(LogHeaderTest, EachLineIsKnownInEitherEncoding) {
    const QList<QByteArray> lines = LogHeader().split('\n');
    ASSERT_EQ(lines.size(), HeaderLineCount + 1);
    const HeaderLine expected[] = {HeaderLine::Title, HeaderLine::None, HeaderLine::None,
                                   HeaderLine::ColumnTitles, HeaderLine::None};
    for (int i = 0; i < HeaderLineCount; ++i) {
        const QByteArray line = lines[i].chopped(1);
        const QByteArray utf8Line = QString::fromLatin1(line).toUtf8();
        bool utf8 = true;
        EXPECT_EQ(HeaderLineOf(line, &utf8), expected[i]) << i;
        EXPECT_FALSE(utf8) << i;
        EXPECT_EQ(HeaderLineOf(utf8Line, &utf8), expected[i]) << i;
        EXPECT_EQ(utf8, expected[i] != HeaderLine::None) << i;
    }
    EXPECT_EQ(HeaderLineOf("17/12/2026\t10:00:00\t20,00"), HeaderLine::None);
}

TEST(CutLineTest, OnlyBytesAfterTheLastLineEndAreCut) {
    const struct {
        const char* bytes;
        bool cut;
        qsizetype start;     // where the last line begins
        const char* missing; // what ends it
    } cases[] = {
        {"a\r\nb\r\n", false, 6, ""},
        {"a\r\nb\r", true, 3, "\n"},
        {"a\r\n17/12/2026\t10:0", true, 3, "\r\n"},
        {"a\r\nb\n", true, 5, ""},
    };
    for (const auto& c : cases) {
        const QByteArrayView bytes(c.bytes);
        EXPECT_EQ(EndsCut(bytes), c.cut) << c.bytes;
        EXPECT_EQ(CutLineStart(bytes), c.start) << c.bytes;
        EXPECT_EQ(MissingLineEnd(bytes.last(1)), QByteArray(c.missing)) << c.bytes;
    }
    EXPECT_EQ(CutLineName(QStringLiteral("/var/lib/korvanel/salon.txt")),
              QStringLiteral("salon.coupure"));
}

TEST(DailyNameTest, ADayMadeIsADayRecognised) {
    const struct {
        const char* path;
        const char* room;
    } cases[] = {
        {"/var/lib/korvanel/salon.txt", "salon"},
        {"salon", "salon"},
        {"a.b.txt", "a.b"},
        {"/srv/v1.2/cuisine.log", "cuisine"},
    };
    const QDate date(2026, 12, 17);
    for (const auto& c : cases) {
        const QString made = DailyLogPath(QString::fromUtf8(c.path), date);
        const auto parts = DailyNameOf(QFileInfo(made).completeBaseName());
        ASSERT_TRUE(parts) << made.toStdString();
        EXPECT_EQ(parts->Room, QString::fromUtf8(c.room)) << made.toStdString();
        EXPECT_EQ(parts->Date, date) << made.toStdString();
    }
    EXPECT_FALSE(DailyNameOf(QStringLiteral("salon")));
    EXPECT_FALSE(DailyNameOf(QStringLiteral("2026-12-17")));
}

} // namespace
