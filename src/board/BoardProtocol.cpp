#include "BoardProtocol.h"

namespace {

TRequestFrame frameOf(std::uint8_t command, std::uint8_t data1, std::uint8_t data2) {
    return {command, data1, data2};
}

} // namespace

const TRequestFrame* BoardProtocol::send(const TRequestFrame& frame,
                                         std::int32_t BoardProtocol::*flag) {
    this->*flag = 1;
    RequestFrame = frame;
    sentAt = Now();
    replyBytes = 0;
    return &RequestFrame;
}

const TRequestFrame* BoardProtocol::sendOrQueue(const TRequestFrame& frame,
                                                std::int32_t BoardProtocol::*flag) {
    // Sent now, its flag would make the awaited reply answer it too.
    if (Busy()) {
        queue.push_back({frame, flag});
        return nullptr;
    }
    return send(frame, flag);
}

const TRequestFrame* BoardProtocol::ReadTemperatureRequest() {
    // The next tick polls again: a reading a second late is worth nothing.
    if (Busy())
        return nullptr;
    return send(frameOf(0xAA, 0x00, 0x00), &BoardProtocol::WaitTemperature);
}

const TRequestFrame* BoardProtocol::ReadTHRequest() {
    return sendOrQueue(frameOf(0xA1, 0x00, 0x00), &BoardProtocol::WaitReadTH);
}

const TRequestFrame* BoardProtocol::ReadTLRequest() {
    return sendOrQueue(frameOf(0xA2, 0x00, 0x00), &BoardProtocol::WaitReadTL);
}

const TRequestFrame* BoardProtocol::WriteTHRequest(double th) {
    TemperatureToBits(th, TempBits);
    const auto data = PackBits(TempBits);
    return sendOrQueue(frameOf(0x01, data[0], data[1]), &BoardProtocol::WaitWriteTH);
}

const TRequestFrame* BoardProtocol::WriteTLRequest(double tl) {
    TemperatureToBits(tl, TempBits);
    const auto data = PackBits(TempBits);
    return sendOrQueue(frameOf(0x02, data[0], data[1]), &BoardProtocol::WaitWriteTL);
}

const TRequestFrame* BoardProtocol::NextRequest() {
    if (Awaiting() || queue.empty())
        return nullptr;
    const Queued next = queue.front();
    queue.pop_front();
    return send(next.Frame, next.Flag);
}

bool BoardProtocol::Awaiting() const {
    return WaitTemperature == 1 || WaitReadTH == 1 || WaitReadTL == 1 || WaitWriteTH == 1 ||
           WaitWriteTL == 1;
}

bool BoardProtocol::overdue(TimePoint now) const {
    // Flags set without a request (by hand) wait without a limit.
    return Awaiting() && sentAt && now - *sentAt >= ReplyLimit;
}

std::optional<BoardProtocol::TimePoint> BoardProtocol::Due() const {
    if (replyBytes == 2)
        return *lastByteAt + BurstGap;
    if (Awaiting() && sentAt)
        return *sentAt + ReplyLimit;
    return std::nullopt;
}

ReplyEffects BoardProtocol::endWait(ReplyEnd end) {
    replyBytes = 0;
    ReplyEffects effects;
    effects.End = end;
    return effects;
}

std::optional<ReplyEffects> BoardProtocol::Interpret(std::span<const std::uint8_t> received) {
    const TimePoint now = Now();
    if (received.empty()) {
        if (replyBytes == 2 && now - *lastByteAt >= BurstGap)
            return interpretPair();
        if (replyBytes < 2 && overdue(now))
            return endWait(ReplyEnd::GivenUp);
        return std::nullopt;
    }

    const bool burstGoesOn = lastByteAt && now - *lastByteAt < BurstGap;
    lastByteAt = now;
    if (replyBytes < 2 && overdue(now)) // these bytes come too late: dropped with the request
        return endWait(ReplyEnd::GivenUp);
    if (!Awaiting()) {
        replyBytes = 0;
        return std::nullopt;
    }
    // A reply may arrive split over two notifications, but a byte held longer than HoldLimit
    // was line noise, not half of it.
    if (replyBytes == 1 && now - replyStartedAt > HoldLimit)
        replyBytes = 0;
    if (replyBytes == 0) {
        replyStartedAt = now;
        // Noise that was still coming when the reply began may be part of it.
        if (burstGoesOn)
            return endWait(ReplyEnd::Voided);
    }
    for (const std::uint8_t byte : received) {
        if (replyBytes == 2) {
            replyBytes = 3;
            break;
        }
        reply[static_cast<std::size_t>(replyBytes++)] = byte;
    }
    if (replyBytes > 2)
        return endWait(ReplyEnd::Voided);
    // Two bytes: read once the burst is over, so that a third one can still void them.
    return std::nullopt;
}

ReplyEffects BoardProtocol::interpretPair() {
    const std::uint8_t b0 = reply[0];
    const std::uint8_t b1 = reply[1];
    ReplyEffects effects = endWait(ReplyEnd::Interpreted);
    const auto decode = [&] {
        UnpackReply(b0, b1, TempBits);
        return BitsToTemperature(TempBits);
    };
    // Thresholds are shown as the chip gives them, whatever they are.
    if (WaitReadTH == 1) {
        ThresholdTH = decode();
        effects.TH = ThresholdTH;
    }
    if (WaitReadTL == 1) {
        ThresholdTL = decode();
        effects.TL = ThresholdTL;
    }
    if (WaitTemperature == 1) {
        const double t = decode();
        if (t >= SensorMin && t <= SensorMax) {
            LastTemperature = t;
            SampleCount += 1;
            SampleSum += LastTemperature;
            ReceptionMark =
                ReceptionMark == QStringLiteral(" ") ? QStringLiteral("*") : QStringLiteral(" ");
            effects.Temperature = true;
        }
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
    sentAt.reset();
    replyBytes = 0;
}

void BoardProtocol::DropHeldByte() {
    replyBytes = 0;
    lastByteAt.reset();
    queue.clear();
}
