#pragma once

#include "Recorder.h"
#include "RecorderOutput.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The recording and the places it is told to. The recorder's signals are connected once, here,
// to every output, in the order the outputs were added.
class RecorderService {
public:
    RecorderService(const RecorderSettings& settings, const Clock& clock,
                    const RegionalSettings& regional);
    // The recorder goes first, the outputs after it.
    ~RecorderService();
    RecorderService(const RecorderService&) = delete;
    RecorderService& operator=(const RecorderService&) = delete;

    // Before Prepare.
    void Add(std::unique_ptr<RecorderOutput> output);
    // Prepares every output in turn; the first refusal is said and its exit status returned.
    std::optional<int> Prepare();
    // Opens the log and starts recording, then tells every output; the exit status when the
    // log cannot be made.
    std::optional<int> Start();
    // Closes the log and opens it again at its path (log rotation).
    void ReopenLog();
    // Says `why` on standard error, tells every output, and stops the recording.
    void Stop(const QString& why);

    // A line of news, for every output; a remark, for standard error only.
    void Say(const QString& line);
    void Note(const QString& line);

    Recorder& TheRecorder() { return recorder; }

private:
    std::vector<std::unique_ptr<RecorderOutput>> outputs;
    Recorder recorder;
};
