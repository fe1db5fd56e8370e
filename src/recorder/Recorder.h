#pragma once

#include "BoardLink.h"
#include "LogState.h"
#include "RegionalSettings.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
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
    // The board is asked this often; a lost port is opened again this often.
    std::chrono::milliseconds PollInterval{1000};
    std::chrono::milliseconds RetryInterval{2000};
    // TH and TL are read from the board when the link comes up, then this often.
    std::chrono::milliseconds ThresholdInterval{10 * 60 * 1000};
};

// What the recording has done since the start, for the metrics.
struct RecorderCounters {
    std::uint64_t Readings = 0;
    std::uint64_t Ticks = 0;
    std::uint64_t EmptyTicks = 0;
    std::uint64_t Records = 0;
    // Records lost: ticks with a mean whose record could not be written.
    std::uint64_t WriteFailures = 0;
    std::optional<double> LastReading;
    std::chrono::steady_clock::time_point LastReadingAt{};
    // The thermostat thresholds as last read from the board.
    std::optional<double> TH;
    std::optional<double> TL;
};

// The daily file of `path` for `date`: salon.txt gives salon-2026-12-17.txt, and a name
// without extension takes the date at its end.
QString DailyLogPath(const QString& path, QDate date);

// The acquisition without the window: the board link's poll, the tick's mean and the log,
// with the recorder's own duties around them: daily files, counters, and saying every loss and
// every recovery of the board and of the file.
class Recorder : public QObject {
    Q_OBJECT
    // First, so that Board below refers to a link that exists.
    TComPort* port;
    BoardLink link;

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
    void Poll();
    void Tick();
    // Closes the log and opens it again at its path (SIGHUP, after log rotation).
    void ReopenLog();

    // The port is open and the board answers.
    bool LinkUp() const { return link.Connected() && !boardSilent; }
    bool PortOpen() const;
    QString CurrentLogPath() const { return Log.Recording ? Log.LogPath : QString(); }

    LogState Log;
    RecorderCounters Counters;
    BoardProtocol& Board;

    // One line for standard error, without its end of line.
    std::function<void(const QString&)> Report;
    // Runs at every poll and tick: the service manager's watchdog, the metrics.
    std::function<void()> OnAlive;
    // Followers of what was measured: each tick's mean (the value of its record, written or
    // not), the link going up or down, the thresholds at each read once both are known.
    std::function<void(double mean)> OnMean;
    std::function<void(bool up)> OnLinkChanged;
    std::function<void(double th, double tl)> OnThresholds;

    // Given-up or voided requests in a row after which the board is said to be silent.
    static constexpr int SilentAfterRequests = 3;

private:
    void say(const QString& line) const;
    void answered(const ReplyEffects& effects);
    void lineLost(const EComPort& error);
    void scheduleTick();
    // Opens the day's file when the day has changed since the last one.
    std::optional<LogError> ensureDayLog(QDate date);
    void recordLost(const LogError& error);
    void readThresholds();
    // Tells OnLinkChanged when LinkUp() differs from what it was last told.
    void followLink();

    RecorderSettings settings;
    const Clock& clock;
    RegionalSettings regional;
    QTimer* pollTimer;
    QTimer* tickTimer;
    QTimer* thresholdTimer;
    std::optional<bool> linkToldUp;

    // Ticks are kept on the monotonic clock: the n-th falls n periods after the start.
    std::chrono::steady_clock::time_point ticksFrom{};
    std::chrono::nanoseconds period{};

    std::chrono::steady_clock::time_point lostAt{};
    int requestsWithoutReading = 0;
    bool boardSilent = false;
    std::chrono::steady_clock::time_point silentSince{};
    QDate logDay;
    // Records lost since writing last failed; nullopt while writing goes well.
    std::optional<std::uint64_t> lostRecords;
};
