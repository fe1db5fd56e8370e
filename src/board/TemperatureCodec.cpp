#include "TemperatureCodec.h"

#include <algorithm>
#include <cmath>
#include <limits>

double BitsToTemperature(const TTempBits& bits) {
    if (bits[8] == 0) {
        int v = 0;
        for (int i = 0; i < 8; ++i)
            v += bits[i] << i;
        return v * 0.5;
    }
    // Two's complement: the magnitude is the complement of the low byte, plus one.
    int c = 0;
    for (int i = 0; i < 8; ++i)
        c += (1 - bits[i]) << i;
    return -(c + 1) * 0.5;
}

void TemperatureToBits(double t, TTempBits& bits) {
    // Callers pass -55..+125 only; the clamp just keeps the conversion defined for anything else.
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    const double twice = std::isnan(t) ? 0.0 : std::clamp(t * 2.0, lowest, highest);
    const auto k = static_cast<std::int32_t>(twice); // truncation toward zero, as on the board
    std::int32_t m = k;
    bits[8] = 0;
    if (k < 0) {
        bits[8] = 1;
        m = static_cast<std::int32_t>(256 + static_cast<std::int64_t>(k));
    }
    for (int i = 0; i < 8; ++i) {
        bits[i] = m & 1;
        m >>= 1;
    }
}

void UnpackReply(std::uint8_t signByte, std::uint8_t lowByte, TTempBits& bits) {
    bits[8] = signByte;
    for (int i = 0; i < 8; ++i)
        bits[i] = (lowByte >> i) & 1;
}

std::array<std::uint8_t, 2> PackBits(const TTempBits& bits) {
    std::uint32_t low = 0;
    for (int i = 0; i < 8; ++i)
        low += static_cast<std::uint32_t>(bits[i]) << i;
    return {static_cast<std::uint8_t>(bits[8]), static_cast<std::uint8_t>(low & 0xFF)};
}
