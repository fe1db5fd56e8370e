// Restarts continue the day's file, and a last record cut short by a power cut is never a reading.
#include "RecorderProgram.h"

namespace {

struct RestartCase {
    const char* name;
    bool daily;
};

// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const RestartCase& c, std::ostream* out) {
    *out << c.name;
}

class RecorderRestartTest : public RecorderProgramTest,
                            public testing::WithParamInterface<RestartCase> {};

TEST_P(RecorderRestartTest, ThreeRestartsGoOnInOneFile) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const auto board = StartBoard(path(QStringLiteral("board")));
    const QStringList more =
        GetParam().daily ? QStringList{QStringLiteral("--quotidien")} : QStringList{};
    const auto file = [&] {
        return GetParam().daily ? path(QStringLiteral("salon-%1.txt")
                                           .arg(QDate::currentDate().toString(Qt::ISODate)))
                                : salon;
    };
    int expected = 0;
    for (int run = 0; run < 3; ++run) {
        const auto recorder = StartRecorder(recording(salon, more));
        ASSERT_TRUE(waitForRecords(file(), expected + 2)) << recorder->Errors.toStdString();
        stop(*recorder);
        expected = recordsIn(file());
    }
    expectOneLog(file());
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("board"), QFileInfo(file()).fileName()}));
}

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderRestartTest,
                         testing::Values(RestartCase{"OneFile", false}, RestartCase{"Daily", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A power cut took the last 6 bytes of "22,50\r\n": ended as it was, the fragment would read as
// a record of 2,00 °C. The restart takes it out, says it and keeps it beside the log.
TEST_F(RecorderProgramTest, ALastRecordCutShortIsNeverAReading) {
    const QString salon = path(QStringLiteral("salon.txt"));
    const QByteArray whole = LogHeader() + "14/12/2007\t14:05:09\t21,50\r\n";
    const QByteArray before = whole + QByteArray("14/12/2007\t14:05:10\t22,50\r\n").chopped(6);
    ASSERT_TRUE([&] {
        QFile file(salon);
        return file.open(QIODevice::WriteOnly) && file.write(before) == before.size();
    }());
    // The viewer counts the fragment as a line being written, not as a reading.
    LogReader viewer(RegionalSettings::FromLocale(QLocale(QStringLiteral("fr_FR"))));
    viewer.Feed(before);
    EXPECT_TRUE(viewer.HasPartialLine());
    EXPECT_EQ(viewer.Records().size(), 1U);

    const auto board = StartBoard(path(QStringLiteral("board")));
    const auto recorder = StartRecorder(recording(salon));
    ASSERT_TRUE(waitForRecords(salon, 4)) << recorder->Errors.toStdString();
    const QByteArray bytes = FileBytes(salon);
    ASSERT_TRUE(bytes.startsWith(whole)) << bytes.toStdString();
    EXPECT_TRUE(OnlyWholeRecords(bytes.mid(LogHeader().size()))) << bytes.toStdString();
    for (const QByteArray& line : bytes.mid(whole.size()).split('\n'))
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.endsWith("\t22,50\r"))
                << "a reading of the board: " << line.toStdString();
        }
    EXPECT_FALSE(bytes.contains("\t2,00")) << bytes.toStdString();
    EXPECT_TRUE(recorder->Errors.contains(
        "coupée avant sa fin (coupure de courant ?) : retirée du journal pour qu'aucun fragment ne "
        "passe pour un relevé ; ses 21 octets : « 14/12/2007\\t14:05:10\\t2 »"))
        << recorder->Errors.toStdString();
    EXPECT_EQ(FileBytes(path(QStringLiteral("salon.coupure"))), "14/12/2007\t14:05:10\t2\r\n");
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("board"), QStringLiteral("salon.coupure"),
                                      QStringLiteral("salon.txt")}));
}

} // namespace
