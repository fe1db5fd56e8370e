#pragma once

#include "AcquisitionTime.h"
#include "BoardProtocol.h"
#include "Clock.h"
#include "EComPort.h"
#include "TComPort.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <optional>

// How the link runs, the same for the window and the recorder; each default is written here only.
struct LinkPlan {
    static constexpr std::chrono::milliseconds DefaultPollInterval{1000};
    static constexpr std::chrono::milliseconds DefaultTickPeriod{1500};
    static constexpr std::chrono::milliseconds DefaultRetryInterval{2000};

    std::chrono::milliseconds PollInterval = DefaultPollInterval;
    std::chrono::nanoseconds TickPeriod = DefaultTickPeriod;
    // TH and TL are read when the line comes up, then this often; none: only when asked.
    std::optional<std::chrono::milliseconds> ThresholdRefresh;
    // A lost line, or one that could not be opened, is opened again this often.
    std::chrono::milliseconds RetryInterval = DefaultRetryInterval;
    // The poll runs while the port is closed too (it does nothing then but tell Polled): the
    // window's clock and date follow it.
    bool PollWhileClosed = false;
};

// The end of one tick's sampling, as every follower of the readings sees it.
struct TickEnd {
    Moment At;                  // the tick's date and time of day, read as one instant
    std::optional<double> Mean; // the mean of the tick's readings; nullopt when none came in
    int Readings = 0;
};

// The board at the end of the line, and the one source of what it measured. It follows its
// port's notifications, polls on its own schedule, ends ticks on another, refreshes the
// thermostat thresholds where asked, matches replies to requests, voids noise, gives up
// unanswered requests, tells when the board falls silent and when it speaks again, and when
// the line is lost (unplugged, hung up, gone) closes the port and opens the same path again at
// every retry until the board is back or the link is closed. It runs its own plan: nobody else
// starts, stops or re-times its schedules, and its board's state is read through a const view.
// The window and the recorder are its followers; neither sequences requests, replies or ticks
// itself.
//
// Its signals are emitted on the event loop's thread. A follower that throws does not stop it:
// the link is left as it would be without the follower, and the error is handed to
// FollowerFailed.
class BoardLink : public QObject {
    Q_OBJECT
public:
    BoardLink(TComPort& port, const Clock& clock, AcquisitionTime& time = AcquisitionTime::System(),
              LinkPlan plan = {}, QObject* parent = nullptr);
    ~BoardLink() override;

    // The board's state as the protocol keeps it: readings, thresholds, pending flags.
    const BoardProtocol& Board() const { return board; }
    // The poll, and the end of each tick. The window shows them as Timer1 and Timer3.
    const Schedule& PollSchedule() const { return *pollSchedule; }
    const Schedule& TickSchedule() const { return *tickSchedule; }

    // The poll, counted from the last reading, at which the board is called silent: one rule
    // for the window's greyed readout and the recorder's "ne répond plus".
    static constexpr int SilentAtPoll = 4;

    // Opens the port (throws EComPort when it cannot), starts from a clean line, runs the
    // schedules and polls at once; the thresholds follow when the plan refreshes them.
    void Open();
    // After an opening that failed: the schedules run (ticks without readings go on) and the
    // same path is opened again at every retry.
    void KeepTrying();
    // Closes the port, stops retrying and ticking; requests that waited their turn are dropped.
    void Close();
    bool PortOpen() const;
    // The line was lost, or could not be opened, and is being tried again.
    bool Retrying() const;
    std::chrono::milliseconds RetryInterval() const { return plan.RetryInterval; }
    // The retry interval in seconds as a French text: "2" for 2 s, "0,5" for 500 ms.
    QString RetrySecondsText() const;

    // No tick ends until RestartTicks: a tick's readings wait in the accumulators.
    void SuspendTicks();
    // The tick rhythm starts again from now with this period (a closing stops it, an opening
    // starts it again with the same period).
    void RestartTicks(std::chrono::nanoseconds period);

    // The port is open, a reading came since it opened, and the board is not silent.
    bool BoardAnswers() const;

    // One poll: sends the read-temperature request when the port is open and no reply is
    // awaited; then Polled. What the poll schedule runs; the window's Timer1Timer too.
    void PollStep();
    // Ends the tick: its moment, its mean, the accumulators emptied; then TickEnded. What the
    // tick schedule runs.
    void TickStep();
    // The port's receive notification: reads the waiting bytes and interprets them.
    void Receive(int count);

    // Threshold requests: written now, or queued behind the awaited reply. A write that fails on
    // a line still there throws EComPort, with nothing left awaited or queued. A write takes its
    // value as the board's threshold from the start; the read-back tells what the chip holds.
    void RequestTH();
    void RequestTL();
    void WriteTH(double th);
    void WriteTL(double tl);

    // The time acquisition runs on, for followers that measure durations on it.
    AcquisitionTime& Time() const { return time; }

signals:
    // After each poll step, whether a request went out or not.
    void Polled();
    // A read-temperature reply was read into LastTemperature and the accumulators.
    void Reading(double celsius);
    // A request was answered, voided or given up; the flags are cleared after the followers,
    // and a request that waited its turn goes out then.
    void Answered(const ReplyEffects& effects);
    void TickEnded(const TickEnd& tick);
    // A read failed on a line that is still there; the flags stay set.
    void ReceiveFailed(const EComPort& error);
    // A write was refused by a line still there (held by XOFF): once per episode, and its end.
    void LineHeld(const EComPort& error);
    void LineFreed();
    // The line is lost: the port is closed and retried. Once per loss.
    void LineLost(const EComPort& error);
    // The port opened again after a loss or a failed opening.
    void LineBack(std::chrono::steady_clock::duration away);
    // The board stopped answering (SilentAtPoll polls without a reading), once per
    // episode; and the reading that ended it, with the silence from the first missed reading.
    void BoardSilent();
    void BoardSpeaks(std::chrono::steady_clock::duration silence);
    // BoardAnswers() changed.
    void AnswersChanged(bool answers);
    // A follower threw: the link went on without it.
    void FollowerFailed(const QString& what);

private:
    // Tests that set a tick's readings, or hold the schedules, without a board.
    friend struct BoardLinkProbe;

    void runSchedules();
    void stopSchedules();
    void send(const TRequestFrame* frame);
    void sendRequest(const TRequestFrame* frame);
    void answer(const std::optional<ReplyEffects>& effects);
    void armReplyTimer();
    void lose(const EComPort& error);
    void retry();
    void reset();
    void restart();
    void refreshThresholds();
    void countPoll();
    void heard();
    void followAnswers();
    template <class Step> void guarded(Step&& step);
    template <class Tell> void tell(Tell&& emitting);

    BoardProtocol board;
    TComPort& port;
    QPointer<TComPort> portAlive;
    const Clock& clock;
    AcquisitionTime& time;
    LinkPlan plan;
    Schedule* pollSchedule;
    Schedule* tickSchedule;
    std::unique_ptr<Alarm> replyAlarm;
    std::unique_ptr<Alarm> retryAlarm;
    std::unique_ptr<Alarm> thresholdAlarm;
    std::optional<BoardProtocol::TimePoint> replyAlarmDue;
    bool retrying = false;
    AcquisitionTime::TimePoint lostAt{};

    bool lineHeld = false;
    bool readingSinceOpening = false;
    int pollsWithoutReading = 0;
    AcquisitionTime::TimePoint firstMissAt{};
    bool silent = false;
    std::optional<bool> answersTold;
};
