/*
 * Passes what the recorder emits on to a list of outputs, and drives both through start, log
 * rotation and stop. The constructor connects the signals while the list is still empty; each
 * handler walks the list when its signal fires, so outputs added later are heard too. Callers add
 * the outputs, then call Prepare, then Start, and everything goes out in the order of adding.
 */
#include "RecorderService.h"

#include "LogError.h"
#include "RecorderOptions.h"

#include <QObject>
#include <cstdio>

RecorderService::RecorderService(const RecorderSettings& settings, const Clock& clock,
                                 const RegionalSettings& regional)
    : recorder(settings, clock, regional) {
    // The outputs outlive the recorder: what it says while it goes is still heard.
    QObject::connect(&recorder, &Recorder::Said, &recorder,
                     [this](const QString& line) { Say(line); });
    QObject::connect(&recorder, &Recorder::Alive, &recorder, [this] {
        for (const auto& output : outputs)
            output->Alive(recorder.Counters, recorder.BoardAnswers());
    });
    // The tick's mean: the value of the record, on MQTT and in the metrics alike.
    QObject::connect(&recorder, &Recorder::Temperature, &recorder, [this](double mean) {
        for (const auto& output : outputs)
            output->Temperature(mean);
    });
    QObject::connect(&recorder, &Recorder::AnswersChanged, &recorder, [this](bool answers) {
        for (const auto& output : outputs)
            output->AnswersChanged(answers, recorder.Counters);
    });
    QObject::connect(&recorder, &Recorder::Thresholds, &recorder, [this](double th, double tl) {
        for (const auto& output : outputs)
            output->Thresholds(th, tl);
    });
}

// Members are destroyed in reverse order of declaration, the recorder before the outputs. Swapping
// the two in the class would let a late signal walk a destroyed list.
RecorderService::~RecorderService() = default;

void RecorderService::Add(std::unique_ptr<RecorderOutput> output) {
    outputs.push_back(std::move(output));
}

std::optional<int> RecorderService::Prepare() {
    // Stops at the first refusal: the outputs after it are not prepared, though a refusal said
    // through Note still reaches them.
    for (const auto& output : outputs) {
        const std::optional<OutputRefusal> refusal = output->Prepare();
        if (!refusal)
            continue;
        if (!refusal->StandardError.isEmpty())
            std::fputs(refusal->StandardError.toLocal8Bit().constData(), stderr);
        else
            Note(refusal->Line);
        return refusal->ExitCode;
    }
    return std::nullopt;
}

std::optional<int> RecorderService::Start() {
    if (const std::optional<LogError> error = recorder.Start()) {
        Note(OneLine(LogErrorText(*error)));
        // Exhausted backups give 3, the status that tells the service manager not to restart;
        // other log errors give 1.
        return error->Errno == BackupsExhausted ? BackupsExhaustedExitCode : FatalExitCode;
    }
    // Reached only with the log open, so the service manager is not told READY for a recording
    // that failed to start.
    for (const auto& output : outputs)
        output->Recording(recorder.CurrentLogPath());
    return std::nullopt;
}

void RecorderService::ReopenLog() {
    recorder.ReopenLog();
}

void RecorderService::Stop(const QString& why) {
    Note(why);
    // The outputs hear of the stop before the recorder stops. One that waits here, as
    // ServiceNotification does for up to 300 ms, delays recorder.Stop by as much.
    for (const auto& output : outputs)
        output->Stopping();
    recorder.Stop();
}

void RecorderService::Say(const QString& line) {
    for (const auto& output : outputs)
        output->Said(line);
}

void RecorderService::Note(const QString& line) {
    for (const auto& output : outputs)
        output->Noted(line);
}
