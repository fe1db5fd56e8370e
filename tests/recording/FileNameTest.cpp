#include "FileName.h"
#include "LogFile.h"
#include "LogFileSupport.h"
#include "LogText.h"

#include <QTemporaryDir>
#include <algorithm>
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(FileNameTest, EveryByteComesBackAsItWas) {
    const QByteArray cases[] = {
        "salon.txt",
        "caf\xC3\xA9.txt",       // UTF-8 é
        "caf\xE9.txt",           // Latin-1 é, not UTF-8
        "\xFF\xFE\x80",          // no UTF-8 at all
        "\xC3",                  // a sequence cut short
        "\xE2\x82",              // another one
        "\xED\xA0\x80",          // an encoded surrogate, which UTF-8 forbids
        "\xC0\xAF",              // an overlong slash
        "\xF0\x9F\x8C\xA1 \xE9", // a character beyond the basic plane, then a stray byte
        "",
    };
    for (const QByteArray& bytes : cases)
        EXPECT_EQ(FileNameBytes(FileNameText(bytes)), bytes) << bytes.toHex().toStdString();
    EXPECT_EQ(FileNameText("caf\xC3\xA9"), QStringLiteral("café"));
    EXPECT_EQ(FileNameBytes(QStringLiteral("café")), "caf\xC3\xA9");
    // A character beyond the basic plane whose low half falls in the escape range is a
    // character, not an escaped byte.
    const QString pair = QString::fromUcs4(U"\U0001F4E9");
    EXPECT_EQ(FileNameBytes(pair), pair.toUtf8());
}

TEST(FileNameTest, ALogNamedWithANonUtf8ByteHasThatByteOnDisk) {
    QTemporaryDir folder;
    const QByteArray name = "caf\xE9.txt";
    const QString path = folder.path() + u'/' + FileNameText(name);
    for (int time = 0; time < 2; ++time) {
        // The second time the first log is moved aside, under a backup name with the byte too.
        const LogOpenResult opened = OpenLogFile(path);
        ASSERT_FALSE(opened.Error) << LogErrorText(*opened.Error).toStdString();
    }
    QList<QByteArray> names;
    DIR* dir = ::opendir(QFile::encodeName(folder.path()).constData());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names << QByteArray(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray>{"caf\xE9.BAK", "caf\xE9.txt"}));
    // QDir cannot name them to remove them.
    for (const QByteArray& name : names)
        ::unlink((QFile::encodeName(folder.path()) + '/' + name).constData());
}

} // namespace
