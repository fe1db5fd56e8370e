#include "LogState.h"

#include "Clock.h"
#include "FileName.h"
#include "LogFile.h"
#include "LogText.h"
#include "RegionalFormats.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 sizeOf(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_size : 0;
}

} // namespace

LogOpenOptions LogState::openOptions() const {
    LogOpenOptions options;
    options.Sync = Sync;
    options.Lock = lock;
    options.ContinueOwnLog = ContinueOwnLog;
    return options;
}

// Enough of the last record to tell it from anything another program puts in its place.
constexpr qsizetype tailKept = 32;

void LogState::take(LogOpenResult opened) {
    LogHandle = std::move(opened.Handle);
    rememberEnd();
}

void LogState::rememberEnd() {
    writtenEnd = sizeOf(LogHandle.Get());
    const qint64 from = std::max<qint64>(0, writtenEnd - tailKept);
    writtenTail = QByteArray(static_cast<qsizetype>(writtenEnd - from), '\0');
    const ssize_t got =
        ::pread(LogHandle.Get(), writtenTail.data(), static_cast<size_t>(writtenTail.size()), from);
    writtenTail.truncate(got < 0 ? 0 : got);
}

bool LogState::endIsOurs() const {
    QByteArray now(writtenTail.size(), '\0');
    const ssize_t got = ::pread(LogHandle.Get(), now.data(), static_cast<size_t>(now.size()),
                                writtenEnd - writtenTail.size());
    // A file that cannot be read back is taken as it was left: writing will tell.
    return got != now.size() || now == writtenTail;
}

void LogState::tellOpened(const LogOpenResult& opened, const QString& path) const {
    if (!Notice)
        return;
    if (!opened.CutLine.isEmpty())
        Notice(CutLineText(path, opened.CutLine, opened.CutLineKeptIn));
    if (ContinueOwnLog && !opened.BackupName.isEmpty())
        Notice(BackupReasonText(opened.Moved, path, opened.BackupName));
}

std::optional<LogError> LogState::OpenLog(const QString& path) {
    if (Recording)
        return std::nullopt;
    LogOpenResult opened = OpenLogFile(path, openOptions());
    if (opened.Error)
        return opened.Error;
    tellOpened(opened, path);
    take(std::move(opened));
    LogPath = path;
    pathBytes = FileNameBytes(path);
    writeFailureReported = false;
    Recording = true;
    return std::nullopt;
}

std::optional<LogError> LogState::Reopen() {
    if (!Recording)
        return std::nullopt;
    // Our own lock would keep the file from being opened again.
    LogHandle.Reset();
    LogOpenResult opened = OpenLogFile(LogPath, openOptions());
    if (opened.Error)
        return opened.Error;
    tellOpened(opened, LogPath);
    take(std::move(opened));
    return std::nullopt;
}

bool LogState::stillAtPath() const {
    struct stat named {};
    struct stat open {};
    return ::lstat(pathBytes.constData(), &named) == 0 && ::fstat(LogHandle.Get(), &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

std::optional<LogError> LogState::keepAtPath(LogStepOutcome& outcome) {
    const auto writeError = [&](int error) { return LogError{LogStep::Write, LogPath, {}, error}; };
    if (LogHandle.Valid() && stillAtPath()) {
        const qint64 size = sizeOf(LogHandle.Get());
        if (size >= writtenEnd && !endIsOurs()) {
            // Written over in place (cp over the log): what is there now is not our log. It is
            // opened afresh, so moved aside unless it is a log of ours, once our lock is gone.
            LogHandle.Reset();
            LogOpenResult opened = OpenLogFile(LogPath, openOptions());
            if (opened.Error)
                return writeError(opened.Error->Errno);
            if (!outcome.Renewed) {
                outcome.Renewed = LogRenewal::Foreign;
                outcome.BackupName = opened.BackupName;
            }
            take(std::move(opened));
            return std::nullopt;
        }
        if (size == writtenEnd)
            return std::nullopt;
        // Shortened (copy-truncate rotation) or added to by someone else: the record goes on at
        // the end, after a header when the file was emptied, on a line of its own.
        bool wrote = false;
        if (const int error = CompleteLogEnd(LogHandle.Get(), &wrote))
            return writeError(error);
        if (!outcome.Renewed)
            outcome.Renewed = size < writtenEnd ? LogRenewal::Truncated : LogRenewal::Appended;
        rememberEnd();
        return std::nullopt;
    }
    // A handle closed by a failed reopening is no news; a file gone from its path is.
    const bool reopening = !LogHandle.Valid();
    struct stat named {};
    const bool somethingThere = ::lstat(pathBytes.constData(), &named) == 0;
    LogOpenResult opened = OpenLogFile(LogPath, openOptions());
    // The file that lost its name is kept open until another one takes its place, so that the
    // next step looks again.
    if (opened.Error)
        return writeError(opened.Error->Errno);
    if (!reopening && !outcome.Renewed) {
        outcome.Renewed = somethingThere ? LogRenewal::Replaced : LogRenewal::Removed;
        outcome.BackupName = opened.BackupName;
    }
    take(std::move(opened));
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
        return {LogStepResult::NoReading, {}, false, {}, {}};
    const QTime second(moment.Time.hour(), moment.Time.minute(), moment.Time.second());
    LastLoggedTime = NowTimeText;
    // Only the very same second is skipped: a clock set back writes its records again.
    if (moment.Date == lastLoggedDate && second == lastLoggedSecond)
        return {LogStepResult::SameSecond, {}, false, {}, {}};
    lastLoggedDate = moment.Date;
    lastLoggedSecond = second;
    const QByteArray record =
        LogRecord(DateText(moment.Date, settings), NowTimeText, *mean, settings);

    LogStepOutcome outcome;
    std::optional<LogError> error;
    // A file that loses its name while the record goes in gets it again in the new one.
    for (int attempt = 0; attempt < 2 && !error; ++attempt) {
        error = keepAtPath(outcome);
        if (error)
            break;
        const qint64 before = sizeOf(LogHandle.Get());
        int written = WriteWhole(LogHandle.Get(), record);
        if (written == 0 && Sync && ::fdatasync(LogHandle.Get()) != 0)
            written = errno;
        if (written != 0) {
            error = LogError{LogStep::Write, LogPath, {}, written};
            break;
        }
        rememberEnd();
        // Shortened while the record went in: the next step finds it shorter than this.
        writtenEnd = std::max(writtenEnd, before + record.size());
        if (stillAtPath())
            break;
    }
    if (!error) {
        outcome.Result = LogStepResult::Written;
        return outcome;
    }
    outcome.Result = LogStepResult::Failed;
    outcome.Error = error;
    outcome.FirstFailure = !writeFailureReported;
    writeFailureReported = true;
    return outcome;
}

void LogState::CloseLog() {
    if (!Recording)
        return;
    LogHandle.Reset();
    Recording = false;
}
