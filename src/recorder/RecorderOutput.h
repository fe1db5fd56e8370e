#pragma once

#include <QString>
#include <optional>

struct RecorderCounters;

// Why an output cannot serve: the recording does not start, and the program ends with ExitCode.
struct OutputRefusal {
    int ExitCode = 1;
    // Said as the recorder's start-up lines are; or, for a file the command line named, written
    // as is on standard error before anything else.
    QString Line;
    QString StandardError;
};

// One place the recording is told to: standard error, the service manager, the metrics page, an
// MQTT broker. Each hears what it needs and ignores the rest; every hook runs on the event loop's
// thread and returns at once, whatever its reader does.
class RecorderOutput {
public:
    virtual ~RecorderOutput() = default;

    // Before the recording starts: what the output needs (a listening socket, a readable file).
    virtual std::optional<OutputRefusal> Prepare() { return std::nullopt; }
    // The recording's news (a board lost, a file recreated, a broker gone): a line for every
    // place where lines show, standard error and the service's status alike.
    virtual void Said(const QString& /*line*/) {}
    // A remark for standard error only (formats at start-up, a stop asked for).
    virtual void Noted(const QString& /*line*/) {}
    // At every poll and tick.
    virtual void Alive(const RecorderCounters& /*counters*/, bool /*boardAnswers*/) {}
    // A tick's mean, the value of its record.
    virtual void Temperature(double /*mean*/) {}
    // The board starts or stops answering; told at once, not at the next poll.
    virtual void AnswersChanged(bool /*answers*/, const RecorderCounters& /*counters*/) {}
    // The thermostat's TH and TL, at each read once both are known.
    virtual void Thresholds(double /*th*/, double /*tl*/) {}
    // The log is open: the recording has started.
    virtual void Recording(const QString& /*logPath*/) {}
    // A stop was asked for; the recording ends right after.
    virtual void Stopping() {}
};
