#include "LogState.h"

#include "Clock.h"
#include "LogFile.h"
#include "LogText.h"
#include "RegionalFormats.h"

std::optional<LogError> LogState::OpenLog(const QString& path) {
    if (Recording)
        return std::nullopt;
    LogOpenResult opened = OpenLogFile(path);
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
    NowTimeText = TimeText(clock.CurrentTime(), settings);
    // A tick without a reading has nothing to log. It leaves LastLoggedTime alone, so that a
    // reading later in the same second is still logged.
    if (!mean)
        return std::nullopt;
    std::optional<LogError> failure;
    if (NowTimeText != LastLoggedTime) {
        const QString dateText = DateText(clock.CurrentDate(), settings);
        const int error =
            WriteWhole(LogHandle.Fd(), LogRecord(dateText, NowTimeText, *mean, settings));
        if (error != 0 && !writeFailureReported) {
            writeFailureReported = true;
            failure = LogError{LogStep::Write, LogPath, {}, error};
        }
    }
    LastLoggedTime = NowTimeText;
    return failure;
}

void LogState::CloseLog() {
    if (!Recording)
        return;
    LogHandle.Close();
    Recording = false;
}
