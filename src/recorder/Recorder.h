#pragma once

#include "BoardProtocol.h"
#include "ChartState.h"
#include "LogState.h"
#include "RegionalSettings.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class QTimer;
class TComPort;

struct RecorderSettings {
    QString Port;
    QString Output;
    double Period = 60;
    bool Daily = false;
    bool Sync = true;
};

// What the recording has done since the start, for the metrics.
struct RecorderCounters {
    std::uint64_t Readings = 0;
    std::uint64_t Ticks = 0;
    std::uint64_t EmptyTicks = 0;
    std::uint64_t Records = 0;
    std::uint64_t WriteFailures = 0;
    std::optional<double> LastReading;
    std::chrono::steady_clock::time_point LastReadingAt{};
};

// The daily file of `path` for `date`: salon.txt gives salon-2026-12-17.txt, and a name
// without extension takes the date at its end.
QString DailyLogPath(const QString& path, QDate date);

// The window's acquisition without the window: the one-second poll, the chart tick's mean and
// the log, on a port that is opened again whenever it fails.
class Recorder : public QObject {
    Q_OBJECT
public:
    Recorder(RecorderSettings settings, const Clock& clock, RegionalSettings regional,
             QObject* parent = nullptr);
    ~Recorder() override;

    // Opens the log, then the port, and starts the timers; a port that cannot be opened is
    // retried. A log that cannot be made is returned and nothing starts.
    std::optional<LogError> Start();
    // Closes the port and the log. An unfinished tick writes nothing: a record always stands
    // for a whole tick.
    void Stop();

    // Tests drive the handlers themselves.
    void StopTimers();
    // The three timers' handlers.
    void Poll();
    void Tick();
    void TryReconnect();
    // Closes the log and opens it again at its path (SIGHUP, after log rotation).
    void ReopenLog();

    // The board answers on an open port.
    bool LinkUp() const { return linkUp; }
    bool PortOpen() const { return port != nullptr; }
    QString CurrentLogPath() const { return Log.Recording ? Log.LogPath : QString(); }

    BoardProtocol Board;
    ChartState Chart;
    LogState Log;
    RecorderCounters Counters;

    // One line for standard error, without its end of line.
    std::function<void(const QString&)> Report;
    // Runs at every poll and tick: the service manager's watchdog, the metrics.
    std::function<void()> OnAlive;

    static constexpr int PollIntervalMs = 1000;
    static constexpr int RetryIntervalMs = 2000;

private:
    void say(const QString& line) const;
    bool openPort(QString* reason);
    void onReceive(int count);
    // Acts on an answered (or given up) request, then waits for what the protocol waits for.
    void answer(const std::optional<ReplyEffects>& effects);
    void armReplyTimer();
    void noteReading();
    void linkFailed(const QString& reason);
    void closePort();
    // Opens the day's file when the day has changed since the last one.
    std::optional<LogError> ensureDayLog(QDate date);

    RecorderSettings settings;
    const Clock& clock;
    RegionalSettings regional;
    std::unique_ptr<TComPort> port;
    QTimer* pollTimer;
    QTimer* tickTimer;
    QTimer* retryTimer;
    // Fires when the protocol must look again without a new byte: a burst over, a reply late.
    QTimer* replyTimer;

    bool linkUp = false;
    // The loss has been said; the next reading says that the link is back.
    bool lossReported = false;
    std::chrono::steady_clock::time_point lostAt{};
    QDate logDay;
    // The second of the last tick that had a mean, as the log's once-a-second rule sees it.
    QDateTime lastMeanSecond;
    bool dayOpenFailureReported = false;
};
