#pragma once

#include <array>
#include <cstdint>

// The DS1620's 9-bit code unpacked one integer per bit: entries 0..7 the low byte (entry 0 the
// least significant), entry 8 the sign (any non-zero value means negative).
using TTempBits = std::array<std::int32_t, 9>;

double BitsToTemperature(const TTempBits& bits);
// Overwrites all nine entries; twice the temperature is truncated toward zero.
void TemperatureToBits(double t, TTempBits& bits);
// A reply's sign byte and low byte into the bits.
void UnpackReply(std::uint8_t signByte, std::uint8_t lowByte, TTempBits& bits);
// The two data bytes of a write request: sign byte, then low byte.
std::array<std::uint8_t, 2> PackBits(const TTempBits& bits);
