/*
 * Judges a typed TH or TL value and words its refusal. CheckThreshold converts the text by the
 * regional settings, verdictFor tests the number, and the verdict selects the message in
 * ThresholdMessageFor.
 */
#include "ThresholdCheck.h"

#include "RegionalFormats.h"

#include <cstdint>

namespace {

ThresholdVerdict verdictFor(Threshold which, double value, double other) {
    // Written so that a NaN fails too, before anything converts it to an integer.
    if (!(value >= -55.0 && value <= 125.0))
        return ThresholdVerdict::OutOfRange;
    const double twice = value * 2.0;
    const auto k = static_cast<std::int32_t>(twice); // toward zero; |twice| <= 250 here
    // Halves are exact in binary, so no tolerance is needed: 20.5 doubles to 41 and leaves 0,
    // while 20.3 gives about 40.6 with k = 40 and is refused.
    if (twice - k != 0.0)
        return ThresholdVerdict::NotHalfStep;
    // Equal thresholds are refused both ways, as 20 < 20 is false. A NaN in other fails either
    // comparison and so gives OutOfOrder.
    const bool ordered = which == Threshold::TH ? other < value : value < other;
    if (!ordered)
        return ThresholdVerdict::OutOfOrder;
    return ThresholdVerdict::Accepted;
}

} // namespace

ThresholdMessage ThresholdMessageFor(Threshold which, ThresholdVerdict verdict) {
    const bool th = which == Threshold::TH;
    switch (verdict) {
    case ThresholdVerdict::Accepted:
        break;
    case ThresholdVerdict::OutOfRange:
        return {th ? QStringLiteral("La température TH doit être comprise\nentre -55 et +125 °C")
                   : QStringLiteral("La température TL doit être comprise\nentre -55 et +125 °C")};
    case ThresholdVerdict::NotHalfStep:
        return {th ? QStringLiteral("La température TH doit être un multiple\nde 0,5 °C")
                   : QStringLiteral("La température TL doit être un multiple\nde 0,5 °C")};
    case ThresholdVerdict::OutOfOrder:
        // Both writes give the same text: the rule is one and the same.
        return {QStringLiteral("La température TL doit être\ninférieure à la température TH")};
    case ThresholdVerdict::NotANumber:
        return {QStringLiteral("Valeur non valide !")};
    }
    // Accepted breaks out of the switch and gets the empty text here.
    return {};
}

ThresholdCheck CheckThreshold(Threshold which, const QString& text, double otherThreshold,
                              const RegionalSettings& settings) {
    const std::optional<double> value = TextToNumber(text, settings);
    if (!value)
        return {which, ThresholdVerdict::NotANumber, 0.0};
    // The number goes back even when refused, so the caller can still read what was entered.
    return {which, verdictFor(which, *value, otherThreshold), *value};
}
