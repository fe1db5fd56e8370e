#include "LogText.h"

#include "RegionalFormats.h"

#include <array>

namespace {

// Code page 1252 bytes 0x80 to 0x9F; 0 where the code page leaves the byte undefined.
constexpr std::array<char32_t, 32> upperControlRange{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char byteOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (std::size_t i = 0; i < upperControlRange.size(); ++i)
        if (upperControlRange[i] == c)
            return static_cast<char>(0x80 + i);
    // Regions may use narrow or figure spaces (designators, month names): the nearest is the
    // code page's own no-break space.
    if (c == 0x202F || c == 0x2007)
        return static_cast<char>(0xA0);
    return '?';
}

} // namespace

QByteArray ToWindows1252(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (char32_t c : text.toUcs4())
        bytes += byteOf(c);
    return bytes;
}

QString LogAttribution() {
    return QStringLiteral("Korvanel - acquisition de température PIC16F628A / DS1620");
}

QByteArray LogHeader() {
    const QString text = QStringLiteral("Suivi de température\r\n") + LogAttribution() +
                         QStringLiteral("\r\n"
                                        "\r\n"
                                        "Date       \tHeure      \tTempérature (°C)\r\n"
                                        "\r\n");
    return ToWindows1252(text);
}

QByteArray LogRecord(const QString& dateText, const QString& timeText, double mean,
                     const RegionalSettings& settings) {
    return ToWindows1252(dateText + u'\t' + timeText + u'\t' + FixedText(mean, 2, settings) +
                         QStringLiteral("\r\n"));
}

QString BackupName(const QString& chosenPath, int number) {
    QString stem = chosenPath.mid(chosenPath.lastIndexOf(u'/') + 1);
    const qsizetype dot = stem.lastIndexOf(u'.');
    if (dot >= 0)
        stem.truncate(dot);
    if (number > 0)
        stem += u'.' + QString::number(number);
    return stem + QStringLiteral(".BAK");
}

QString CutLineName(const QString& chosenPath) {
    QString stem = chosenPath.mid(chosenPath.lastIndexOf(u'/') + 1);
    const qsizetype dot = stem.lastIndexOf(u'.');
    if (dot >= 0)
        stem.truncate(dot);
    return stem + QStringLiteral(".coupure");
}
