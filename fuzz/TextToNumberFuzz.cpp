// Text to number against a plain reading of its grammar: between blanks, an optional sign,
// digits with at most one regional decimal separator (at least one digit), an optional
// exponent (E or e, optional sign, digits); fails on anything else and beyond a double's range.
// The first byte picks the separator; every other byte is one character (Latin-1), except 0xFF,
// which stands for the separator itself.
#include "FuzzCheck.h"
#include "RegionalFormats.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

std::optional<double> Reference(const QString& text, QChar separator) {
    qsizetype i = 0;
    qsizetype end = text.size();
    while (i < end && text[i] == u' ')
        ++i;
    while (end > i && text[end - 1] == u' ')
        --end;
    // The same number in the C locale's spelling, for strtod.
    std::string c;
    if (i < end && (text[i] == u'+' || text[i] == u'-'))
        c += static_cast<char>(text[i++].unicode());
    int digits = 0;
    for (; i < end && IsDigit(text[i]); ++i, ++digits)
        c += static_cast<char>(text[i].unicode());
    if (i < end && text[i] == separator) {
        c += '.';
        for (++i; i < end && IsDigit(text[i]); ++i, ++digits)
            c += static_cast<char>(text[i].unicode());
    }
    if (digits == 0)
        return std::nullopt;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        c += 'e';
        ++i;
        if (i < end && (text[i] == u'+' || text[i] == u'-'))
            c += static_cast<char>(text[i++].unicode());
        int exponentDigits = 0;
        for (; i < end && IsDigit(text[i]); ++i, ++exponentDigits)
            c += static_cast<char>(text[i].unicode());
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != end)
        return std::nullopt;
    errno = 0;
    char* stop = nullptr;
    const double value = std::strtod(c.c_str(), &stop);
    FUZZ_CHECK(stop == c.c_str() + c.size());
    if (errno == ERANGE && std::isinf(value))
        return std::nullopt;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const QChar separators[] = {u'.', u',', QChar(0x066B), u'\''};
    RegionalSettings settings = RegionalSettings::Defaults();
    settings.DecimalSeparator = separators[data[0] % 4];

    QString text;
    text.reserve(static_cast<qsizetype>(size - 1));
    for (std::size_t k = 1; k < size; ++k)
        text += data[k] == 0xFF ? settings.DecimalSeparator : QChar::fromLatin1(char(data[k]));

    const std::optional<double> got = TextToNumber(text, settings);
    const std::optional<double> want = Reference(text, settings.DecimalSeparator);
    FUZZ_CHECK(got.has_value() == want.has_value());
    if (got) {
        FUZZ_CHECK(std::isfinite(*got));
        FUZZ_CHECK(*got == *want);
    }
    return 0;
}
