// The log reader on any bytes, fed whole and fed in pieces cut anywhere: it may not crash, it
// accounts for every line once (a record or a skipped line), keeps its skipped-line list short
// and sorted, and reads only finite temperatures.
#include "FuzzCheck.h"
#include "LogReader.h"

#include <algorithm>
#include <cmath>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

QTimeZone Paris() {
    // A zone with both clock changes, so that their paths are taken too.
    static const QTimeZone zone = [] {
        QTimeZone z(QByteArrayLiteral("Europe/Paris"));
        return z.isValid() ? z : QTimeZone::utc();
    }();
    return zone;
}

void CheckReader(const LogReader& reader) {
    const auto& skipped = reader.FirstSkipped();
    FUZZ_CHECK(skipped.size() <= LogReader::FirstSkippedKept);
    FUZZ_CHECK(std::is_sorted(skipped.begin(), skipped.end()));
    FUZZ_CHECK(static_cast<qint64>(skipped.size()) <= reader.SkippedCount());
    FUZZ_CHECK(static_cast<qint64>(reader.Records().size()) + reader.SkippedCount() <=
               reader.LineCount());
    for (const HistoryRecord& r : reader.Records())
        FUZZ_CHECK(std::isfinite(r.Temperature()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool american = in.ConsumeBool();
    const std::size_t cut1 = in.ConsumeIntegralInRange<std::size_t>(0, 4096);
    const std::size_t cut2 = in.ConsumeIntegralInRange<std::size_t>(0, 4096);
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    RegionalSettings settings = RegionalSettings::Defaults();
    if (!american) {
        settings.ShortDatePattern = QStringLiteral("dd/MM/yyyy");
        settings.DecimalSeparator = u',';
    } else {
        settings.TwelveHourClock = true;
    }

    LogReader whole(settings, Paris());
    whole.Feed(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    CheckReader(whole);

    LogReader pieces(settings, Paris());
    const std::size_t a = std::min(cut1, bytes.size());
    const std::size_t b = std::min(std::max(a, cut2), bytes.size());
    pieces.Feed(QByteArrayView(bytes.data(), static_cast<qsizetype>(a)));
    pieces.Feed(QByteArrayView(bytes.data() + a, static_cast<qsizetype>(b - a)));
    pieces.Feed(QByteArrayView(bytes.data() + b, static_cast<qsizetype>(bytes.size() - b)));
    CheckReader(pieces);
    FUZZ_CHECK(pieces.LineCount() == whole.LineCount());
    FUZZ_CHECK(pieces.HasPartialLine() == whole.HasPartialLine());
    FUZZ_CHECK(static_cast<qint64>(pieces.Records().size()) + pieces.SkippedCount() ==
               static_cast<qint64>(whole.Records().size()) + whole.SkippedCount());
    return 0;
}
