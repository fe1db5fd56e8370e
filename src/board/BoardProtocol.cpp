#include "BoardProtocol.h"

namespace {

const TRequestFrame& Fill(TRequestFrame& frame, std::uint8_t command, std::uint8_t data1,
                          std::uint8_t data2) {
    frame = {command, data1, data2};
    return frame;
}

} // namespace

const TRequestFrame& BoardProtocol::ReadTemperatureRequest() {
    WaitTemperature = 1;
    return Fill(RequestFrame, 0xAA, 0x00, 0x00);
}

const TRequestFrame& BoardProtocol::ReadTHRequest() {
    WaitReadTH = 1;
    return Fill(RequestFrame, 0xA1, 0x00, 0x00);
}

const TRequestFrame& BoardProtocol::ReadTLRequest() {
    WaitReadTL = 1;
    return Fill(RequestFrame, 0xA2, 0x00, 0x00);
}

const TRequestFrame& BoardProtocol::WriteTHRequest(double th) {
    TemperatureToBits(th, TempBits);
    const auto data = PackBits(TempBits);
    WaitWriteTH = 1;
    return Fill(RequestFrame, 0x01, data[0], data[1]);
}

const TRequestFrame& BoardProtocol::WriteTLRequest(double tl) {
    TemperatureToBits(tl, TempBits);
    const auto data = PackBits(TempBits);
    WaitWriteTL = 1;
    return Fill(RequestFrame, 0x02, data[0], data[1]);
}

bool BoardProtocol::Awaiting() const {
    return WaitTemperature == 1 || WaitReadTH == 1 || WaitReadTL == 1 || WaitWriteTH == 1 ||
           WaitWriteTL == 1;
}

std::optional<ReplyEffects> BoardProtocol::Interpret(std::span<const std::uint8_t> received) {
    // A reply may arrive split over two notifications: keep a lone byte for the next one.
    // Only while a reply is awaited, and only briefly: a stray byte (line noise, half of a
    // late reply) paired with the next reply would make a false reading.
    const TimePoint now = Now();
    if (held && now - heldSince > HoldLimit)
        held.reset();
    std::uint8_t pair[2];
    std::size_t count = 0;
    if (held)
        pair[count++] = *held;
    for (std::size_t i = 0; i < received.size() && count < 2; ++i)
        pair[count++] = received[i];
    if (count < 2) {
        if (count == 1 && !held && Awaiting()) {
            held = pair[0];
            heldSince = now;
        }
        return std::nullopt;
    }
    held.reset();
    const std::uint8_t b0 = pair[0];
    const std::uint8_t b1 = pair[1];

    ReplyEffects effects;
    const auto decode = [&] {
        UnpackReply(b0, b1, TempBits);
        return BitsToTemperature(TempBits);
    };
    if (WaitReadTH == 1) {
        ThresholdTH = decode();
        effects.TH = ThresholdTH;
    }
    if (WaitReadTL == 1) {
        ThresholdTL = decode();
        effects.TL = ThresholdTL;
    }
    if (WaitTemperature == 1) {
        LastTemperature = decode();
        SampleCount += 1;
        SampleSum += LastTemperature;
        ReceptionMark =
            ReceptionMark == QStringLiteral(" ") ? QStringLiteral("*") : QStringLiteral(" ");
        effects.Temperature = true;
    }
    const bool acknowledged = b0 == 0 && b1 == 0;
    effects.WriteTHFailed = WaitWriteTH == 1 && !acknowledged;
    effects.WriteTLFailed = WaitWriteTL == 1 && !acknowledged;
    return effects;
}

void BoardProtocol::ClearFlags() {
    WaitTemperature = 0;
    WaitReadTH = 0;
    WaitReadTL = 0;
    WaitWriteTH = 0;
    WaitWriteTL = 0;
}

void BoardProtocol::DropHeldByte() {
    held.reset();
}
