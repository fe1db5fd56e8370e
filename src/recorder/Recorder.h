#pragma once

#include "AcquisitionTime.h"
#include "BoardLink.h"
#include "LogState.h"
#include "RegionalSettings.h"
#include "SaidText.h"
#include "SerialDevice.h"
#include "TickLog.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

class Clock;
class TComPort;

struct RecorderSettings {
    QString Port;
    QString Output;
    double Period = 60;
    bool Daily = false;
    bool Sync = true;
    // The board is asked this often; a lost port is opened again this often.
    std::chrono::milliseconds PollInterval = LinkPlan::DefaultPollInterval;
    std::chrono::milliseconds RetryInterval = LinkPlan::DefaultRetryInterval;
    // TH and TL are read from the board when the link comes up, then this often.
    std::chrono::milliseconds ThresholdInterval{10 * 60 * 1000};
};

// What the recording has done since the start, for the metrics.
struct RecorderCounters {
    std::uint64_t Readings = 0;
    std::uint64_t Ticks = 0;
    std::uint64_t EmptyTicks = 0;
    std::uint64_t Records = 0;
    // Records lost: ticks with a mean whose record could not be written, and ticks that a write
    // held up past their time.
    std::uint64_t WriteFailures = 0;
    // The mean of the last tick that had readings: the temperature every output publishes.
    std::optional<double> LastMean;
    // The last single reading, and when it came on acquisition time.
    std::optional<double> LastReading;
    std::chrono::steady_clock::time_point LastReadingAt{};
    // The thermostat thresholds as last read from the board.
    std::optional<double> TH;
    std::optional<double> TL;
};

// The daily file of `path` for `date`: salon.txt gives salon-2026-12-17.txt, and a name
// without extension takes the date at its end.
QString DailyLogPath(const QString& path, QDate date);

// The recording without the window: a follower of the board link and of its ticks, with the
// recorder's own duties around them: daily files, counters, and saying every loss and every
// recovery of the board and of the file.
class Recorder : public QObject {
    Q_OBJECT
    TComPort* port;
    BoardLink link;

public:
    // Tests give their own time and a fake device.
    Recorder(RecorderSettings settings, const Clock& clock, RegionalSettings regional,
             AcquisitionTime& time = AcquisitionTime::System(),
             SerialDeviceFactory openDevice = OpenPosixSerialDevice, QObject* parent = nullptr);
    ~Recorder() override;

    // Opens the log, then the link; a port that cannot be opened is retried. A log that cannot
    // be made is returned and nothing starts.
    std::optional<LogError> Start();
    // Closes the link and the log. An unfinished tick writes nothing: a record always stands
    // for a whole tick.
    void Stop();

    // Closes the log and opens it again at its path (SIGHUP, after log rotation).
    void ReopenLog();

    // The port is open and the board answers.
    bool BoardAnswers() const { return link.BoardAnswers(); }
    bool PortOpen() const { return link.PortOpen(); }
    QString CurrentLogPath() const { return Log.Recording ? Log.LogPath : QString(); }

    LogState Log;
    RecorderCounters Counters;
    // The link the recording follows, for those who read its state.
    const BoardLink& Link() const { return link; }

signals:
    // One line for standard error, without its end of line.
    void Said(const QString& line);
    // At every poll and tick: the service manager's watchdog, the metrics.
    void Alive();
    // Each tick's mean (the value of its record, written or not).
    void Temperature(double mean);
    void AnswersChanged(bool answers);
    // The thresholds at each read, once both are known.
    void Thresholds(double th, double tl);

private:
    void say(const QString& line) { emit Said(line); }
    void answered(const ReplyEffects& effects);
    void ticked(const TickEnd& tick);

    RecorderSettings settings;
    const Clock& clock;
    RegionalSettings regional;
    TickLog tickLog;
};
