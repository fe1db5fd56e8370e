#include "TickLog.h"

#include "LogError.h"
#include "SaidText.h"

namespace {

// A new day's file that cannot be made while the recording runs: the window's words for a
// recording that never started would be false here.
QString dayFileText(const LogError& error) {
    return QStringLiteral("impossible de créer le fichier du jour « %1 » : %2 L'enregistrement "
                          "continue et le fichier sera tenté de nouveau à chaque période.")
        .arg(error.Path, SystemReasonText(error.Errno));
}

} // namespace

std::optional<LogError> TickLog::EnsureDayLog(QDate date) {
    if (!DailyPath || (date == logDay && log.Recording))
        return std::nullopt;
    log.CloseLog();
    std::optional<LogError> error = log.OpenLog(DailyPath(date));
    if (!error)
        logDay = date;
    return error;
}

void TickLog::lose(TickLogged& logged, const LogError& error, std::uint64_t records,
                   const QString& text) {
    logged.Lost = true;
    lostInAll += records;
    if (lostRecords) {
        *lostRecords += records;
        return;
    }
    // Each episode is said once, when it starts; its end says how much it cost.
    lostRecords = records;
    logged.Said << (text.isEmpty() ? OneLine(LogErrorText(error)) : text);
}

TickLogged TickLog::Follow(const TickEnd& tick, const RegionalSettings& regional) {
    TickLogged logged;
    const auto started = time.Now();
    const std::optional<LogError> dayFailure = EnsureDayLog(tick.At.Date);
    logged.Step = log.LoggingStep(tick.Mean, tick.At, regional);
    if (logged.Step.Renewed)
        logged.Said << LogRenewalText(*logged.Step.Renewed, log.LogPath, logged.Step.BackupName);
    switch (logged.Step.Result) {
    case LogStepResult::Written:
        if (lostRecords) {
            logged.Said << QStringLiteral("écriture rétablie dans %1 après %2 relevés perdus")
                               .arg(log.LogPath)
                               .arg(*lostRecords);
            lostRecords.reset();
        }
        break;
    case LogStepResult::Failed:
        lose(logged, *logged.Step.Error, 1);
        break;
    case LogStepResult::NotRecording:
        // The day's file could not be made: a tick with a mean loses its record.
        if (tick.Mean && dayFailure)
            lose(logged, *dayFailure, 1, dayFileText(*dayFailure));
        break;
    case LogStepResult::NoReading:
    case LogStepResult::SameSecond:
        break;
    }
    // A write held up by the disk (frozen, remounting): the ticks it swallowed are lost
    // records too, said when it returns.
    logged.Stalled = time.Now() - started;
    if (Period && Period->count() > 0 && logged.Stalled >= *Period) {
        logged.MissedPeriods = static_cast<std::uint64_t>(logged.Stalled / *Period);
        lostInAll += logged.MissedPeriods;
        logged.Said << QStringLiteral("l'écriture dans %1 a été bloquée %2 s : %3 périodes "
                                      "sans relevé")
                           .arg(log.LogPath, SecondsText(logged.Stalled))
                           .arg(logged.MissedPeriods);
    }
    return logged;
}
