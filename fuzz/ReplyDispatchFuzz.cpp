// Reply dispatch under any flags, requests and byte streams cut anywhere, with time passing
// between the pieces. A small model of the byte pairing says what each reply must do.
#include "BoardProtocol.h"
#include "FuzzCheck.h"

#include <chrono>
#include <cmath>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The 9-bit code read back from a reply: the sign byte (any non-zero value is negative), then
// the low byte of two's complement half degrees.
double Decoded(std::uint8_t signByte, std::uint8_t lowByte) {
    return signByte != 0 ? (lowByte - 256) * 0.5 : lowByte * 0.5;
}

bool IsNineBitValue(double t) {
    return t >= -128.0 && t <= 127.5 && std::floor(t * 2) == t * 2;
}

struct Flags {
    std::int32_t temperature, readTH, readTL, writeTH, writeTL;
    explicit Flags(const BoardProtocol& b)
        : temperature(b.WaitTemperature), readTH(b.WaitReadTH), readTL(b.WaitReadTL),
          writeTH(b.WaitWriteTH), writeTL(b.WaitWriteTL) {}
    bool Any() const {
        return temperature == 1 || readTH == 1 || readTL == 1 || writeTH == 1 || writeTL == 1;
    }
    bool operator==(const Flags&) const = default;
};

void SetFlags(BoardProtocol& board, std::uint8_t bits) {
    // Mostly 0 or 1, as the program sets them; now and then another value.
    const auto flag = [bits](int i) { return (bits >> i) & 1; };
    board.WaitTemperature = flag(0);
    board.WaitReadTH = flag(1);
    board.WaitReadTL = flag(2);
    board.WaitWriteTH = flag(3);
    board.WaitWriteTL = flag(4);
    if (bits & 0x80)
        board.WaitTemperature = 2;
}

void Request(BoardProtocol& board, FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
        FUZZ_CHECK(board.ReadTemperatureRequest() == (TRequestFrame{0xAA, 0, 0}));
        FUZZ_CHECK(board.WaitTemperature == 1);
        break;
    case 1:
        FUZZ_CHECK(board.ReadTHRequest() == (TRequestFrame{0xA1, 0, 0}));
        FUZZ_CHECK(board.WaitReadTH == 1);
        break;
    case 2:
        FUZZ_CHECK(board.ReadTLRequest() == (TRequestFrame{0xA2, 0, 0}));
        FUZZ_CHECK(board.WaitReadTL == 1);
        break;
    default: {
        const bool th = in.ConsumeBool();
        // A threshold the window accepts, or any value at all.
        const double t = in.ConsumeBool() ? in.ConsumeIntegralInRange(-110, 250) * 0.5
                                          : in.ConsumeFloatingPoint<double>();
        const TRequestFrame frame = th ? board.WriteTHRequest(t) : board.WriteTLRequest(t);
        FUZZ_CHECK(frame[0] == (th ? 0x01 : 0x02));
        FUZZ_CHECK((th ? board.WaitWriteTH : board.WaitWriteTL) == 1);
        if (t >= -55.0 && t <= 125.0 && std::floor(t * 2) == t * 2)
            FUZZ_CHECK(Decoded(frame[1], frame[2]) == t);
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    BoardProtocol board;
    BoardProtocol::TimePoint now{};
    board.Now = [&now] { return now; };

    // The model of the byte held back from an incomplete reply.
    std::optional<std::uint8_t> held;
    BoardProtocol::TimePoint heldSince{};

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0:
            SetFlags(board, in.ConsumeIntegral<std::uint8_t>());
            break;
        case 1:
            Request(board, in);
            break;
        case 2:
            now += std::chrono::milliseconds(in.ConsumeIntegralInRange(0, 250));
            break;
        case 3:
            board.DropHeldByte();
            held.reset();
            FUZZ_CHECK(!board.HoldsByte());
            break;
        default: {
            // One receive notification: whatever piece of the stream is waiting.
            const std::vector<std::uint8_t> bytes =
                in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 6));
            const Flags before(board);
            const std::int32_t countBefore = board.SampleCount;
            const QString markBefore = board.ReceptionMark;

            if (held && now - heldSince > BoardProtocol::HoldLimit)
                held.reset();
            std::vector<std::uint8_t> pair;
            if (held)
                pair.push_back(*held);
            for (std::uint8_t b : bytes)
                if (pair.size() < 2)
                    pair.push_back(b);

            const std::optional<ReplyEffects> effects = board.Interpret(bytes);
            FUZZ_CHECK(Flags(board) == before); // the window clears them, not Interpret

            if (pair.size() < 2) {
                FUZZ_CHECK(!effects);
                if (pair.size() == 1 && !held && before.Any()) {
                    held = pair[0];
                    heldSince = now;
                }
                FUZZ_CHECK(board.HoldsByte() == held.has_value());
                FUZZ_CHECK(board.SampleCount == countBefore);
                break;
            }

            // A complete reply: the first two bytes, the held one first.
            FUZZ_CHECK(effects);
            held.reset();
            FUZZ_CHECK(!board.HoldsByte());
            const double value = Decoded(pair[0], pair[1]);
            FUZZ_CHECK(IsNineBitValue(value));
            FUZZ_CHECK(effects->Temperature == (before.temperature == 1));
            if (effects->Temperature) {
                FUZZ_CHECK(board.LastTemperature == value);
                FUZZ_CHECK(IsNineBitValue(board.LastTemperature));
                FUZZ_CHECK(board.SampleCount == countBefore + 1);
                FUZZ_CHECK(board.ReceptionMark != markBefore);
            } else {
                FUZZ_CHECK(board.SampleCount == countBefore);
                FUZZ_CHECK(board.ReceptionMark == markBefore);
            }
            FUZZ_CHECK(effects->TH.has_value() == (before.readTH == 1));
            if (effects->TH)
                FUZZ_CHECK(*effects->TH == value && board.ThresholdTH == value);
            FUZZ_CHECK(effects->TL.has_value() == (before.readTL == 1));
            if (effects->TL)
                FUZZ_CHECK(*effects->TL == value && board.ThresholdTL == value);
            const bool acknowledged = pair[0] == 0 && pair[1] == 0;
            FUZZ_CHECK(effects->WriteTHFailed == (before.writeTH == 1 && !acknowledged));
            FUZZ_CHECK(effects->WriteTLFailed == (before.writeTL == 1 && !acknowledged));

            // As the window does once it has reported.
            board.ClearFlags();
            FUZZ_CHECK(!Flags(board).Any());
            FUZZ_CHECK(board.WaitTemperature == 0 && board.WaitReadTH == 0 &&
                       board.WaitReadTL == 0 && board.WaitWriteTH == 0 && board.WaitWriteTL == 0);
        }
        }
    }
    FUZZ_CHECK(board.SampleCount >= 0);
    return 0;
}
