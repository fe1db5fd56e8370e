#pragma once

#include "TemperatureCodec.h"

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>

using TRequestFrame = std::array<std::uint8_t, 3>;

// How the wait for a reply ended.
enum class ReplyEnd {
    Interpreted, // two bytes came alone and were read under the flags
    Voided,      // more bytes came than a reply holds: none of them is trusted
    GivenUp,     // no reply came in time
};

// What one answered request asks the window to do, in this order: fill the threshold edit
// boxes, then report failed write acknowledgements, then clear the flags.
struct ReplyEffects {
    ReplyEnd End = ReplyEnd::Interpreted;
    std::optional<double> TH;   // EditTH gets this value; ThresholdTH is already set
    std::optional<double> TL;   // EditTL likewise
    bool Temperature = false;   // a reading went into LastTemperature and the accumulators
    bool WriteTHFailed = false; // "Erreur 04"
    bool WriteTLFailed = false; // "Erreur 05"
};

// The request/reply conversation with the board. Replies carry nothing that says which
// request they answer, so only one request is on the line at a time and its reply is matched
// through the pending flags.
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

    // What the DS1620 can measure: any other reading is noise.
    static constexpr double SensorMin = -55.0;
    static constexpr double SensorMax = 125.0;

    // A DS1620 conversion takes up to a second: a reply later than this is not coming.
    static constexpr std::chrono::milliseconds ReplyLimit{1500};
    // The two bytes of a reply follow each other within about a millisecond at 9600 baud; a
    // lone byte whose partner has not come after this long was no half of a reply.
    static constexpr std::chrono::milliseconds HoldLimit{100};
    // Bytes closer together than this belong to one burst; a reply is a burst of two.
    static constexpr std::chrono::milliseconds BurstGap{5};

    using TimePoint = std::chrono::steady_clock::time_point;
    // The clock that dates requests and bytes; tests replace it.
    std::function<TimePoint()> Now = &std::chrono::steady_clock::now;

    // Each returns the frame to write now (RequestFrame, its flag set), or nullptr while
    // another request is on the line: the poll is then skipped, and a threshold request waits
    // its turn (NextRequest gives it once the line is free).
    const TRequestFrame* ReadTemperatureRequest();
    const TRequestFrame* ReadTHRequest();
    const TRequestFrame* ReadTLRequest();
    // Encodes the value into TempBits and packs it after the command byte.
    const TRequestFrame* WriteTHRequest(double th);
    const TRequestFrame* WriteTLRequest(double tl);
    // The first request that waits its turn, once nothing is awaited; nullptr otherwise.
    const TRequestFrame* NextRequest();

    // A reply is awaited.
    bool Awaiting() const;
    // A reply is awaited or a request waits its turn.
    bool Busy() const { return Awaiting() || !queue.empty(); }
    std::size_t QueuedRequests() const { return queue.size(); }

    // Takes the bytes of one receive notification; call it with nothing when Due() has come.
    // Returns the effects once the awaited request is answered: its two bytes came as a burst
    // of their own and the burst is over (interpreted under every flag that is set), its burst
    // held more bytes than a reply (voided), or ReplyLimit passed (given up). Bytes that
    // arrive while nothing is awaited are dropped. Does not clear the flags: the caller does,
    // after reporting.
    std::optional<ReplyEffects> Interpret(std::span<const std::uint8_t> received);
    // When Interpret must be called even if no byte arrives; nullopt: not before the next byte.
    std::optional<TimePoint> Due() const;
    // Ends the wait: also after a request whose frame could not be written.
    void ClearFlags();
    // Forgets an incomplete reply and the requests that wait their turn (the port was closed).
    void DropHeldByte();
    bool HoldsByte() const { return replyBytes > 0; }

private:
    struct Queued {
        TRequestFrame Frame;
        std::int32_t BoardProtocol::*Flag;
    };

    const TRequestFrame* send(const TRequestFrame& frame, std::int32_t BoardProtocol::*flag);
    const TRequestFrame* sendOrQueue(const TRequestFrame& frame, std::int32_t BoardProtocol::*flag);
    ReplyEffects interpretPair();
    ReplyEffects endWait(ReplyEnd end);
    bool overdue(TimePoint now) const;

    std::deque<Queued> queue;
    std::optional<TimePoint> sentAt;
    // The awaited reply so far: its first two bytes, and how many came (3 means too many).
    std::array<std::uint8_t, 2> reply{};
    int replyBytes = 0;
    TimePoint replyStartedAt{};
    // The last byte that arrived, awaited or not: a reply's burst must start after a pause.
    std::optional<TimePoint> lastByteAt;
};
