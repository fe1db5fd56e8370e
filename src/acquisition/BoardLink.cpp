#include "BoardLink.h"

#include "EComPort.h"
#include "SaidText.h"
#include "SystemError.h"
#include "TComPort.h"

#include <algorithm>
#include <array>
#include <exception>
#include <span>
#include <vector>

BoardLink::BoardLink(TComPort& port, const Clock& clock, AcquisitionTime& time, LinkPlan plan,
                     QObject* parent)
    : QObject(parent), port(port), portAlive(&port), clock(clock), time(time), plan(plan),
      pollSchedule(new Schedule(time, plan.PollInterval, this)),
      tickSchedule(new Schedule(time, plan.TickPeriod, this)) {
    board.Now = [&time] { return time.Now(); };
    // Ends the wait for a reply: the end of its burst, or the time limit.
    replyAlarm = time.MakeAlarm(this, [this] { guarded([this] { answer(board.Interpret({})); }); });
    retryAlarm = time.MakeAlarm(this, [this] { guarded([this] { retry(); }); });
    thresholdAlarm = time.MakeAlarm(this, [this] { guarded([this] { refreshThresholds(); }); });
    port.OnRxChar = [this](QObject*, int count) { guarded([&] { Receive(count); }); };
    connect(pollSchedule, &Schedule::timeout, this, [this] { guarded([this] { PollStep(); }); });
    connect(tickSchedule, &Schedule::timeout, this, [this] { guarded([this] { TickStep(); }); });
    if (plan.PollWhileClosed)
        pollSchedule->start();
}

BoardLink::~BoardLink() {
    // A port that outlives the link must not call back into it; a window's children may also
    // have taken the port first.
    if (portAlive)
        portAlive->OnRxChar = nullptr;
}

template <class Step> void BoardLink::guarded(Step&& step) {
    try {
        step();
    } catch (const std::exception& error) {
        tell([&] { emit FollowerFailed(QString::fromLocal8Bit(error.what())); });
    }
}

template <class Tell> void BoardLink::tell(Tell&& emitting) {
    // A follower's failure is its own: the link's state was settled before it was told.
    try {
        emitting();
    } catch (const std::exception& error) {
        try {
            emit FollowerFailed(QString::fromLocal8Bit(error.what()));
        } catch (...) {
        }
    } catch (...) {
        try {
            emit FollowerFailed(QStringLiteral("?"));
        } catch (...) {
        }
    }
}

void BoardLink::reset() {
    // Half a reply, or a request waiting its turn, belongs to the line as it was.
    board.ClearFlags();
    board.DropHeldByte();
    armReplyTimer();
}

void BoardLink::restart() {
    reset();
    // A new opening: the board has yet to answer it, and its line is not held.
    lineHeld = false;
    readingSinceOpening = false;
    pollsWithoutReading = 0;
    silent = false;
}

void BoardLink::runSchedules() {
    // A poll that already runs keeps its rhythm: the window's clock goes on by the second.
    if (!pollSchedule->isActive())
        pollSchedule->start();
    tickSchedule->start();
}

void BoardLink::stopSchedules() {
    if (!plan.PollWhileClosed)
        pollSchedule->stop();
    tickSchedule->stop();
}

void BoardLink::Open() {
    retrying = false;
    retryAlarm->Cancel();
    port.Open();
    restart();
    followAnswers();
    runSchedules();
    // The first request goes out now rather than a poll later; the thresholds wait their turn.
    PollStep();
    refreshThresholds();
}

void BoardLink::KeepTrying() {
    runSchedules();
    followAnswers();
    if (retrying)
        return;
    retrying = true;
    lostAt = time.Now();
    retryAlarm->SetAt(lostAt + plan.RetryInterval);
}

void BoardLink::Close() {
    retrying = false;
    retryAlarm->Cancel();
    thresholdAlarm->Cancel();
    stopSchedules();
    if (port.Connected())
        port.Close();
    restart();
    followAnswers();
}

void BoardLink::SuspendTicks() {
    tickSchedule->stop();
}

void BoardLink::RestartTicks(std::chrono::nanoseconds period) {
    tickSchedule->setInterval(period);
    tickSchedule->start();
}

bool BoardLink::PortOpen() const {
    return port.Connected();
}

bool BoardLink::Retrying() const {
    return retrying;
}

QString BoardLink::RetrySecondsText() const {
    return DecimalCommaText(std::chrono::duration<double>(plan.RetryInterval).count());
}

bool BoardLink::BoardAnswers() const {
    return port.Connected() && readingSinceOpening && !silent;
}

void BoardLink::followAnswers() {
    const bool answers = BoardAnswers();
    if (answersTold == answers)
        return;
    answersTold = answers;
    tell([&] { emit AnswersChanged(answers); });
}

void BoardLink::send(const TRequestFrame* frame) {
    if (frame) {
        try {
            port.Write(frame->data(), static_cast<int>(frame->size()));
        } catch (const EComPort& error) {
            // Nothing is awaited from a frame that did not go out, and the requests behind it
            // would only meet the same failure.
            reset();
            followAnswers();
            if (!LineIsGone(error.ErrorCode()) && !port.LineGone())
                throw;
            lose(error);
            return;
        }
        if (lineHeld) {
            lineHeld = false;
            tell([&] { emit LineFreed(); });
        }
    }
    armReplyTimer();
}

void BoardLink::sendRequest(const TRequestFrame* frame) {
    try {
        send(frame);
    } catch (const EComPort& error) {
        // A line that takes nothing refuses every request: said once, until one goes out.
        if (!lineHeld) {
            lineHeld = true;
            tell([&] { emit LineHeld(error); });
        }
    }
}

void BoardLink::countPoll() {
    if (++pollsWithoutReading == 1)
        firstMissAt = time.Now();
    if (pollsWithoutReading >= SilentAtPoll && !silent) {
        silent = true;
        tell([&] { emit BoardSilent(); });
        followAnswers();
    }
}

void BoardLink::heard() {
    readingSinceOpening = true;
    pollsWithoutReading = 0;
    if (silent) {
        silent = false;
        const auto silence = time.Now() - firstMissAt;
        tell([&] { emit BoardSpeaks(silence); });
    }
    followAnswers();
}

void BoardLink::PollStep() {
    if (port.Connected()) {
        countPoll();
        // Skipped while another request waits for its reply.
        sendRequest(board.ReadTemperatureRequest());
    }
    tell([&] { emit Polled(); });
}

void BoardLink::TickStep() {
    TickEnd end{ReadMoment(clock), std::nullopt, board.SampleCount};
    if (board.SampleCount > 0)
        end.Mean = board.SampleSum / board.SampleCount;
    board.SampleSum = 0.0;
    board.SampleCount = 0;
    tell([&] { emit TickEnded(end); });
}

void BoardLink::RequestTH() {
    send(board.ReadTHRequest());
}

void BoardLink::RequestTL() {
    send(board.ReadTLRequest());
}

void BoardLink::WriteTH(double th) {
    board.ThresholdTH = th;
    send(board.WriteTHRequest(th));
}

void BoardLink::WriteTL(double tl) {
    board.ThresholdTL = tl;
    send(board.WriteTLRequest(tl));
}

void BoardLink::refreshThresholds() {
    if (!plan.ThresholdRefresh || !port.Connected())
        return;
    thresholdAlarm->SetAt(time.Now() + *plan.ThresholdRefresh);
    sendRequest(board.ReadTHRequest());
    if (port.Connected())
        sendRequest(board.ReadTLRequest());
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
        effects = board.Interpret(std::span(buffer, static_cast<std::size_t>(received)));
    } catch (const EComPort& error) {
        if (LineIsGone(error.ErrorCode()) || port.LineGone()) {
            lose(error);
            return;
        }
        armReplyTimer();
        tell([&] { emit ReceiveFailed(error); });
        return;
    }
    answer(effects);
}

void BoardLink::answer(const std::optional<ReplyEffects>& effects) {
    if (effects) {
        if (effects->Temperature)
            heard();
        tell([&] { emit Answered(*effects); });
        if (effects->Temperature)
            tell([&] { emit Reading(board.LastTemperature); });
        board.ClearFlags();
        // A threshold request that waited for the line goes out now.
        if (port.Connected())
            sendRequest(board.NextRequest());
    }
    armReplyTimer();
}

void BoardLink::armReplyTimer() {
    const std::optional<BoardProtocol::TimePoint> due = board.Due();
    if (!due) {
        replyAlarm->Cancel();
        return;
    }
    if (replyAlarm->IsSet() && due == replyAlarmDue)
        return;
    replyAlarmDue = due;
    replyAlarm->SetAt(*due);
}

void BoardLink::lose(const EComPort& error) {
    // Not closed from inside its own notification by a purge that would fail on a gone device.
    port.Abandon();
    restart();
    thresholdAlarm->Cancel();
    if (retrying)
        return;
    retrying = true;
    lostAt = time.Now();
    retryAlarm->SetAt(lostAt + plan.RetryInterval);
    tell([&] { emit LineLost(error); });
    followAnswers();
}

void BoardLink::retry() {
    if (!retrying)
        return;
    try {
        port.Open();
    } catch (const EComPort&) {
        // Still away; tried again at the next retry.
        retryAlarm->SetAt(time.Now() + plan.RetryInterval);
        return;
    }
    retrying = false;
    restart();
    const auto away = time.Now() - lostAt;
    tell([&] { emit LineBack(away); });
    followAnswers();
    // Asked at once rather than up to a poll later.
    PollStep();
    refreshThresholds();
}
