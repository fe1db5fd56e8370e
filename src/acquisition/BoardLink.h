#pragma once

#include "BoardProtocol.h"
#include "Clock.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

class EComPort;
class QTimer;
class TComPort;

// The end of one tick's sampling, as every follower of the readings sees it.
struct TickEnd {
    Moment At;                  // the tick's date and time of day, read as one instant
    std::optional<double> Mean; // the mean of the tick's readings; nullopt when none came in
};

// The board at the end of the line: the port, the request/reply protocol and its timers. It
// polls or skips, queues threshold requests, voids noise, gives up unanswered requests, and
// when the line is lost (unplugged, hung up, gone) closes the port and opens the same path
// again at every retry until the board is back or the link is closed. The window and the
// recorder follow it through its callbacks; neither sequences requests and replies itself.
class BoardLink : public QObject {
    Q_OBJECT
public:
    explicit BoardLink(TComPort& port, QObject* parent = nullptr);
    ~BoardLink() override;

    BoardProtocol Board;

    // Opens the port (throws EComPort when it cannot) and starts from a clean line.
    void Open();
    // Closes the port and stops retrying; requests that waited their turn are dropped.
    void Close();
    // After an opening that failed: opens the same path again at every retry.
    void KeepTrying();
    bool Connected() const;
    // The line was lost, or could not be opened, and is being tried again.
    bool Retrying() const;
    void SetRetryInterval(std::chrono::milliseconds interval);

    // Each writes its frame now, or (a threshold request) queues it behind the awaited reply.
    // A write that fails on a line still there throws EComPort, with nothing left awaited or
    // queued; a lost line is said through LineLost instead. Poll returns whether a frame went
    // out: it is skipped while a reply is awaited.
    bool Poll();
    void RequestTH();
    void RequestTL();
    void WriteTH(double th);
    void WriteTL(double tl);

    // The port's receive notification (its owner hands it on): reads the waiting bytes and
    // interprets them.
    void Receive(int count);

    // Ends the tick's sampling: its moment and mean, the accumulators emptied.
    TickEnd EndTick(const Clock& clock);

    // Followers, called on the event loop's thread.
    // A request was answered, voided or given up; the flags are cleared after it returns, and
    // a request that waited its turn goes out then.
    std::function<void(const ReplyEffects&)> Answered;
    // A read failed on a line that is still there; the flags stay set.
    std::function<void(const EComPort&)> ReceiveFailed;
    // The line is lost: the port is closed and retried. Once per loss.
    std::function<void(const EComPort&)> LineLost;
    // The port opened again after a loss or a failed opening.
    std::function<void()> LineBack;

private:
    void send(const TRequestFrame* frame);
    void answer(const std::optional<ReplyEffects>& effects);
    void armReplyTimer();
    void lose(const EComPort& error);
    void retry();
    void reset();

    TComPort& port;
    QTimer* replyTimer;
    QTimer* retryTimer;
    std::optional<BoardProtocol::TimePoint> replyTimerDue;
};
