// The date text with any short date pattern, any separators and name lists (short, empty or
// long), any date; the time text with any clock settings. Neither may crash, and each output
// is bounded by its pattern.
#include "FuzzCheck.h"
#include "RegionalFormats.h"

#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

QString SomeText(FuzzedDataProvider& in, std::size_t maxLength) {
    const std::string bytes = in.ConsumeRandomLengthString(maxLength);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QStringList SomeNames(FuzzedDataProvider& in, int usual) {
    // Usually the full list; sometimes too few names or none.
    const int count = in.ConsumeBool() ? usual : in.ConsumeIntegralInRange(0, usual + 2);
    QStringList names;
    for (int k = 0; k < count; ++k)
        names.append(SomeText(in, 12));
    return names;
}

qsizetype Longest(const QStringList& names) {
    qsizetype longest = 0;
    for (const QString& name : names)
        longest = std::max(longest, name.size());
    return longest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    RegionalSettings settings = RegionalSettings::Defaults();
    settings.DateSeparator = QChar(in.ConsumeIntegral<char16_t>());
    settings.TimeSeparator = QChar(in.ConsumeIntegral<char16_t>());
    settings.TwelveHourClock = in.ConsumeBool();
    settings.HourLeadingZero = in.ConsumeBool();
    settings.DesignatorFirst = in.ConsumeBool();
    if (in.ConsumeBool()) {
        settings.MorningDesignator = SomeText(in, 8);
        settings.AfternoonDesignator = SomeText(in, 8);
    }
    if (in.ConsumeBool()) {
        settings.ShortDayNames = SomeNames(in, 7);
        settings.LongDayNames = SomeNames(in, 7);
        settings.ShortMonthNames = SomeNames(in, 12);
        settings.LongMonthNames = SomeNames(in, 12);
    }
    // Dates of the years the program meets, dates at either end of what QDate holds (years
    // near -2^31 and 2^31), any Julian day (invalid ones included) and invalid calendar dates.
    constexpr qint64 firstDay = -784'350'574'879; // QDate's own limits
    constexpr qint64 lastDay = 784'354'017'364;
    QDate date;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        date = QDate(in.ConsumeIntegralInRange(1900, 2100), in.ConsumeIntegralInRange(0, 13),
                     in.ConsumeIntegralInRange(0, 32));
        break;
    case 1:
        date = QDate::fromJulianDay(firstDay + in.ConsumeIntegralInRange(-2, 800));
        break;
    case 2:
        date = QDate::fromJulianDay(lastDay - in.ConsumeIntegralInRange(-2, 800));
        break;
    default:
        date = QDate::fromJulianDay(in.ConsumeIntegral<std::int64_t>());
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(in.ConsumeIntegralInRange(-1, 86'400'000));
    settings.ShortDatePattern = SomeText(in, 256);

    const QString dateText = DateText(date, settings);
    if (!date.isValid())
        FUZZ_CHECK(dateText.isEmpty());
    // Every pattern character gives at most one field: a name, or a number of at most
    // eleven characters (a year with its sign).
    const qsizetype longestField =
        std::max({qsizetype(11), Longest(settings.ShortDayNames), Longest(settings.LongDayNames),
                  Longest(settings.ShortMonthNames), Longest(settings.LongMonthNames)});
    FUZZ_CHECK(dateText.size() <= settings.ShortDatePattern.size() * longestField);

    const QString timeText = TimeText(time, settings);
    if (!time.isValid())
        FUZZ_CHECK(timeText.isEmpty());
    else
        FUZZ_CHECK(timeText.size() <= 8 + 1 +
                                          std::max(settings.MorningDesignator.size(),
                                                   settings.AfternoonDesignator.size()));
    return 0;
}
