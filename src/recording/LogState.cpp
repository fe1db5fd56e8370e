#include "LogState.h"

#include "Clock.h"
#include "LogText.h"
#include "RegionalFormats.h"

#include <cerrno>
#include <unistd.h>

std::optional<LogError> LogState::OpenLog(const QString& path) {
    if (Recording)
        return std::nullopt;
    LogOpenResult opened = OpenLogFile(path, LogOpenOptions{Sync, lock});
    if (opened.Error)
        return opened.Error;
    LogHandle = std::move(opened.Handle);
    LogPath = path;
    writeFailureReported = false;
    Recording = true;
    return std::nullopt;
}

LogStepOutcome LogState::LoggingStep(std::optional<double> mean, const Moment& moment,
                                     const RegionalSettings& settings) {
    if (!Recording)
        return {};
    NowTimeText = TimeText(moment.Time, settings);
    // A tick without a reading has nothing to log. It leaves LastLoggedTime alone, so that a
    // reading later in the same second is still logged.
    if (!mean)
        return {LogStepResult::NoReading, {}, false};
    const QTime second(moment.Time.hour(), moment.Time.minute(), moment.Time.second());
    LastLoggedTime = NowTimeText;
    if (moment.Date == lastLoggedDate && second == lastLoggedSecond)
        return {LogStepResult::SameSecond, {}, false};
    lastLoggedDate = moment.Date;
    lastLoggedSecond = second;
    const QString dateText = DateText(moment.Date, settings);
    int error = WriteWhole(LogHandle.Get(), LogRecord(dateText, NowTimeText, *mean, settings));
    if (error == 0 && Sync && ::fdatasync(LogHandle.Get()) != 0)
        error = errno;
    if (error == 0)
        return {LogStepResult::Written, {}, false};
    const bool first = !writeFailureReported;
    writeFailureReported = true;
    return {LogStepResult::Failed, LogError{LogStep::Write, LogPath, {}, error}, first};
}

void LogState::CloseLog() {
    if (!Recording)
        return;
    LogHandle.Reset();
    Recording = false;
}
