#include "BoardLink.h"

#include "EComPort.h"
#include "SystemError.h"
#include "TComPort.h"

#include <algorithm>
#include <array>
#include <exception>
#include <span>
#include <vector>

BoardLink::BoardLink(TComPort& port, const Clock& clock, AcquisitionTime& time, QObject* parent)
    : QObject(parent), PollSchedule(new Schedule(time, DefaultPollInterval, this)),
      TickSchedule(new Schedule(time, std::chrono::milliseconds(1500), this)), port(port),
      portAlive(&port), clock(clock), time(time) {
    Board.Now = [&time] { return time.Now(); };
    // Ends the wait for a reply: the end of its burst, or the time limit.
    replyAlarm = time.MakeAlarm(this, [this] { guarded([this] { answer(Board.Interpret({})); }); });
    retryAlarm = time.MakeAlarm(this, [this] { guarded([this] { retry(); }); });
    thresholdAlarm = time.MakeAlarm(this, [this] { guarded([this] { refreshThresholds(); }); });
    port.OnRxChar = [this](QObject*, int count) { guarded([&] { Receive(count); }); };
    connect(PollSchedule, &Schedule::timeout, this, [this] { guarded([this] { PollStep(); }); });
    connect(TickSchedule, &Schedule::timeout, this, [this] { guarded([this] { TickStep(); }); });
    PollSchedule->start();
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
    Board.ClearFlags();
    Board.DropHeldByte();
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

void BoardLink::Open() {
    retrying = false;
    retryAlarm->Cancel();
    port.Open();
    restart();
    followAnswers();
    if (thresholdInterval)
        refreshThresholds();
}

void BoardLink::Close() {
    retrying = false;
    retryAlarm->Cancel();
    thresholdAlarm->Cancel();
    if (port.Connected())
        port.Close();
    restart();
    followAnswers();
}

void BoardLink::KeepTrying() {
    if (retrying)
        return;
    retrying = true;
    lostAt = time.Now();
    retryAlarm->SetAt(lostAt + retryInterval);
}

bool BoardLink::PortOpen() const {
    return port.Connected();
}

bool BoardLink::Retrying() const {
    return retrying;
}

void BoardLink::SetRetryInterval(std::chrono::milliseconds interval) {
    retryInterval = interval;
}

QString BoardLink::RetrySecondsText() const {
    return QString::number(static_cast<double>(retryInterval.count()) / 1000.0).replace(u'.', u',');
}

void BoardLink::RefreshThresholdsEvery(std::optional<std::chrono::milliseconds> interval) {
    thresholdInterval = interval;
    if (!interval)
        thresholdAlarm->Cancel();
    else if (port.Connected())
        refreshThresholds();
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
        sendRequest(Board.ReadTemperatureRequest());
    }
    tell([&] { emit Polled(); });
}

void BoardLink::TickStep() {
    TickEnd end{ReadMoment(clock), std::nullopt, Board.SampleCount};
    if (Board.SampleCount > 0)
        end.Mean = Board.SampleSum / Board.SampleCount;
    Board.SampleSum = 0.0;
    Board.SampleCount = 0;
    tell([&] { emit TickEnded(end); });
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

void BoardLink::refreshThresholds() {
    if (!thresholdInterval || !port.Connected())
        return;
    thresholdAlarm->SetAt(time.Now() + *thresholdInterval);
    sendRequest(Board.ReadTHRequest());
    if (port.Connected())
        sendRequest(Board.ReadTLRequest());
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
            tell([&] { emit Reading(Board.LastTemperature); });
        Board.ClearFlags();
        // A threshold request that waited for the line goes out now.
        if (port.Connected())
            sendRequest(Board.NextRequest());
    }
    armReplyTimer();
}

void BoardLink::armReplyTimer() {
    const std::optional<BoardProtocol::TimePoint> due = Board.Due();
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
    retryAlarm->SetAt(lostAt + retryInterval);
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
        retryAlarm->SetAt(time.Now() + retryInterval);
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
