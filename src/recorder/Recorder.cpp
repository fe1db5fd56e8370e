#include "Recorder.h"

#include "Clock.h"
#include "DailyName.h"
#include "EComPort.h"
#include "LogError.h"
#include "PortDiagnosis.h"
#include "PortReason.h"
#include "TComPort.h"

#include <cmath>

namespace {

LinkPlan planOf(const RecorderSettings& settings) {
    LinkPlan plan;
    plan.PollInterval = settings.PollInterval;
    plan.TickPeriod = std::chrono::nanoseconds(std::llround(settings.Period * 1e9));
    plan.ThresholdRefresh = settings.ThresholdInterval;
    plan.RetryInterval = settings.RetryInterval;
    return plan;
}

} // namespace

Recorder::Recorder(RecorderSettings settings, const Clock& clock, RegionalSettings regional,
                   AcquisitionTime& time, SerialDeviceFactory openDevice, QObject* parent)
    : QObject(parent), port(new TComPort(this, std::move(openDevice))),
      link(*port, clock, time, planOf(settings)), settings(std::move(settings)), clock(clock),
      regional(std::move(regional)), tickLog(Log, time) {
    Log.Sync = this->settings.Sync;
    // A restart, a clock set back or a day come again goes on in the file already there.
    Log.ContinueOwnLog = this->regional;
    Log.Notice = [this](const QString& line) { say(line); };
    port->Port = this->settings.Port;
    tickLog.Period = link.TickSchedule().Interval();
    if (this->settings.Daily)
        tickLog.DailyPath = [this](QDate date) {
            return DailyLogPath(this->settings.Output, date);
        };

    const QString& name = this->settings.Port;
    connect(&link, &BoardLink::Answered, this, &Recorder::answered);
    connect(&link, &BoardLink::TickEnded, this, &Recorder::ticked);
    connect(&link, &BoardLink::Polled, this, &Recorder::Alive);
    connect(&link, &BoardLink::Reading, this, [this](double celsius) {
        Counters.Readings += 1;
        Counters.LastReading = celsius;
        Counters.LastReadingAt = link.Time().Now();
    });
    connect(&link, &BoardLink::AnswersChanged, this, &Recorder::AnswersChanged);
    connect(&link, &BoardLink::BoardSilent, this,
            [this, &name] { say(QStringLiteral("la carte ne répond plus sur %1").arg(name)); });
    connect(&link, &BoardLink::BoardSpeaks, this, [this, &name](auto silence) {
        say(QStringLiteral("la carte répond de nouveau sur %1 après %2 s de silence")
                .arg(name, SecondsText(silence)));
    });
    connect(&link, &BoardLink::LineLost, this, [this, &name](const EComPort& error) {
        say(QStringLiteral("liaison perdue avec %1 : %2 Nouvel essai toutes les %3 s.")
                .arg(name, PortReasonText(error.ErrorCode()), link.RetrySecondsText()));
    });
    connect(&link, &BoardLink::LineBack, this, [this, &name](auto away) {
        say(QStringLiteral("liaison rétablie avec %1 après %2 s d'interruption")
                .arg(name, SecondsText(away)));
    });
    connect(&link, &BoardLink::LineHeld, this, [this, &name](const EComPort& error) {
        // The line is there but takes nothing (held by XOFF): said once, until it takes again.
        say(QStringLiteral("requête non envoyée sur %1 : %2")
                .arg(name, PortReasonText(error.ErrorCode())));
    });
    connect(&link, &BoardLink::LineFreed, this, [this, &name] {
        say(QStringLiteral("les requêtes passent de nouveau sur %1").arg(name));
    });
    connect(&link, &BoardLink::FollowerFailed, this, [this](const QString& what) {
        say(QStringLiteral("erreur inattendue, la mesure continue : %1").arg(what));
    });
}

Recorder::~Recorder() {
    // Followers may be gone already: a recorder being destroyed says nothing more.
    blockSignals(true);
    Stop();
}

std::optional<LogError> Recorder::Start() {
    if (std::optional<LogError> error = settings.Daily
                                            ? tickLog.EnsureDayLog(ReadMoment(clock).Date)
                                            : Log.OpenLog(settings.Output))
        return error;
    say(QStringLiteral("enregistrement de %1 dans %2, une ligne toutes les %3 s")
            .arg(settings.Port, Log.LogPath, QString::number(settings.Period)));
    try {
        link.Open();
    } catch (const EComPort& e) {
        // What to do about it is looked for once, not at every retry.
        QString hint = OpeningFailureHint(settings.Port, e.ErrorCode(),
                                          e.Opening().value_or(OpenCause::Unknown));
        if (!hint.isEmpty())
            hint.prepend(u' ');
        say(QStringLiteral("port %1 indisponible : %2%3 Nouvel essai toutes les %4 s.")
                .arg(settings.Port, PortReasonText(e.ErrorCode()), hint, link.RetrySecondsText()));
        link.KeepTrying();
    }
    // The service manager and the metrics hear of the start at once, not a poll later.
    emit Alive();
    return std::nullopt;
}

void Recorder::Stop() {
    try {
        link.Close();
    } catch (const EComPort&) {
        // A line that cannot even be flushed is let go: the recorder is stopping, and runs from
        // its destructor too.
        port->Abandon();
    }
    Log.CloseLog();
}

void Recorder::answered(const ReplyEffects& effects) {
    if (!effects.TH && !effects.TL)
        return;
    const std::optional<double> th = effects.TH ? effects.TH : Counters.TH;
    const std::optional<double> tl = effects.TL ? effects.TL : Counters.TL;
    Counters.TH = th;
    Counters.TL = tl;
    if (th && tl)
        emit Thresholds(*th, *tl);
}

void Recorder::ReopenLog() {
    if (const std::optional<LogError> error = Log.Reopen())
        say(OneLine(LogErrorText(*error)));
    else if (Log.Recording)
        say(QStringLiteral("journal rouvert : %1").arg(Log.LogPath));
}

void Recorder::ticked(const TickEnd& tick) {
    Counters.Ticks += 1;
    if (!tick.Mean) {
        Counters.EmptyTicks += 1;
    } else {
        Counters.LastMean = tick.Mean;
        emit Temperature(*tick.Mean);
    }
    const TickLogged logged = tickLog.Follow(tick, regional);
    if (logged.Step.Result == LogStepResult::Written)
        Counters.Records += 1;
    Counters.WriteFailures += (logged.Lost ? 1 : 0) + logged.MissedPeriods;
    for (const QString& line : logged.Said)
        say(line);
    // Once the tick is done, so that the metrics count its record at once, not a poll later.
    emit Alive();
}
