#include "RegionalSettings.h"

namespace {

const QStringList englishShortDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const QStringList englishLongDays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                  "Friday", "Saturday", "Sunday"};
const QStringList englishShortMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const QStringList englishLongMonths{"January",   "February", "March",    "April",
                                    "May",       "June",     "July",     "August",
                                    "September", "October",  "November", "December"};

// A Qt date/time format with its quoted literals blanked out, so that letters inside
// quotes are not taken for fields. Qt quotes with ' and writes a literal quote as ''.
QString withoutQuotedText(const QString& format) {
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            out += u' ';
        } else {
            out += quoted ? QChar(u' ') : c;
        }
    }
    return out;
}

bool isSeparatorCandidate(QChar c) {
    return !c.isLetterOrNumber() && !c.isSpace() && c != u'\'' && c != u'"' &&
           c.category() != QChar::Other_Format; // e.g. the right-to-left marks of Arabic
}

QChar dateSeparatorOf(const QString& shortDatePattern) {
    const QString fields = withoutQuotedText(shortDatePattern);
    for (QChar c : fields)
        if (isSeparatorCandidate(c))
            return c;
    return u'/';
}

struct ClockShape {
    QChar TimeSeparator = u':';
    bool TwelveHour = false;
    bool HourLeadingZero = false;
    bool DesignatorFirst = false;
};

ClockShape clockShapeOf(const QString& timeFormat) {
    ClockShape shape;
    const QString fields = withoutQuotedText(timeFormat);
    const auto firstOf = [&fields](QChar letter) {
        return fields.indexOf(letter, 0, Qt::CaseInsensitive);
    };
    const qsizetype hour = firstOf(u'h');
    const qsizetype marker = firstOf(u'a'); // "AP", "ap", "A" or "a"
    shape.TwelveHour = marker >= 0;
    shape.DesignatorFirst = shape.TwelveHour && hour >= 0 && marker < hour;
    if (hour < 0)
        return shape;
    qsizetype end = hour;
    while (end < fields.size() && fields[end].toLower() == u'h')
        ++end;
    shape.HourLeadingZero = end - hour >= 2;
    if (end < fields.size() && isSeparatorCandidate(fields[end]))
        shape.TimeSeparator = fields[end];
    return shape;
}

QString orDefault(const QString& text, const QString& fallback) {
    return text.isEmpty() ? fallback : text;
}

} // namespace

RegionalSettings RegionalSettings::Defaults() {
    RegionalSettings s;
    s.ShortDayNames = englishShortDays;
    s.LongDayNames = englishLongDays;
    s.ShortMonthNames = englishShortMonths;
    s.LongMonthNames = englishLongMonths;
    return s;
}

RegionalSettings RegionalSettings::FromLocale(const QLocale& locale) {
    RegionalSettings s = Defaults();
    // The C (POSIX) locale is no region: what Qt gives for it ("d MMM yyyy", "HH:mm:ss") is
    // Qt's own filler, so every setting keeps its default.
    if (locale.language() == QLocale::C)
        return s;
    const QString decimal = locale.decimalPoint();
    if (!decimal.isEmpty())
        s.DecimalSeparator = decimal.front();

    const QString datePattern = locale.dateFormat(QLocale::ShortFormat);
    if (!datePattern.isEmpty()) {
        s.ShortDatePattern = datePattern;
        s.DateSeparator = dateSeparatorOf(datePattern);
    }

    // The short time format is the plain hour-separator-minute shape; the long ones add
    // seconds, a time zone and, in some regions, unit words instead of separators.
    const ClockShape clock = clockShapeOf(locale.timeFormat(QLocale::ShortFormat));
    s.TimeSeparator = clock.TimeSeparator;
    s.TwelveHourClock = clock.TwelveHour;
    s.HourLeadingZero = clock.HourLeadingZero;
    s.DesignatorFirst = clock.DesignatorFirst;
    s.MorningDesignator = orDefault(locale.amText(), s.MorningDesignator);
    s.AfternoonDesignator = orDefault(locale.pmText(), s.AfternoonDesignator);

    for (int day = 1; day <= 7; ++day) {
        s.ShortDayNames[day - 1] =
            orDefault(locale.dayName(day, QLocale::ShortFormat), s.ShortDayNames[day - 1]);
        s.LongDayNames[day - 1] =
            orDefault(locale.dayName(day, QLocale::LongFormat), s.LongDayNames[day - 1]);
    }
    for (int month = 1; month <= 12; ++month) {
        s.ShortMonthNames[month - 1] =
            orDefault(locale.monthName(month, QLocale::ShortFormat), s.ShortMonthNames[month - 1]);
        s.LongMonthNames[month - 1] =
            orDefault(locale.monthName(month, QLocale::LongFormat), s.LongMonthNames[month - 1]);
    }
    return s;
}

RegionalSettings RegionalSettings::FromSystem() {
    return FromLocale(QLocale::system());
}

std::optional<QLocale> LocaleNamed(const QString& name) {
    const QString base = name.trimmed().section(u'.', 0, 0).section(u'@', 0, 0).replace(u'-', u'_');
    if (base.isEmpty())
        return std::nullopt;
    if (base == u"C" || base == u"POSIX")
        return QLocale::c();
    const QLocale locale(base);
    if (locale.language() == QLocale::C)
        return std::nullopt;
    // Qt falls back to the language's main region for a region it does not know: "fr_XX"
    // would quietly write French dates of France.
    const QStringList parts = base.split(u'_');
    const QString region = parts.size() >= 2 ? parts.constLast() : QString();
    const bool isRegion = region.size() == 2 || (region.size() == 3 && region.front().isDigit());
    if (isRegion &&
        region.compare(QLocale::territoryToCode(locale.territory()), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return locale;
}
