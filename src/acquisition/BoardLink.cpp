#include "BoardLink.h"

#include "EComPort.h"
#include "HandlerGuard.h"
#include "TComPort.h"

#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <vector>

namespace {

constexpr std::chrono::milliseconds defaultRetryInterval{2000};

// A failure after which nothing more will come from this opening: the device went away or hung
// up. A write held back by XOFF, or a bad byte, leaves the line usable.
bool lineIsGone(const EComPort& error, const TComPort& port) {
    switch (error.ErrorCode()) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case EBADF:
    case EPIPE:
    case ENOENT:
        return true;
    default:
        return port.LineGone();
    }
}

} // namespace

BoardLink::BoardLink(TComPort& port, QObject* parent)
    : QObject(parent), port(port), replyTimer(new QTimer(this)), retryTimer(new QTimer(this)) {
    // Ends the wait for a reply: the end of its burst, or the time limit.
    replyTimer->setSingleShot(true);
    replyTimer->setTimerType(Qt::PreciseTimer);
    retryTimer->setInterval(defaultRetryInterval);
    // Acquisition never waits for a box that a follower opens.
    connect(replyTimer, &QTimer::timeout, this,
            [this] { RunGuardedWithoutBlocking([this] { answer(Board.Interpret({})); }); });
    connect(retryTimer, &QTimer::timeout, this,
            [this] { RunGuardedWithoutBlocking([this] { retry(); }); });
}

BoardLink::~BoardLink() = default;

void BoardLink::reset() {
    // Half a reply, or a request waiting its turn, belongs to the line as it was.
    Board.ClearFlags();
    Board.DropHeldByte();
    armReplyTimer();
}

void BoardLink::Open() {
    retryTimer->stop();
    port.Open();
    reset();
}

void BoardLink::Close() {
    retryTimer->stop();
    if (port.Connected())
        port.Close();
    reset();
}

void BoardLink::KeepTrying() {
    if (!retryTimer->isActive())
        retryTimer->start();
}

bool BoardLink::Connected() const {
    return port.Connected();
}

bool BoardLink::Retrying() const {
    return retryTimer->isActive();
}

void BoardLink::SetRetryInterval(std::chrono::milliseconds interval) {
    retryTimer->setInterval(interval);
}

void BoardLink::send(const TRequestFrame* frame) {
    if (frame) {
        try {
            port.Write(frame->data(), static_cast<int>(frame->size()));
        } catch (const EComPort& error) {
            // Nothing is awaited from a frame that did not go out, and the requests behind it
            // would only meet the same failure.
            reset();
            if (!lineIsGone(error, port))
                throw;
            lose(error);
            return;
        }
    }
    armReplyTimer();
}

bool BoardLink::Poll() {
    if (!port.Connected())
        return false;
    // Skipped while another request waits for its reply.
    const TRequestFrame* frame = Board.ReadTemperatureRequest();
    send(frame);
    return frame != nullptr && port.Connected();
}

void BoardLink::RequestTH() {
    send(Board.ReadTHRequest());
}

void BoardLink::RequestTL() {
    send(Board.ReadTLRequest());
}

void BoardLink::WriteTH(double th) {
    send(Board.WriteTHRequest(th));
}

void BoardLink::WriteTL(double tl) {
    send(Board.WriteTLRequest(tl));
}

void BoardLink::Receive(int count) {
    if (!port.Connected())
        return;
    std::optional<ReplyEffects> effects;
    try {
        // A reply is two bytes: no allocation for the usual notification.
        std::array<std::uint8_t, 16> small;
        std::vector<std::uint8_t> large;
        std::uint8_t* buffer = small.data();
        if (count > static_cast<int>(small.size())) {
            large.resize(static_cast<std::size_t>(count));
            buffer = large.data();
        }
        const int received = port.Read(buffer, count);
        effects = Board.Interpret(std::span(buffer, static_cast<std::size_t>(received)));
    } catch (const EComPort& error) {
        if (lineIsGone(error, port)) {
            reset();
            lose(error);
            return;
        }
        armReplyTimer();
        if (ReceiveFailed)
            ReceiveFailed(error);
        return;
    }
    answer(effects);
}

void BoardLink::answer(const std::optional<ReplyEffects>& effects) {
    if (effects) {
        if (Answered)
            Answered(*effects);
        Board.ClearFlags();
        // A threshold request that waited for the line goes out now.
        if (port.Connected())
            send(Board.NextRequest());
    }
    armReplyTimer();
}

void BoardLink::armReplyTimer() {
    const std::optional<BoardProtocol::TimePoint> due = Board.Due();
    if (!due) {
        replyTimer->stop();
        return;
    }
    if (replyTimer->isActive() && due == replyTimerDue)
        return;
    replyTimerDue = due;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Board.Now());
    replyTimer->start(std::max(wait, std::chrono::milliseconds(0)));
}

void BoardLink::lose(const EComPort& error) {
    // Not closed from inside its own notification by a purge that would fail on a gone device.
    port.Abandon();
    if (retryTimer->isActive())
        return;
    retryTimer->start();
    if (LineLost)
        LineLost(error);
}

void BoardLink::retry() {
    try {
        port.Open();
    } catch (const EComPort&) {
        // Still away; tried again at the next retry.
        return;
    }
    retryTimer->stop();
    reset();
    if (LineBack)
        LineBack();
}

TickEnd BoardLink::EndTick(const Clock& clock) {
    TickEnd end{ReadMoment(clock), std::nullopt};
    if (Board.SampleCount > 0)
        end.Mean = Board.SampleSum / Board.SampleCount;
    Board.SampleSum = 0.0;
    Board.SampleCount = 0;
    return end;
}
