// Requests and reply dispatch under any flags, requests and byte streams cut anywhere, with time
// passing between the pieces. A small model of the line says what each step must do: one
// request on the line at a time, a reply is two bytes of their own burst, a wait ends after
// ReplyLimit, and a reading is something the DS1620 can measure.
#include "BoardProtocol.h"
#include "FuzzCheck.h"

#include <chrono>
#include <cmath>
#include <deque>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TimePoint = BoardProtocol::TimePoint;

// The 9-bit code read back from a reply: the sign byte (any non-zero value is negative), then
// the low byte of two's complement half degrees.
double decoded(std::uint8_t signByte, std::uint8_t lowByte) {
    // With a non-zero sign byte the low byte counts down from zero: 0xFF gives (255 - 256) * 0.5 =
    // -0.5 and 0x00 gives -128. With a zero sign byte 0xFF gives 127.5.
    return signByte != 0 ? (lowByte - 256) * 0.5 : lowByte * 0.5;
}

bool isNineBitValue(double t) {
    return t >= -128.0 && t <= 127.5 && std::floor(t * 2) == t * 2;
}

// A copy of the board's five wait flags, taken before a call so that the state after it can be
// compared.
struct Flags {
    std::int32_t Temperature, ReadTH, ReadTL, WriteTH, WriteTL;
    explicit Flags(const BoardProtocol& b)
        : Temperature(b.WaitTemperature), ReadTH(b.WaitReadTH), ReadTL(b.WaitReadTL),
          WriteTH(b.WaitWriteTH), WriteTL(b.WaitWriteTL) {}
    // Only the value 1 counts as waiting. The 2 that setFlags sometimes stores does not, yet
    // operator== still tells it from 0.
    bool Any() const {
        return Temperature == 1 || ReadTH == 1 || ReadTL == 1 || WriteTH == 1 || WriteTL == 1;
    }
    bool operator==(const Flags&) const = default;
};

// What the line looks like from the protocol's side.
struct Model {
    // Requests made while the line was taken, oldest first. For a write only the code byte is
    // meaningful, as the data bytes stay 0.
    std::deque<TRequestFrame> Queue;
    // Empty when no request has gone out since the last reply ended; a flag raised by setFlags
    // alone therefore never becomes overdue.
    std::optional<TimePoint> SentAt;
    std::vector<std::uint8_t> Reply; // the awaited reply's bytes so far
    TimePoint ReplyStartedAt{};
    // Outlives the reply it belongs to, so that bytes trailing after a finished or voided reply
    // are still recognised as the same burst.
    std::optional<TimePoint> LastByteAt;
};

void setFlags(BoardProtocol& board, std::uint8_t bits) {
    // Mostly 0 or 1, as the program sets them; now and then another value.
    const auto flag = [bits](int i) { return (bits >> i) & 1; };
    board.WaitTemperature = flag(0);
    board.WaitReadTH = flag(1);
    board.WaitReadTL = flag(2);
    board.WaitWriteTH = flag(3);
    board.WaitWriteTL = flag(4);
    // Overrides bit 0, giving a flag that is neither clear nor waiting.
    if (bits & 0x80)
        board.WaitTemperature = 2;
}

void request(BoardProtocol& board, Model& model, TimePoint now, FuzzedDataProvider& in) {
    // A queued request keeps the line busy even when setFlags has cleared every flag, so a newer
    // request cannot overtake it.
    const bool busy = Flags(board).Any() || !model.Queue.empty();
    FUZZ_CHECK(board.Busy() == busy);
    const Flags before(board);
    const TRequestFrame frameBefore = board.RequestFrame;
    const TRequestFrame* sent = nullptr;
    TRequestFrame expected{};
    std::int32_t* flag = nullptr;
    bool poll = false;
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
        sent = board.ReadTemperatureRequest();
        expected = {0xAA, 0, 0};
        flag = &board.WaitTemperature;
        poll = true;
        break;
    case 1:
        sent = board.ReadTHRequest();
        expected = {0xA1, 0, 0};
        flag = &board.WaitReadTH;
        break;
    case 2:
        sent = board.ReadTLRequest();
        expected = {0xA2, 0, 0};
        flag = &board.WaitReadTL;
        break;
    default: {
        const bool th = in.ConsumeBool();
        // A threshold the window accepts, or any value at all.
        const double t = in.ConsumeBool() ? in.ConsumeIntegralInRange(-110, 250) * 0.5
                                          : in.ConsumeFloatingPoint<double>();
        sent = th ? board.WriteTHRequest(t) : board.WriteTLRequest(t);
        expected = {static_cast<std::uint8_t>(th ? 0x01 : 0x02), 0, 0};
        flag = th ? &board.WaitWriteTH : &board.WaitWriteTL;
        const TRequestFrame& frame = sent ? *sent : board.RequestFrame;
        // The round trip is checked only for half-degree steps from -55 to 125. An arbitrary
        // double may fall outside these, and then only the code byte is checked.
        if (sent && t >= -55.0 && t <= 125.0 && std::floor(t * 2) == t * 2)
            FUZZ_CHECK(decoded(frame[1], frame[2]) == t);
        // A refused write leaves the previous frame in the board, so its data bytes are copied
        // only when this request was really sent.
        if (sent) {
            expected[1] = frame[1];
            expected[2] = frame[2];
        }
    }
    }
    if (busy) {
        // Nothing goes out while the line is taken; a poll is simply skipped.
        FUZZ_CHECK(sent == nullptr);
        FUZZ_CHECK(Flags(board) == before);
        FUZZ_CHECK(board.RequestFrame == frameBefore);
        if (!poll)
            model.Queue.push_back(expected);
        FUZZ_CHECK(board.QueuedRequests() == model.Queue.size());
        return;
    }
    FUZZ_CHECK(sent == &board.RequestFrame);
    FUZZ_CHECK(board.RequestFrame[0] == expected[0]);
    if (expected[0] != 0x01 && expected[0] != 0x02)
        FUZZ_CHECK(board.RequestFrame == expected);
    FUZZ_CHECK(*flag == 1);
    model.SentAt = now;
    // Bytes may still be held from a wait whose flags setFlags has since cleared; they must not
    // count towards the new reply.
    model.Reply.clear();
}

// Needs exactly two bytes in pair. Several flags may be set at once, and then the same pair is
// judged for each of them.
void checkReading(const BoardProtocol& board, const ReplyEffects& effects, const Flags& before,
                  std::int32_t countBefore, const QString& markBefore,
                  const std::vector<std::uint8_t>& pair) {
    const double value = decoded(pair[0], pair[1]);
    FUZZ_CHECK(isNineBitValue(value));
    const bool measurable = value >= -55.0 && value <= 125.0;
    // A pair such as 0x00 0xFF decodes to 127.5, which is above 125, so it must leave the sample
    // count and mark alone. Thresholds below are reported without this range test.
    FUZZ_CHECK(effects.Temperature == (before.Temperature == 1 && measurable));
    if (effects.Temperature) {
        FUZZ_CHECK(board.LastTemperature == value);
        FUZZ_CHECK(board.SampleCount == countBefore + 1);
        FUZZ_CHECK(board.ReceptionMark != markBefore);
    } else {
        FUZZ_CHECK(board.SampleCount == countBefore);
        FUZZ_CHECK(board.ReceptionMark == markBefore);
    }
    FUZZ_CHECK(effects.TH.has_value() == (before.ReadTH == 1));
    if (effects.TH)
        FUZZ_CHECK(*effects.TH == value && board.ThresholdTH == value);
    FUZZ_CHECK(effects.TL.has_value() == (before.ReadTL == 1));
    if (effects.TL)
        FUZZ_CHECK(*effects.TL == value && board.ThresholdTL == value);
    // A write is confirmed by two zero bytes; any other pair counts as a failure.
    const bool acknowledged = pair[0] == 0 && pair[1] == 0;
    FUZZ_CHECK(effects.WriteTHFailed == (before.WriteTH == 1 && !acknowledged));
    FUZZ_CHECK(effects.WriteTLFailed == (before.WriteTL == 1 && !acknowledged));
}

// What the model expects of one call of Interpret.
std::optional<ReplyEnd> expect(Model& model, const Flags& flags,
                               const std::vector<std::uint8_t>& bytes, TimePoint now) {
    // The limit is inclusive: at exactly 1500 ms the wait is over.
    const bool overdue = flags.Any() && model.SentAt && now - *model.SentAt >= 1500ms;
    if (bytes.empty()) {
        // Two bytes are a reply only after 5 ms of silence, since a third byte could still void
        // them. A complete pair is exempt from the time limit, so one finished at 1499 ms is still
        // interpreted at 1504 ms.
        if (model.Reply.size() == 2 && now - *model.LastByteAt >= 5ms)
            return ReplyEnd::Interpreted;
        if (model.Reply.size() < 2 && overdue)
            return ReplyEnd::GivenUp;
        return std::nullopt;
    }
    // Must be worked out before LastByteAt is overwritten, or every piece would seem to continue a
    // burst.
    const bool burstGoesOn = model.LastByteAt && now - *model.LastByteAt < 5ms;
    model.LastByteAt = now;
    if (model.Reply.size() < 2 && overdue)
        return ReplyEnd::GivenUp;
    // Unawaited bytes are dropped, but their time has been noted: a reply starting less than 5 ms
    // later is voided below.
    if (!flags.Any()) {
        model.Reply.clear();
        return std::nullopt;
    }
    // A lone byte older than 100 ms is forgotten, and the new bytes start a fresh reply. At
    // exactly 100 ms it is still paired.
    if (model.Reply.size() == 1 && now - model.ReplyStartedAt > 100ms)
        model.Reply.clear();
    if (model.Reply.empty()) {
        model.ReplyStartedAt = now;
        if (burstGoesOn)
            return ReplyEnd::Voided;
    }
    // One held byte plus a piece of two makes three, which voids the reply; one plus one waits for
    // silence.
    model.Reply.insert(model.Reply.end(), bytes.begin(), bytes.end());
    if (model.Reply.size() > 2)
        return ReplyEnd::Voided;
    return std::nullopt;
}

} // namespace

// Each pass consumes input, so the loop ends. It changes flags, makes a request, moves the clock,
// drops held bytes or delivers a piece, keeping board and model in step.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    BoardProtocol board;
    TimePoint now = TimePoint{} + 1h;
    // The board reads this same variable, so time moves only in the two clock cases and never
    // during a call.
    board.Now = [&now] { return now; };
    Model model;

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0:
            setFlags(board, in.ConsumeIntegral<std::uint8_t>());
            break;
        case 1:
            request(board, model, now, in);
            break;
        case 2:
            now += std::chrono::milliseconds(in.ConsumeIntegralInRange(0, 250));
            break;
        case 3:
            // Fine steps land on either side of the 5 ms silence, which the coarser steps above
            // would seldom do.
            now += std::chrono::microseconds(in.ConsumeIntegralInRange(0, 8000));
            break;
        case 4:
            // This also forgets the queue and the last burst, but the flags and SentAt stay, so a
            // running wait can still become overdue.
            board.DropHeldByte();
            model.Reply.clear();
            model.LastByteAt.reset();
            model.Queue.clear();
            FUZZ_CHECK(!board.HoldsByte());
            FUZZ_CHECK(board.QueuedRequests() == 0);
            break;
        default: {
            // One receive notification (whatever piece of the stream is waiting), or the
            // window's look when Due() has come (no bytes).
            const std::vector<std::uint8_t> bytes =
                in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 5));
            const Flags before(board);
            const std::int32_t countBefore = board.SampleCount;
            const QString markBefore = board.ReceptionMark;
            // Copied now because model.Reply is cleared before checkReading needs the two bytes.
            const std::vector<std::uint8_t> pair = model.Reply;

            // The model is moved on first, from the flags and time that Interpret is about to see.
            const std::optional<ReplyEnd> end = expect(model, before, bytes, now);
            const std::optional<ReplyEffects> effects = board.Interpret(bytes);
            FUZZ_CHECK(Flags(board) == before); // the window clears them, not Interpret
            FUZZ_CHECK(effects.has_value() == end.has_value());
            if (!effects) {
                FUZZ_CHECK(board.SampleCount == countBefore);
                FUZZ_CHECK(board.HoldsByte() == !model.Reply.empty());
                if (model.Reply.size() == 2)
                    FUZZ_CHECK(board.Due() == *model.LastByteAt + 5ms);
                break;
            }
            FUZZ_CHECK(effects->End == *end);
            model.Reply.clear();
            FUZZ_CHECK(!board.HoldsByte());
            if (*end == ReplyEnd::Interpreted) {
                checkReading(board, *effects, before, countBefore, markBefore, pair);
            } else {
                // A voided or abandoned reply may report neither a value nor a failed write.
                FUZZ_CHECK(!effects->Temperature && !effects->TH && !effects->TL);
                FUZZ_CHECK(!effects->WriteTHFailed && !effects->WriteTLFailed);
                FUZZ_CHECK(board.SampleCount == countBefore);
            }
            if (effects->Temperature)
                FUZZ_CHECK(board.LastTemperature >= -55.0 && board.LastTemperature <= 125.0);

            // As the window does once it has reported; then the next request goes out.
            board.ClearFlags();
            model.SentAt.reset();
            FUZZ_CHECK(!Flags(board).Any());
            // A queued request leaves only here, after a reply has ended and the flags are clear,
            // one per ended reply.
            const TRequestFrame* next = board.NextRequest();
            FUZZ_CHECK((next != nullptr) == !model.Queue.empty());
            if (next) {
                const TRequestFrame queued = model.Queue.front();
                model.Queue.pop_front();
                FUZZ_CHECK(next == &board.RequestFrame);
                // Only the code is compared, because the model queued writes without their data
                // bytes.
                FUZZ_CHECK((*next)[0] == queued[0]);
                FUZZ_CHECK(Flags(board).Any());
                model.SentAt = now;
                model.Reply.clear();
            }
        }
        }
    }
    FUZZ_CHECK(board.SampleCount >= 0);
    return 0;
}
