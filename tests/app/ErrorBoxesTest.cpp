// The window's captions for what the log and the thermostat report.
#include "ErrorBoxes.h"

#include <gtest/gtest.h>

namespace {

// The caption depends on the step alone: creating, backing up and writing the header share one,
// while a failed record has its own. The path and the trailing zero are filler here.
TEST(ErrorBoxesTest, ALogErrorIsCaptionedByItsStep) {
    const struct {
        LogStep step;
        const char* caption;
    } cases[] = {
        {LogStep::Create, "Erreur 15"},
        {LogStep::Backup, "Erreur 15"},
        {LogStep::Header, "Erreur 15"},
        {LogStep::Write, "Erreur 16"},
    };
    // Comparing as std::string lets a failure print readable text, and the step number tells which
    // row failed.
    for (const auto& c : cases)
        EXPECT_EQ(LogErrorCaption(LogError{c.step, QStringLiteral("/home/x/salon.txt"), {}, 0})
                      .toStdString(),
                  c.caption)
            << static_cast<int>(c.step);
}

// Rejections are numbered in the same order for both thresholds, TL four above TH: out of range is
// 07 for TH and 11 for TL.
TEST(ErrorBoxesTest, AThresholdVerdictIsCaptionedByItsThreshold) {
    using V = ThresholdVerdict;
    const struct {
        Threshold which;
        ThresholdVerdict verdict;
        const char* caption;
    } cases[] = {
        {Threshold::TH, V::OutOfRange, "Erreur 07"},
        {Threshold::TH, V::NotHalfStep, "Erreur 08"},
        {Threshold::TH, V::OutOfOrder, "Erreur 09"},
        {Threshold::TH, V::NotANumber, "Erreur 10"},
        {Threshold::TL, V::OutOfRange, "Erreur 11"},
        {Threshold::TL, V::NotHalfStep, "Erreur 12"},
        {Threshold::TL, V::OutOfOrder, "Erreur 13"},
        {Threshold::TL, V::NotANumber, "Erreur 14"},
        {Threshold::TH, V::Accepted, ""},
        {Threshold::TL, V::Accepted, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThresholdCaption(c.which, c.verdict).toStdString(), c.caption)
            << static_cast<int>(c.which) << " " << static_cast<int>(c.verdict);
}

} // namespace
