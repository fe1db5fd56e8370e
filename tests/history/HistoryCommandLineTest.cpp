#include "LogWriting.h"
#include "TestSeams.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

struct CommandCase {
    const char* name;
    QStringList arguments; // {dir} stands for the temporary folder
    int exitCode;
    const char* stderrHas;   // a line standard error must hold, "" for none at all
    const char* outputStart; // the output file's first bytes, "" when no file is expected
};

// Read in test names.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class HistoryCommandLineTest : public testing::TestWithParam<CommandCase> {
protected:
    void SetUp() override {
        std::vector<LoggedMoment> moments;
        const QDateTime start(QDate(2026, 10, 25), QTime(1, 0));
        for (int i = 0; i < 120; ++i)
            moments.push_back({start.addSecs(i * 60), 18.5 + i / 100.0});
        write(QStringLiteral("jour.txt"), LogBytes(moments, FrenchSettings()));
        write(QStringLiteral("abime.txt"), LogBytes(moments, FrenchSettings()) + "###\r\n");
        write(QStringLiteral("binaire.bin"), QByteArray("\x7f"
                                                        "ELF\x02\x01\x01\0\0\0",
                                                        10));
    }
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
};

TEST_P(HistoryCommandLineTest, RunsWithoutAWindow) {
    const CommandCase& c = GetParam();
    QStringList arguments;
    for (QString a : c.arguments)
        arguments << a.replace(QStringLiteral("{dir}"), dir.path());
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Paris"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(HISTORY_PROGRAM), arguments);
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.exitCode) << errors.toStdString();
    if (QByteArrayView(c.stderrHas).isEmpty()) {
        EXPECT_EQ(errors, QString());
    } else {
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.stderrHas))) << errors.toStdString();
    }
    if (errors.contains(QStringLiteral("impossible de lire"))) {
        EXPECT_EQ(errors.count(u'\n'), 1) << "one line";
    }
    if (QByteArrayView(c.outputStart).isEmpty())
        return;
    QFile out(dir.filePath(QStringLiteral("sortie")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    EXPECT_TRUE(bytes.startsWith(c.outputStart)) << bytes.left(80).toStdString();
    if (bytes.startsWith("\x89PNG"))
        EXPECT_EQ(QImage::fromData(bytes).size(), QSize(640, 320));
    else
        EXPECT_EQ(bytes.count('\n'), 121);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HistoryCommandLineTest,
    testing::Values(
        CommandCase{"CsvExcel",
                    {"--csv", "excel", "--sortie", "{dir}/sortie", "{dir}/jour.txt"},
                    0,
                    "",
                    "\xEF\xBB\xBF"
                    "Date et heure;Temp\xC3\xA9rature (\xC2\xB0"
                    "C)\r\n"
                    "25/10/2026 01:00:00;18,50\r\n"},
        CommandCase{"CsvInternationalAcrossTheAutumnChange",
                    {"--csv", "international", "--sortie", "{dir}/sortie", "{dir}/jour.txt"},
                    0,
                    "",
                    "instant,temperature_celsius\n2026-10-25T01:00:00+02:00,18.50\n"},
        CommandCase{"PngAtAGivenSize",
                    {"--png", "{dir}/sortie", "--taille", "640x320", "{dir}/jour.txt"},
                    0,
                    "",
                    "\x89PNG"},
        CommandCase{"SkippedLinesAreCounted",
                    {"--csv", "excel", "--sortie", "{dir}/sortie", "{dir}/abime.txt"},
                    0,
                    "korvanel-historique : 1 ligne illisible ignorée (abime.txt : ligne 126)\n",
                    "\xEF\xBB\xBF"},
        CommandCase{"MissingFile",
                    {"--csv", "excel", "--sortie", "{dir}/sortie", "{dir}/absent.txt"},
                    1,
                    "korvanel-historique : impossible de lire absent.txt : fichier introuvable\n",
                    ""},
        CommandCase{"NotALog",
                    {"--png", "{dir}/sortie", "{dir}/binaire.bin"},
                    1,
                    "korvanel-historique : impossible de lire binaire.bin : ce n'est pas un "
                    "enregistrement de température\n",
                    ""},
        CommandCase{"UnknownCsvForm",
                    {"--csv", "tableur", "--sortie", "{dir}/sortie", "{dir}/jour.txt"},
                    1,
                    "forme de CSV inconnue « tableur »",
                    ""},
        CommandCase{"OutputNotWritable",
                    {"--csv", "excel", "--sortie", "{dir}/nul/part.csv", "{dir}/jour.txt"},
                    1,
                    "korvanel-historique : impossible d'écrire",
                    ""}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

} // namespace
