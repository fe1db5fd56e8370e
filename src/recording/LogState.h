#pragma once

#include "LogError.h"
#include "LogFile.h"
#include "RegionalSettings.h"
#include "UniqueFd.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <functional>
#include <optional>

struct Moment;

// What one logging step did.
enum class LogStepResult {
    NotRecording,
    NoReading,  // the tick had no reading: nothing to write
    SameSecond, // a record of this second of this day is in the file already
    Written,
    Failed, // the record could not be written whole: nothing of it is in the file
};

struct LogStepOutcome {
    LogStepResult Result = LogStepResult::NotRecording;
    std::optional<LogError> Error; // with Failed
    // The first failure of this recording; later ones repeat what was said.
    bool FirstFailure = false;
    // Set on the step that found the log gone, replaced or shortened by someone else and went
    // on at its path (LogRenewalText says it); the record of the step is in that file.
    std::optional<LogRenewal> Renewed;
    // With Renewed: where a file found at the path was moved aside, empty when none was.
    QString BackupName;
};

// The recording's state for the run, and its three steps: opening, logging a tick, closing.
struct LogState {
    // `lock` stands in for flock(2) in tests of file systems that cannot lock.
    explicit LogState(FileLockCall lock = ::flock) : lock(lock) {}

    bool Recording = false;
    UniqueFd LogHandle;
    QString NowTimeText;
    // Time text of the last tick that had a reading while recording; kept between recordings.
    QString LastLoggedTime;
    // The file being recorded, named in a write failure's message.
    QString LogPath;
    // Each record, the header and the folder's entries reach the storage before the step ends,
    // so that a power cut loses at most the record being written. A recorder may turn it off.
    bool Sync = true;
    // Set by a recorder: an existing log of ours at the path, written with these regional
    // settings, is continued instead of being moved aside (see LogOpenOptions). The window
    // leaves it unset, so that the file its user chose and confirmed becomes the backup.
    std::optional<RegionalSettings> ContinueOwnLog;
    // Told, when set, what opening a log did to a file found at the path: a last line without
    // its line end taken out, an earlier file moved aside and why (ContinueOwnLog only).
    std::function<void(const QString& line)> Notice;

    // Opens a log at the chosen path (backup, create, lock, header) and starts recording.
    // On failure nothing has changed on disk, Recording stays clear and the error is returned
    // for "Erreur 15". Does nothing while Recording.
    std::optional<LogError> OpenLog(const QString& path);

    // Closes the log and opens LogPath again, as log rotation asks (SIGHUP): a log of ours found
    // there goes on when ContinueOwnLog is set, a new one is made when nothing is there. On
    // failure the error is returned and the recording goes on without a file: each step tries
    // again. Does nothing while not Recording.
    std::optional<LogError> Reopen();

    // Run at every chart tick, at the tick's moment. `mean` is the tick's mean, nullopt when no
    // reading came in the tick: such a tick writes nothing and leaves LastLoggedTime as it was.
    // A record is written whole, at once, unless the tick falls in the same second of the same
    // day as the last record; a moment earlier than the last record's is written. Before and
    // after the write the log is checked to still be the file at LogPath, and no shorter than
    // it was left: else the record goes on at the path (Renewed), and when that cannot be done
    // (the folder is gone) the step fails and the next one tries again.
    LogStepOutcome LoggingStep(std::optional<double> mean, const Moment& moment,
                               const RegionalSettings& settings);

    // Ends a recording: the file is closed, the last time text is kept for the next one.
    void CloseLog();

private:
    LogOpenOptions openOptions() const;
    // Starts on a file just opened at LogPath.
    void take(LogOpenResult opened);
    // Takes the file's present end as the one this recording left.
    void rememberEnd();
    // Tells Notice what an opening at `path` did to what it found there.
    void tellOpened(const LogOpenResult& opened, const QString& path) const;
    // Whether the bytes before writtenEnd are still the ones this recording left there.
    bool endIsOurs() const;
    // Makes LogHandle the file at LogPath, fit for a record: says in `outcome` what was renewed.
    std::optional<LogError> keepAtPath(LogStepOutcome& outcome);
    bool stillAtPath() const;

    FileLockCall lock;
    QByteArray pathBytes;
    // The log's size after our last write: a smaller one means someone else shortened it.
    qint64 writtenEnd = 0;
    // The file's last bytes at writtenEnd, as this recording left them.
    QByteArray writtenTail;
    bool writeFailureReported = false;
    // The moment of the last record, to the second: a time text alone repeats every day.
    QDate lastLoggedDate;
    QTime lastLoggedSecond;
};
