#pragma once

#include "RecorderOutput.h"
#include "StoppableThread.h"

#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

// Lines for standard error that never hold back the thread that says them: each line is queued
// and a thread of its own writes it. A reader that does not keep up (a paused terminal, a pipe
// nobody reads) costs lines, never time: a full queue drops the new line and counts it, and the
// count is said once the output takes lines again. A text said more than a few times in a row
// with nothing else between is held back for a repeat window, and any text beyond a number of
// showings per window; how often it was held back is said with its next showing. Events that
// alternate (a link lost, then back) are each shown up to that number. Say may be called from
// any thread.
class StandardErrorLines : public RecorderOutput {
public:
    struct Limits {
        std::size_t MaxQueuedBytes = 64 * 1024;
        std::chrono::milliseconds RepeatWindow{60'000};
        std::size_t RepeatsShown = 30;
        std::size_t StreakShown = 3;
        // What the writer may still do once the program ends; a writer blocked longer is
        // interrupted, and the lines it had not written are lost.
        std::chrono::milliseconds FlushOnExit{300};
        std::function<std::chrono::steady_clock::time_point()> Now = [] {
            return std::chrono::steady_clock::now();
        };
    };

    // Each line goes to `fd` as "PREFIX : LINE\n".
    StandardErrorLines(int fd, const QString& prefix, Limits limits);
    StandardErrorLines(int fd, const QString& prefix) : StandardErrorLines(fd, prefix, Limits{}) {}
    // Waits at most FlushOnExit, then stops the writer and joins it.
    ~StandardErrorLines() override;
    StandardErrorLines(const StandardErrorLines&) = delete;
    StandardErrorLines& operator=(const StandardErrorLines&) = delete;

    // Queues one line, without its end; returns at once whatever the output does.
    void Say(const QString& line);
    // Waits at most `timeout` for the queue to be written; says whether it was.
    bool Flush(std::chrono::milliseconds timeout);
    // Qt's own warnings go through this output too, until it is destroyed.
    void CatchQtMessages();

    void Said(const QString& line) override { Say(line); }
    void Noted(const QString& line) override { Say(line); }

    // The line that says how many lines a full output cost.
    static QString DroppedText(std::size_t count);
    // The line that says how often a text was held back as a repeat.
    static QString RepeatedText(std::size_t count, const QString& line);

private:
    struct Shared;
    // Under the shared mutex.
    void queue(const QString& text);
    void releaseQtMessages();

    const Limits limits;
    std::unique_ptr<Shared> shared;
    bool catchingQt = false;
    // Last: started once the rest is made, joined before it goes.
    StoppableThread writer;
};
