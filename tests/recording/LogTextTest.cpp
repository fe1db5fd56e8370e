#include "LogText.h"
#include "LogError.h"

#include <QLocale>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string asString(const QByteArray& bytes) {
    return bytes.toStdString();
}

TEST(LogHeaderTest, IsFiveWindows1252LinesOf70BytesPlusTheAttribution) {
    const std::string attribution = "Korvanel - acquisition de temp\xE9rature PIC16F628A / DS1620";
    const std::string expected = "Suivi de temp\xE9rature\r\n" + attribution +
                                 "\r\n"
                                 "\r\n"
                                 "Date       \tHeure      \tTemp\xE9rature (\xB0"
                                 "C)\r\n"
                                 "\r\n";
    EXPECT_EQ(asString(LogHeader()), expected);
    EXPECT_EQ(LogHeader().size(), 70 + static_cast<qsizetype>(attribution.size()));
    EXPECT_EQ(asString(ToWindows1252(LogAttribution())), attribution);
}

struct RecordCase {
    const char* name;
    const char* locale;
    const char* dateText; // UTF-8
    const char* timeText;
    double mean;
    std::string bytes;
};

class LogRecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(LogRecordTest, IsDateTabTimeTabMeanWithTwoDecimalsCrLf) {
    const RecordCase& c = GetParam();
    const RegionalSettings settings =
        RegionalSettings::FromLocale(QLocale(QString::fromLatin1(c.locale)));
    EXPECT_EQ(asString(LogRecord(QString::fromUtf8(c.dateText), QString::fromUtf8(c.timeText),
                                 c.mean, settings)),
              c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Records, LogRecordTest,
    testing::Values(
        RecordCase{"French", "fr_FR", "14/12/2007", "14:05:09", 21.5,
                   "14/12/2007\t14:05:09\t21,50\r\n"},
        RecordCase{"FrenchHalfUp", "fr_FR", "14/12/2007", "14:05:09", 20.125,
                   "14/12/2007\t14:05:09\t20,13\r\n"},
        RecordCase{"FrenchNegativeHalf", "fr_FR", "14/12/2007", "14:05:09", -3.125,
                   "14/12/2007\t14:05:09\t-3,13\r\n"},
        RecordCase{"FrenchNoMinusZero", "fr_FR", "14/12/2007", "14:05:09", -0.003,
                   "14/12/2007\t14:05:09\t0,00\r\n"},
        RecordCase{"FrenchNoReading", "fr_FR", "14/12/2007", "14:05:09", 20.0,
                   "14/12/2007\t14:05:09\t20,00\r\n"},
        RecordCase{"UsHalfUp", "en_US", "12/14/07", "2:05:09 PM", 20.125,
                   "12/14/07\t2:05:09 PM\t20.13\r\n"},
        RecordCase{"UsNegativeHalf", "en_US", "12/14/07", "2:05:09 PM", -3.125,
                   "12/14/07\t2:05:09 PM\t-3.13\r\n"},
        RecordCase{"UsNoMinusZero", "en_US", "12/14/07", "2:05:09 PM", -0.003,
                   "12/14/07\t2:05:09 PM\t0.00\r\n"},
        // A month name written by the region is stored in the same code page as the rest.
        RecordCase{"AccentedMonth", "fr_FR",
                   "14 d\xC3\xA9"
                   "c. 2007",
                   "14:05:09", 21.5,
                   "14 d\xE9"
                   "c. 2007\t14:05:09\t21,50\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Windows1252Test, MapsEachCharacterToItsByteAndTheRestToQuestionMarks) {
    const struct {
        const char* utf8;
        std::string bytes;
    } cases[] = {
        {"\xC3\xA9\xC2\xB0", "\xE9\xB0"},                     // é °
        {"\xE2\x82\xAC\xC5\x93\xE2\x80\x99", "\x80\x9C\x92"}, // € œ ’
        {"\xC2\xA0\xE2\x80\xAF", "\xA0\xA0"},                 // no-break and narrow spaces
        {"a\xE6\x97\xA5"
         "b",
         "a?b"},                   // a CJK character
        {"\xF0\x9F\x8C\xA1", "?"}, // one character, two UTF-16 units
    };
    for (const auto& c : cases)
        EXPECT_EQ(asString(ToWindows1252(QString::fromUtf8(c.utf8))), c.bytes) << c.utf8;
}

TEST(BackupNameTest, IsTheLastComponentWithoutItsExtensionThenBak) {
    const struct {
        const char* path;
        int number;
        const char* name;
    } cases[] = {
        {"salon.txt", 0, "salon.BAK"},
        {"essai", 0, "essai.BAK"},
        {"a.b.txt", 0, "a.b.BAK"},
        {"/home/x/mesures/salon.txt", 0, "salon.BAK"},
        {"/home/x.y/essai", 0, "essai.BAK"}, // a dot in a folder name is not an extension
        {"/home/x/salon.BAK", 0, "salon.BAK"},
        {"/home/x/salon.txt", 1, "salon.1.BAK"},
        {"/home/x/a.b.txt", 12, "a.b.12.BAK"},
        {"essai", 2, "essai.2.BAK"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupName(QString::fromLatin1(c.path), c.number).toStdString(), c.name)
            << c.path << " #" << c.number;
}

TEST(LogErrorTextTest, NamesThePathAndTheReasonInFrench) {
    const QString path = QStringLiteral("/home/x/salon.txt");
    const struct {
        LogError error;
        const char* text;
    } cases[] = {
        {{LogStep::Create, path, {}, EACCES},
         "Impossible de créer le fichier « /home/x/salon.txt » :\nAccès refusé."},
        {{LogStep::Create, path, {}, EWOULDBLOCK},
         "Impossible de créer le fichier « /home/x/salon.txt » :\nLe fichier est déjà utilisé par "
         "un autre enregistrement."},
        {{LogStep::Backup, path, QStringLiteral("salon.BAK"), EROFS},
         "Impossible de renommer le fichier existant « /home/x/salon.txt » en « salon.BAK » :\nLe "
         "disque est en lecture seule.\nLe fichier n'a pas été modifié et l'enregistrement n'a "
         "pas commencé."},
        {{LogStep::Header, path, {}, EFBIG},
         "Impossible d'écrire l'en-tête du fichier « /home/x/salon.txt » :\nLe fichier a atteint "
         "la taille maximale permise.\nLe fichier n'a pas été créé et l'enregistrement n'a pas "
         "commencé."},
        {{LogStep::Write, path, {}, ENOSPC},
         "Impossible d'écrire dans le fichier « /home/x/salon.txt » :\nIl n'y a plus de place sur "
         "le disque.\nL'enregistrement continue."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogErrorText(c.error).toStdString(), c.text);
    }
}

TEST(SystemReasonTextTest, CommonCausesHaveTheirOwnPhraseOthersTheirNumber) {
    const int common[] = {ENOENT, EACCES,  EPERM,       EROFS,          ENOSPC, EDQUOT,
                          EISDIR, ENOTDIR, EWOULDBLOCK, EAGAIN,         EEXIST, ENAMETOOLONG,
                          EFBIG,  EIO,     EMFILE,      NotARegularFile};
    for (int error : common)
        EXPECT_FALSE(SystemReasonText(error).contains(QStringLiteral("Erreur système"))) << error;
    EXPECT_EQ(SystemReasonText(EXFULL).toStdString(),
              "Erreur système n° " + std::to_string(EXFULL) + ".");
}

} // namespace
