#pragma once

#include "FileHandle.h"
#include "LogError.h"
#include "RegionalSettings.h"

#include <QString>
#include <optional>

class Clock;

// The recording's state for the run, and its three steps: opening, logging a tick, closing.
struct LogState {
    bool Recording = false;
    FileHandle LogHandle;
    QString NowTimeText;
    // Time text of the last tick that had a reading while recording; kept between recordings.
    QString LastLoggedTime;
    // The file being recorded, named in a write failure's message.
    QString LogPath;

    // Opens a log at the chosen path (backup, create, lock, header) and starts recording.
    // On failure nothing has changed on disk, Recording stays clear and the error is returned
    // for "Erreur 15". Does nothing while Recording.
    std::optional<LogError> OpenLog(const QString& path);

    // Run at every chart tick. `mean` is the tick's mean, nullopt when no reading came in the
    // tick: such a tick writes nothing and leaves LastLoggedTime as it was. A record is written
    // whole, at once, unless the time text equals LastLoggedTime. Returns a write failure for
    // "Erreur 16" the first time one happens in this recording, and nullopt after that.
    std::optional<LogError> LoggingStep(std::optional<double> mean, const Clock& clock,
                                        const RegionalSettings& settings);

    // Ends a recording: the file is closed, the last time text is kept for the next one.
    void CloseLog();

private:
    bool writeFailureReported = false;
};
