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
// every retry until the board is back or the link is closed. The window and the recorder are
// its followers; neither sequences requests, replies or ticks itself.
//
// Its signals are emitted on the event loop's thread. A follower that throws does not stop it:
// the link is left as it would be without the follower, and the error is handed to
// FollowerFailed.
class BoardLink : public QObject {
    Q_OBJECT
public:
    BoardLink(TComPort& port, const Clock& clock, AcquisitionTime& time = AcquisitionTime::System(),
              QObject* parent = nullptr);
    ~BoardLink() override;

    BoardProtocol Board;

    // The poll, every second by default: runs from construction, and sends a request whenever
    // the port is open. The window calls it Timer1.
    Schedule* const PollSchedule;
    // The end of each tick; started by whoever needs ticks. The window calls it Timer3.
    Schedule* const TickSchedule;

    // The poll, counted from the last reading, at which the board is called silent: one rule for the
    // window's greyed readout and the recorder's "ne répond plus".
    static constexpr int SilentAtPoll = 4;
    static constexpr std::chrono::milliseconds DefaultRetryInterval{2000};
    static constexpr std::chrono::milliseconds DefaultPollInterval{1000};

    // Opens the port (throws EComPort when it cannot) and starts from a clean line.
    void Open();
    // Closes the port and stops retrying; requests that waited their turn are dropped.
    void Close();
    // After an opening that failed: opens the same path again at every retry.
    void KeepTrying();
    bool PortOpen() const;
    // The line was lost, or could not be opened, and is being tried again.
    bool Retrying() const;
    void SetRetryInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds RetryInterval() const { return retryInterval; }
    // The retry interval in seconds as a French text: "2" for 2 s, "0,5" for 500 ms.
    QString RetrySecondsText() const;
    // Reads TH and TL when the line comes up, then this often; nullopt (the default) never.
    void RefreshThresholdsEvery(std::optional<std::chrono::milliseconds> interval);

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
    // a line still there throws EComPort, with nothing left awaited or queued.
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

    TComPort& port;
    QPointer<TComPort> portAlive;
    const Clock& clock;
    AcquisitionTime& time;
    std::unique_ptr<Alarm> replyAlarm;
    std::unique_ptr<Alarm> retryAlarm;
    std::unique_ptr<Alarm> thresholdAlarm;
    std::optional<BoardProtocol::TimePoint> replyAlarmDue;
    std::chrono::milliseconds retryInterval = DefaultRetryInterval;
    std::optional<std::chrono::milliseconds> thresholdInterval;
    bool retrying = false;
    AcquisitionTime::TimePoint lostAt{};

    bool lineHeld = false;
    bool readingSinceOpening = false;
    int pollsWithoutReading = 0;
    AcquisitionTime::TimePoint firstMissAt{};
    bool silent = false;
    std::optional<bool> answersTold;
};
