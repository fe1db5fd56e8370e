#pragma once

#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

// The user's regional settings as far as this program's texts use them.
struct RegionalSettings {
    QChar DecimalSeparator = u'.';
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
    QString ShortDatePattern = QStringLiteral("m/d/yy");
    bool TwelveHourClock = false;
    bool HourLeadingZero = false;
    bool DesignatorFirst = false;
    QString MorningDesignator = QStringLiteral("AM");
    QString AfternoonDesignator = QStringLiteral("PM");
    // Monday first, seven entries each; twelve month names, January first.
    QStringList ShortDayNames;
    QStringList LongDayNames;
    QStringList ShortMonthNames;
    QStringList LongMonthNames;

    bool operator==(const RegionalSettings&) const = default;

    // What the program uses when the region gives nothing, the C locale included.
    static RegionalSettings Defaults();
    static RegionalSettings FromLocale(const QLocale& locale);
    // The settings of the running system, read afresh.
    static RegionalSettings FromSystem();
};

// The region a person names, from Qt's own locale data: "fr_FR", "de-CH", "fr_FR.UTF-8" (a
// system locale's name, its character set ignored), "fr" (the language's main region), "C" or
// "POSIX". Nothing for a language Qt does not know, or a region it does not know for it.
std::optional<QLocale> LocaleNamed(const QString& name);
