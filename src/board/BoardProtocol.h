#pragma once

#include "TemperatureCodec.h"

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

using TRequestFrame = std::array<std::uint8_t, 3>;

// What one interpreted reply asks the window to do, in this order: fill the threshold edit
// boxes, then report failed write acknowledgements, then clear the flags.
struct ReplyEffects {
    std::optional<double> TH;   // EditTH gets this value; ThresholdTH is already set
    std::optional<double> TL;   // EditTL likewise
    bool Temperature = false;   // a reading went into LastTemperature and the accumulators
    bool WriteTHFailed = false; // "Erreur 04"
    bool WriteTLFailed = false; // "Erreur 05"
};

// The request/reply conversation with the board. Replies carry nothing that says which
// request they answer: they are matched through the pending flags.
class BoardProtocol {
public:
    TRequestFrame RequestFrame{0, 0, 0};
    std::int32_t WaitTemperature = 0;
    std::int32_t WaitReadTH = 0;
    std::int32_t WaitReadTL = 0;
    std::int32_t WaitWriteTH = 0;
    std::int32_t WaitWriteTL = 0;

    TTempBits TempBits{};
    double LastTemperature = 20.0;
    double SampleSum = 0.0;
    std::int32_t SampleCount = 0;
    QString ReceptionMark = QStringLiteral(" ");
    double ThresholdTH = 15.0;
    double ThresholdTL = 10.0;

    // Each fills RequestFrame, sets its flag and returns the frame to write.
    const TRequestFrame& ReadTemperatureRequest();
    const TRequestFrame& ReadTHRequest();
    const TRequestFrame& ReadTLRequest();
    // Encodes the value into TempBits and packs it after the command byte.
    const TRequestFrame& WriteTHRequest(double th);
    const TRequestFrame& WriteTLRequest(double tl);

    // The two bytes of a reply follow each other within about a millisecond at 9600 baud; a
    // lone byte whose partner has not come after this long was no half of a reply.
    static constexpr std::chrono::milliseconds HoldLimit{100};
    using TimePoint = std::chrono::steady_clock::time_point;
    // The clock that dates a held byte; tests replace it.
    std::function<TimePoint()> Now = &std::chrono::steady_clock::now;

    // Interprets the first two bytes (a byte held back from the previous call comes first)
    // under the flags that are set. A lone byte is held, while a reply is awaited, for at
    // most HoldLimit; nothing happens then: nullopt. A lone byte that no flag awaits is
    // dropped. Does not clear the flags: the caller does, after reporting.
    std::optional<ReplyEffects> Interpret(std::span<const std::uint8_t> received);
    void ClearFlags();
    // Forgets a byte held back from an incomplete reply (the port was closed or reopened).
    void DropHeldByte();
    bool HoldsByte() const { return held.has_value(); }

private:
    bool Awaiting() const;

    std::optional<std::uint8_t> held;
    TimePoint heldSince{};
};
