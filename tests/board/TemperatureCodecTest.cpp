/*
 * Checks the conversion between degrees, the array of bit entries and the two bytes on the line.
 * Encoding runs from TemperatureToBits to PackBits, decoding from UnpackReply to
 * BitsToTemperature, and the two paths meet in the same TTempBits. The tables cover exact values
 * in both directions, sign bytes that encoding does not produce, and values between two
 * half-degree steps.
 */
#include "TemperatureCodec.h"
#include "PrintedName.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

using Bytes = std::array<std::uint8_t, 2>;

// Starts from zeroed entries, so the result depends on the two bytes alone and can be compared as
// a whole array.
TTempBits unpacked(std::uint8_t signByte, std::uint8_t lowByte) {
    TTempBits bits{};
    UnpackReply(signByte, lowByte, bits);
    return bits;
}

struct WorkedValue {
    double temperature;
    Bytes bytes;
};

// Read in test names.
void PrintTo(const WorkedValue& c, std::ostream* os) {
    *os << c.temperature << " C";
}

class WorkedValueTest : public testing::TestWithParam<WorkedValue> {};

// Comparing the entries with the unpacked bytes ties the two paths together: the encoder has to
// write the sign entry as 1, just as the reply carries it.
TEST_P(WorkedValueTest, EncodesPacksAndDecodesBack) {
    const WorkedValue& c = GetParam();
    TTempBits bits;
    bits.fill(7); // every entry must be overwritten
    TemperatureToBits(c.temperature, bits);
    EXPECT_EQ(PackBits(bits), c.bytes);
    EXPECT_EQ(bits, unpacked(c.bytes[0], c.bytes[1]));
    EXPECT_EQ(BitsToTemperature(bits), c.temperature);
}

// The value is a count of half degrees, and a negative one has 256 added and the sign byte set:
// -25.0 is -50, then 206 = 0xCE. The ends are 127.5 (255) and -128.0 (-256, whose low byte is 0).
INSTANTIATE_TEST_SUITE_P(
    Table, WorkedValueTest,
    testing::Values(WorkedValue{125.0, {0x00, 0xFA}}, WorkedValue{25.0, {0x00, 0x32}},
                    WorkedValue{15.0, {0x00, 0x1E}}, WorkedValue{10.0, {0x00, 0x14}},
                    WorkedValue{0.5, {0x00, 0x01}}, WorkedValue{0.0, {0x00, 0x00}},
                    WorkedValue{-0.5, {0x01, 0xFF}}, WorkedValue{-25.0, {0x01, 0xCE}},
                    WorkedValue{-55.0, {0x01, 0x92}}, WorkedValue{127.5, {0x00, 0xFF}},
                    WorkedValue{-128.0, {0x01, 0x00}}),
    PrintedName());

struct Reply {
    Bytes bytes;
    double temperature;
};

// Read in test names.
void PrintTo(const Reply& c, std::ostream* os) {
    *os << c.temperature << " C";
}

class DecodeTest : public testing::TestWithParam<Reply> {};

// The size of the sign byte does not matter, only whether it is zero.
TEST_P(DecodeTest, AnyNonZeroSignByteIsNegative) {
    const Reply& c = GetParam();
    const TTempBits bits = unpacked(c.bytes[0], c.bytes[1]);
    EXPECT_EQ(bits[8], c.bytes[0]); // the whole sign byte is kept
    const TTempBits before = bits;
    EXPECT_EQ(BitsToTemperature(bits), c.temperature);
    // Decoded a second time because the bits must survive the first; a decoder that inverted them
    // in place would give another value here.
    EXPECT_EQ(BitsToTemperature(bits), c.temperature);
    EXPECT_EQ(bits, before);
}

// 0x32 under the sign byte 0x80 is 50 - 256 = -206 half degrees, so -103.0.
INSTANTIATE_TEST_SUITE_P(Replies, DecodeTest,
                         testing::Values(Reply{{0xFF, 0xFF}, -0.5}, Reply{{0x80, 0x32}, -103.0},
                                         Reply{{0x02, 0xCE}, -25.0}, Reply{{0x01, 0x00}, -128.0},
                                         Reply{{0x00, 0xFF}, 127.5}),
                         PrintedName());

struct Truncation {
    double given;
    double encodedAs;
};

// Read in test names.
void PrintTo(const Truncation& c, std::ostream* os) {
    *os << c.given << " C";
}

class TruncationTest : public testing::TestWithParam<Truncation> {};

// Compares the entries of both inputs, so the expected value must itself be an exact half degree.
TEST_P(TruncationTest, GoesTowardZero) {
    const Truncation& c = GetParam();
    TTempBits given{};
    TTempBits expected{};
    TemperatureToBits(c.given, given);
    TemperatureToBits(c.encodedAs, expected);
    EXPECT_EQ(given, expected);
}

// The half degrees lose their fraction: -25.3 gives -50.6, then -50, so -25.0, where rounding down
// would give -25.5. -0.3 becomes plain zero and must not keep a sign.
INSTANTIATE_TEST_SUITE_P(Values, TruncationTest,
                         testing::Values(Truncation{25.3, 25.0}, Truncation{-25.3, -25.0},
                                         Truncation{-0.3, 0.0}, Truncation{0.99, 0.5},
                                         Truncation{-0.99, -0.5}),
                         PrintedName());

// Minus zero compares equal to zero, so the sign entry must stay clear. The entries start at 1 to
// reveal any that is not written.
TEST(TemperatureCodecTest, NegativeZeroEncodesAsAllZeros) {
    TTempBits bits;
    bits.fill(1);
    TemperatureToBits(-0.0, bits);
    EXPECT_EQ(bits, TTempBits{});
}

} // namespace
