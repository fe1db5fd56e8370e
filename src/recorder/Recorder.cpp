#include "Recorder.h"

#include "Clock.h"
#include "EComPort.h"
#include "LogError.h"
#include "PortDiagnosis.h"
#include "PortReason.h"
#include "TComPort.h"

#include <QTimer>
#include <cmath>

namespace {

QString oneLine(QString text) {
    return text.replace(u'\n', u' ');
}

QString seconds(std::chrono::steady_clock::duration duration) {
    const std::chrono::duration<double> s = duration;
    return QString::number(s.count(), 'f', 1).replace(u'.', u',');
}

} // namespace

QString DailyLogPath(const QString& path, QDate date) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A leading dot names a hidden file, it starts no extension.
    const bool hasExtension = dot > slash + 1;
    const qsizetype at = hasExtension ? dot : path.size();
    return path.left(at) + u'-' + date.toString(Qt::ISODate) + path.mid(at);
}

Recorder::Recorder(RecorderSettings settings, const Clock& clock, RegionalSettings regional,
                   QObject* parent)
    : QObject(parent), port(new TComPort(this)), link(*port), Board(link.Board),
      settings(std::move(settings)), clock(clock), regional(std::move(regional)),
      pollTimer(new QTimer(this)), tickTimer(new QTimer(this)), thresholdTimer(new QTimer(this)) {
    Log.Sync = this->settings.Sync;
    // A restart, a clock set back or a day come again goes on in the file already there.
    Log.ContinueOwnLog = this->regional;
    Log.Notice = [this](const QString& line) { say(line); };
    port->Port = this->settings.Port;
    port->OnRxChar = [this](QObject*, int count) { link.Receive(count); };
    link.SetRetryInterval(this->settings.RetryInterval);
    link.Answered = [this](const ReplyEffects& effects) { answered(effects); };
    link.LineLost = [this](const EComPort& error) { lineLost(error); };
    link.LineBack = [this] {
        say(QStringLiteral("liaison rétablie avec %1 après %2 s d'interruption")
                .arg(this->settings.Port, seconds(std::chrono::steady_clock::now() - lostAt)));
        requestsWithoutReading = 0;
        // Ask at once rather than up to a poll later; the rhythm starts again here.
        if (pollTimer->isActive())
            pollTimer->start();
        Poll();
        readThresholds();
        followLink();
    };
    thresholdTimer->setInterval(this->settings.ThresholdInterval);
    connect(thresholdTimer, &QTimer::timeout, this, &Recorder::readThresholds);
    pollTimer->setInterval(this->settings.PollInterval);
    connect(pollTimer, &QTimer::timeout, this, &Recorder::Poll);
    // Kept against the monotonic clock: a coarse timer's slack would stretch a long period.
    tickTimer->setSingleShot(true);
    tickTimer->setTimerType(Qt::PreciseTimer);
    period = std::chrono::nanoseconds(std::llround(this->settings.Period * 1e9));
    connect(tickTimer, &QTimer::timeout, this, [this] {
        scheduleTick();
        Tick();
    });
}

Recorder::~Recorder() {
    Stop();
}

bool Recorder::PortOpen() const {
    return link.Connected();
}

void Recorder::say(const QString& line) const {
    if (Report)
        Report(line);
}

std::optional<LogError> Recorder::Start() {
    if (std::optional<LogError> error =
            settings.Daily ? ensureDayLog(ReadMoment(clock).Date) : Log.OpenLog(settings.Output))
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
                .arg(settings.Port, PortReasonText(e.ErrorCode()), hint,
                     QString::number(settings.RetryInterval.count() / 1000.0)));
        lostAt = std::chrono::steady_clock::now();
        link.KeepTrying();
    }
    pollTimer->start();
    thresholdTimer->start();
    ticksFrom = std::chrono::steady_clock::now();
    scheduleTick();
    // The first request goes out now rather than a poll later; the thresholds wait their turn.
    Poll();
    readThresholds();
    followLink();
    return std::nullopt;
}

void Recorder::scheduleTick() {
    // The next multiple of the period after now: a recorder held up (a frozen disk) skips the
    // ticks it missed rather than firing them all at once.
    const auto now = std::chrono::steady_clock::now();
    const auto due = ticksFrom + period * ((now - ticksFrom) / period + 1);
    tickTimer->start(std::chrono::ceil<std::chrono::milliseconds>(due - now));
}

void Recorder::StopTimers() {
    pollTimer->stop();
    tickTimer->stop();
    thresholdTimer->stop();
}

void Recorder::readThresholds() {
    if (!link.Connected())
        return;
    try {
        link.RequestTH();
        link.RequestTL();
    } catch (const EComPort& e) {
        say(QStringLiteral("lecture des seuils non envoyée sur %1 : %2")
                .arg(settings.Port, PortReasonText(e.ErrorCode())));
    }
}

void Recorder::followLink() {
    const bool up = LinkUp();
    if (linkToldUp == up)
        return;
    linkToldUp = up;
    if (OnLinkChanged)
        OnLinkChanged(up);
}

void Recorder::Stop() {
    StopTimers();
    try {
        link.Close();
    } catch (const EComPort&) {
        // A line that cannot even be flushed is let go: the recorder is stopping, and runs from
        // its destructor too.
        port->Abandon();
    }
    Log.CloseLog();
}

void Recorder::Poll() {
    if (OnAlive)
        OnAlive();
    try {
        link.Poll();
    } catch (const EComPort& e) {
        // The line is there but took nothing (held by XOFF): the next poll tries again.
        say(QStringLiteral("requête non envoyée sur %1 : %2")
                .arg(settings.Port, PortReasonText(e.ErrorCode())));
    }
}

void Recorder::answered(const ReplyEffects& effects) {
    if (effects.TH || effects.TL) {
        const std::optional<double> th = effects.TH ? effects.TH : Counters.TH;
        const std::optional<double> tl = effects.TL ? effects.TL : Counters.TL;
        Counters.TH = th;
        Counters.TL = tl;
        if (th && tl && OnThresholds)
            OnThresholds(*th, *tl);
    }
    if (!effects.Temperature) {
        // Given up or drowned in noise: a board that keeps this up is said to be silent.
        if (effects.End != ReplyEnd::Interpreted &&
            ++requestsWithoutReading == SilentAfterRequests && !boardSilent) {
            boardSilent = true;
            silentSince = std::chrono::steady_clock::now();
            say(QStringLiteral("la carte ne répond plus sur %1").arg(settings.Port));
            followLink();
        }
        return;
    }
    requestsWithoutReading = 0;
    Counters.Readings += 1;
    Counters.LastReading = Board.LastTemperature;
    Counters.LastReadingAt = std::chrono::steady_clock::now();
    if (boardSilent) {
        boardSilent = false;
        say(QStringLiteral("la carte répond de nouveau sur %1 après %2 s de silence")
                .arg(settings.Port, seconds(Counters.LastReadingAt - silentSince)));
        followLink();
    }
}

void Recorder::lineLost(const EComPort& error) {
    lostAt = std::chrono::steady_clock::now();
    requestsWithoutReading = 0;
    boardSilent = false;
    say(QStringLiteral("liaison perdue avec %1 : %2 Nouvel essai toutes les %3 s.")
            .arg(settings.Port, PortReasonText(error.ErrorCode()),
                 QString::number(settings.RetryInterval.count() / 1000.0)));
    followLink();
}

std::optional<LogError> Recorder::ensureDayLog(QDate date) {
    if (!settings.Daily || (date == logDay && Log.Recording))
        return std::nullopt;
    Log.CloseLog();
    std::optional<LogError> error = Log.OpenLog(DailyLogPath(settings.Output, date));
    if (!error)
        logDay = date;
    return error;
}

void Recorder::recordLost(const LogError& error) {
    Counters.WriteFailures += 1;
    if (lostRecords) {
        *lostRecords += 1;
        return;
    }
    // Each episode is said once, when it starts; its end says how much it cost.
    lostRecords = 1;
    say(oneLine(LogErrorText(error)));
}

void Recorder::ReopenLog() {
    if (const std::optional<LogError> error = Log.Reopen())
        say(oneLine(LogErrorText(*error)));
    else if (Log.Recording)
        say(QStringLiteral("journal rouvert : %1").arg(Log.LogPath));
}

void Recorder::Tick() {
    const TickEnd tick = link.EndTick(clock);
    Counters.Ticks += 1;
    if (!tick.Mean)
        Counters.EmptyTicks += 1;
    else if (OnMean)
        OnMean(*tick.Mean);
    const std::optional<LogError> dayFailure = ensureDayLog(tick.At.Date);
    const LogStepOutcome logged = Log.LoggingStep(tick.Mean, tick.At, regional);
    if (logged.Renewed)
        say(LogRenewalText(*logged.Renewed, Log.LogPath, logged.BackupName));
    switch (logged.Result) {
    case LogStepResult::Written:
        Counters.Records += 1;
        if (lostRecords) {
            say(QStringLiteral("écriture rétablie dans %1 après %2 relevés perdus")
                    .arg(Log.LogPath)
                    .arg(*lostRecords));
            lostRecords.reset();
        }
        break;
    case LogStepResult::Failed:
        recordLost(*logged.Error);
        break;
    case LogStepResult::NotRecording:
        // The day's file could not be made: a tick with a mean loses its record.
        if (tick.Mean && dayFailure)
            recordLost(*dayFailure);
        break;
    case LogStepResult::NoReading:
    case LogStepResult::SameSecond:
        break;
    }
    // Once the tick is done, so that the metrics count its record at once, not a poll later.
    if (OnAlive)
        OnAlive();
}
