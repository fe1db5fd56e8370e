/*
 * Runs CheckThreshold over a table of typed entries and compares each verdict with the expected
 * one. An accepted entry is carried one step further: its value goes through BoardProtocol, and
 * the write request must match byte for byte. A second test pins the French message that
 * ThresholdMessageFor gives for each threshold and verdict. The regional settings come from
 * TestSeams.h, since the decimal separator decides whether a text is a number.
 */
#include "ThresholdCheck.h"
#include "BoardProtocol.h"

#include "TestSeams.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct CheckCase {
    const char* name;
    Threshold which;
    const char* text;
    double other; // the other threshold's last known value
    // A function rather than an object: the settings are built when a test body first calls it,
    // not while the table is filled.
    const RegionalSettings& (*settings)();
    ThresholdVerdict verdict;
    // Left empty in the refused rows: its presence is also what the test expects of Accepted().
    std::optional<TRequestFrame> frame; // the write request of an accepted value
};

// Read in test names.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class ThresholdCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(ThresholdCheckTest, DecidesAndNamesTheFirstFailingCheck) {
    const CheckCase& c = GetParam();
    const ThresholdCheck check =
        CheckThreshold(c.which, QString::fromUtf8(c.text), c.other, c.settings());
    EXPECT_EQ(check.Which, c.which);
    EXPECT_EQ(check.Verdict, c.verdict);
    EXPECT_EQ(check.Accepted(), c.frame.has_value());
    // An entry that is not a number is neither accepted nor rejected, so Rejected() is more than
    // the opposite of Accepted().
    EXPECT_EQ(check.Rejected(), !check.Accepted() && c.verdict != ThresholdVerdict::NotANumber);
    if (c.frame) {
        BoardProtocol board;
        const TRequestFrame* frame = c.which == Threshold::TH ? board.WriteTHRequest(check.Value)
                                                              : board.WriteTLRequest(check.Value);
        // An ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(*frame, *c.frame);
    }
}

constexpr Threshold TH = Threshold::TH;
constexpr Threshold TL = Threshold::TL;
using F = TRequestFrame;
using V = ThresholdVerdict;

// Frames hold the command, a sign byte and the low byte in half degrees: "22,5" is 45, so 00 2D;
// "-55" is -110, and 256 - 110 = 146 gives 01 92. Rows that break two rules fix the order of the
// checks: 130,25 is reported for its range before its step, and 5,25 for its step before its place
// below TL. 1e300 is a number out of range, while 1e400 does not fit a double and is no number.
// 1e-300 must not be rounded to an acceptable zero.
INSTANTIATE_TEST_SUITE_P(
    Entries, ThresholdCheckTest,
    testing::Values(
        CheckCase{"TopOfRange", TH, "125", 10.0, FrenchSettings, V::Accepted, F{0x01, 0x00, 0xFA}},
        CheckCase{"BottomOfRangeTL", TL, "-55", 15.0, FrenchSettings, V::Accepted,
                  F{0x02, 0x01, 0x92}},
        CheckCase{"HalfDegree", TH, "22,5", 10.0, FrenchSettings, V::Accepted, F{0x01, 0x00, 0x2D}},
        CheckCase{"Blanks", TH, "  22,5 ", 10.0, FrenchSettings, V::Accepted, F{0x01, 0x00, 0x2D}},
        CheckCase{"Exponent", TH, "1,25E1", 10.0, FrenchSettings, V::Accepted, F{0x01, 0x00, 0x19}},
        CheckCase{"MinusZeroTL", TL, "-0", 15.0, FrenchSettings, V::Accepted, F{0x02, 0x00, 0x00}},
        CheckCase{"InitialTH", TL, "12", 15.0, FrenchSettings, V::Accepted, F{0x02, 0x00, 0x18}},
        CheckCase{"PointInUs", TH, "20.5", 10.0, AmericanSettings, V::Accepted,
                  F{0x01, 0x00, 0x29}},
        CheckCase{"AboveRange", TH, "125,5", 10.0, FrenchSettings, V::OutOfRange, {}},
        CheckCase{"BelowRange", TH, "-55,5", 10.0, FrenchSettings, V::OutOfRange, {}},
        CheckCase{"RangeBeforeStep", TH, "130,25", 10.0, FrenchSettings, V::OutOfRange, {}},
        CheckCase{"Huge", TH, "1e300", 10.0, FrenchSettings, V::OutOfRange, {}},
        CheckCase{"HugeNegativeTL", TL, "-1e300", 15.0, FrenchSettings, V::OutOfRange, {}},
        CheckCase{"QuarterDegree", TH, "20,25", 10.0, FrenchSettings, V::NotHalfStep, {}},
        CheckCase{"TinyTL", TL, "1e-300", 15.0, FrenchSettings, V::NotHalfStep, {}},
        CheckCase{"StepBeforeOrder", TH, "5,25", 10.0, FrenchSettings, V::NotHalfStep, {}},
        CheckCase{"EqualToTL", TH, "10", 10.0, FrenchSettings, V::OutOfOrder, {}},
        CheckCase{"BelowTL", TH, "-20", 10.0, FrenchSettings, V::OutOfOrder, {}},
        CheckCase{"EqualToTH", TL, "15", 15.0, FrenchSettings, V::OutOfOrder, {}},
        CheckCase{"AboveTH", TL, "125", 15.0, FrenchSettings, V::OutOfOrder, {}},
        CheckCase{"Empty", TH, "", 10.0, FrenchSettings, V::NotANumber, {}},
        CheckCase{"Letters", TH, "vingt", 10.0, FrenchSettings, V::NotANumber, {}},
        CheckCase{"PointUnderFrench", TH, "20.5", 10.0, FrenchSettings, V::NotANumber, {}},
        CheckCase{"BeyondAReal", TH, "1e400", 10.0, FrenchSettings, V::NotANumber, {}},
        CheckCase{"EmptyTL", TL, "", 15.0, FrenchSettings, V::NotANumber, {}},
        CheckCase{"CommaUnderUsTL", TL, "12,5", 15.0, AmericanSettings, V::NotANumber, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The out-of-order text is the same for both thresholds, as is the one for an invalid number. An
// accepted value gives an empty text. The line breaks inside the texts are compared too.
TEST(ThresholdMessageTest, TextsAreTheProgramsOwn) {
    const struct {
        Threshold which;
        ThresholdVerdict verdict;
        const char* text;
    } cases[] = {
        {TH, V::OutOfRange, "La température TH doit être comprise\nentre -55 et +125 °C"},
        {TH, V::NotHalfStep, "La température TH doit être un multiple\nde 0,5 °C"},
        {TH, V::OutOfOrder, "La température TL doit être\ninférieure à la température TH"},
        {TH, V::NotANumber, "Valeur non valide !"},
        {TL, V::OutOfRange, "La température TL doit être comprise\nentre -55 et +125 °C"},
        {TL, V::NotHalfStep, "La température TL doit être un multiple\nde 0,5 °C"},
        {TL, V::OutOfOrder, "La température TL doit être\ninférieure à la température TH"},
        {TL, V::NotANumber, "Valeur non valide !"},
        {TH, V::Accepted, ""},
        {TL, V::Accepted, ""},
    };
    for (const auto& c : cases) {
        const ThresholdMessage message = ThresholdMessageFor(c.which, c.verdict);
        EXPECT_EQ(message.Text.toStdString(), c.text)
            << static_cast<int>(c.which) << " " << static_cast<int>(c.verdict);
    }
}

} // namespace
