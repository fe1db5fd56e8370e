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

std::optional<LogError> LogState::LoggingStep(std::optional<double> mean, const Clock& clock,
                                              const RegionalSettings& settings) {
    if (!Recording)
        return std::nullopt;
    const QTime now = clock.CurrentTime();
    NowTimeText = TimeText(now, settings);
    // A tick without a reading has nothing to log. It leaves LastLoggedTime alone, so that a
    // reading later in the same second is still logged.
    if (!mean)
        return std::nullopt;
    const QDate today = clock.CurrentDate();
    const QTime second(now.hour(), now.minute(), now.second());
    std::optional<LogError> failure;
    if (today != lastLoggedDate || second != lastLoggedSecond) {
        const QString dateText = DateText(today, settings);
        int error = WriteWhole(LogHandle.Get(), LogRecord(dateText, NowTimeText, *mean, settings));
        if (error == 0 && Sync && ::fdatasync(LogHandle.Get()) != 0)
            error = errno;
        if (error != 0 && !writeFailureReported) {
            writeFailureReported = true;
            failure = LogError{LogStep::Write, LogPath, {}, error};
        }
        lastLoggedDate = today;
        lastLoggedSecond = second;
    }
    LastLoggedTime = NowTimeText;
    return failure;
}

void LogState::CloseLog() {
    if (!Recording)
        return;
    LogHandle.Reset();
    Recording = false;
}
