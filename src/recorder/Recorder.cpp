#include "Recorder.h"

#include "Clock.h"
#include "EComPort.h"
#include "LogError.h"
#include "PortReason.h"
#include "TComPort.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>
#include <span>
#include <unistd.h>
#include <vector>

namespace {

off_t filePosition(const LogState& log) {
    return log.Recording ? ::lseek(log.LogHandle.Get(), 0, SEEK_CUR) : -1;
}

QString oneLine(QString text) {
    return text.replace(u'\n', u' ');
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
    : QObject(parent), settings(std::move(settings)), clock(clock), regional(std::move(regional)),
      pollTimer(new QTimer(this)), tickTimer(new QTimer(this)), retryTimer(new QTimer(this)),
      replyTimer(new QTimer(this)) {
    Log.Sync = this->settings.Sync;
    // A restart, a clock set back or a day come again goes on in the file already there.
    Log.ContinueOwnLog = this->regional;
    pollTimer->setInterval(PollIntervalMs);
    // Truncated toward zero like every real-to-integer conversion of the window.
    tickTimer->setInterval(static_cast<int>(this->settings.Period * 1000));
    retryTimer->setInterval(RetryIntervalMs);
    connect(pollTimer, &QTimer::timeout, this, &Recorder::Poll);
    connect(tickTimer, &QTimer::timeout, this, &Recorder::Tick);
    connect(retryTimer, &QTimer::timeout, this, &Recorder::TryReconnect);
    replyTimer->setSingleShot(true);
    connect(replyTimer, &QTimer::timeout, this, [this] { answer(Board.Interpret({})); });
}

Recorder::~Recorder() {
    Stop();
}

void Recorder::say(const QString& line) const {
    if (Report)
        Report(line);
}

std::optional<LogError> Recorder::Start() {
    if (std::optional<LogError> error =
            settings.Daily ? ensureDayLog(ReadMoment(clock).Date) : Log.OpenLog(settings.Output))
        return error;
    Chart.Restart();
    say(QStringLiteral("enregistrement de %1 dans %2, une ligne toutes les %3 s")
            .arg(settings.Port, Log.LogPath, QString::number(settings.Period)));
    QString reason;
    if (openPort(&reason)) {
        // Up until a failure says otherwise; the first reading proves nothing more.
        linkUp = true;
    } else {
        say(QStringLiteral("port %1 indisponible : %2 Nouvel essai toutes les 2 s.")
                .arg(settings.Port, reason));
        lossReported = true;
        lostAt = std::chrono::steady_clock::now();
        retryTimer->start();
    }
    pollTimer->start();
    tickTimer->start();
    // The first request goes out now rather than a second later.
    Poll();
    return std::nullopt;
}

void Recorder::StopTimers() {
    pollTimer->stop();
    tickTimer->stop();
    retryTimer->stop();
    replyTimer->stop();
}

void Recorder::Stop() {
    StopTimers();
    closePort();
    Log.CloseLog();
}

bool Recorder::openPort(QString* reason) {
    auto opened = std::make_unique<TComPort>();
    opened->Port = settings.Port;
    opened->OnRxChar = [this](QObject*, int count) { onReceive(count); };
    try {
        opened->Open();
    } catch (const EComPort& e) {
        *reason = PortReasonText(e.ErrorCode());
        return false;
    }
    // Half a reply from before belongs to the old line.
    Board.DropHeldByte();
    Board.ClearFlags();
    port = std::move(opened);
    return true;
}

void Recorder::closePort() {
    port.reset();
}

void Recorder::Poll() {
    if (OnAlive)
        OnAlive();
    if (!port)
        return;
    try {
        // Skipped while the previous request still waits for its reply.
        if (const TRequestFrame* frame = Board.ReadTemperatureRequest())
            port->Write(frame->data(), static_cast<int>(frame->size()));
    } catch (const EComPort& e) {
        linkFailed(PortReasonText(e.ErrorCode()));
    }
    armReplyTimer();
}

void Recorder::onReceive(int count) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
    int received = 0;
    try {
        received = port->Read(buffer.data(), count);
    } catch (const EComPort& e) {
        linkFailed(PortReasonText(e.ErrorCode()));
        armReplyTimer();
        return;
    }
    answer(Board.Interpret(std::span(buffer.data(), static_cast<std::size_t>(received))));
}

void Recorder::answer(const std::optional<ReplyEffects>& effects) {
    if (effects) {
        Board.ClearFlags();
        if (effects->Temperature)
            noteReading();
    }
    armReplyTimer();
}

void Recorder::noteReading() {
    Counters.Readings += 1;
    Counters.LastReading = Board.LastTemperature;
    Counters.LastReadingAt = std::chrono::steady_clock::now();
    if (linkUp)
        return;
    linkUp = true;
    if (lossReported) {
        const std::chrono::duration<double> lost = Counters.LastReadingAt - lostAt;
        say(QStringLiteral("liaison rétablie avec %1 après %2 s d'interruption")
                .arg(settings.Port, QString::number(lost.count(), 'f', 1).replace(u'.', u',')));
    }
    lossReported = false;
}

void Recorder::armReplyTimer() {
    const std::optional<BoardProtocol::TimePoint> due = Board.Due();
    if (!due) {
        replyTimer->stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Board.Now());
    replyTimer->start(std::max(wait, std::chrono::milliseconds(0)));
}

void Recorder::linkFailed(const QString& reason) {
    if (!retryTimer->isActive()) {
        if (!lossReported) {
            lossReported = true;
            lostAt = std::chrono::steady_clock::now();
            say(QStringLiteral("liaison perdue avec %1 : %2 Nouvel essai toutes les 2 s.")
                    .arg(settings.Port, reason));
        }
        linkUp = false;
        retryTimer->start();
    }
    Board.ClearFlags();
    Board.DropHeldByte();
    // Not from inside the port's own notification: it still runs.
    QTimer::singleShot(0, this, [this] {
        if (retryTimer->isActive())
            closePort();
    });
}

void Recorder::TryReconnect() {
    closePort();
    QString reason;
    if (!openPort(&reason))
        return;
    retryTimer->stop();
    // Ask at once rather than up to a second later; the one-second rhythm starts again here.
    if (pollTimer->isActive())
        pollTimer->start();
    Poll();
}

std::optional<LogError> Recorder::ensureDayLog(QDate date) {
    if (!settings.Daily || date == logDay)
        return std::nullopt;
    Log.CloseLog();
    std::optional<LogError> error = Log.OpenLog(DailyLogPath(settings.Output, date));
    if (!error)
        logDay = date;
    return error;
}

void Recorder::ReopenLog() {
    if (const std::optional<LogError> error = Log.Reopen())
        say(oneLine(LogErrorText(*error)));
    else if (Log.Recording)
        say(QStringLiteral("journal rouvert : %1").arg(Log.LogPath));
}

void Recorder::Tick() {
    if (OnAlive)
        OnAlive();
    Chart.Advance();
    const std::optional<double> mean = Chart.EndTick(Board.SampleSum, Board.SampleCount);
    Counters.Ticks += 1;
    if (!mean)
        Counters.EmptyTicks += 1;
    const Moment now = ReadMoment(clock);
    if (const std::optional<LogError> error = ensureDayLog(now.Date)) {
        // Said once; every tick tries again.
        if (!dayOpenFailureReported)
            say(oneLine(LogErrorText(*error)));
        dayOpenFailureReported = true;
    } else {
        dayOpenFailureReported = false;
    }

    const off_t before = filePosition(Log);
    const LogStepOutcome step = Log.LoggingStep(mean, now, regional);
    if (step.FirstFailure)
        say(oneLine(LogErrorText(*step.Error)));
    if (step.Renewed)
        say(LogRenewalText(*step.Renewed, Log.LogPath, step.BackupName));
    if (!mean || !Log.Recording)
        return;
    // The log writes at most one record a second of the same day; a tick that was due one and
    // left the file as it was met a failure.
    const QDateTime second(now.Date, QTime(now.Time.hour(), now.Time.minute(), now.Time.second()));
    const bool due = second != lastMeanSecond;
    lastMeanSecond = second;
    if (filePosition(Log) > before)
        Counters.Records += 1;
    else if (due)
        Counters.WriteFailures += 1;
}
