#include "Clock.h"
#include "DiagnosticOutput.h"
#include "FileName.h"
#include "LogError.h"
#include "MqttForget.h"
#include "MqttPublisher.h"
#include "PortDiagnosis.h"
#include "QtTranslations.h"
#include "Recorder.h"
#include "RecorderMetrics.h"
#include "RecorderOptions.h"
#include "RegionalFormats.h"
#include "ServiceNotify.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// A supervisor may start the program with 0, 1 or 2 closed: the next file opened would take that
// number, and standard error would write into it. /dev/null takes them first.
void fillStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", O_RDWR);
        // The lowest free number is taken, which is this one; anything else is not ours to keep.
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
}

// The arguments with their bytes: a file name that is not UTF-8 must reach the system as typed.
QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << FileNameText(argv[i]);
    return arguments;
}

// What the log will look like when the system gives no regional settings at all, as a service,
// a container or a fresh image often does; empty when it gives some.
QString formatsWithoutRegion(const RegionalSettings& regional) {
    if (QLocale::system().language() != QLocale::C)
        return {};
    const QDateTime now = QDateTime::currentDateTime();
    const RegionalSettings french = RegionalSettings::FromLocale(QLocale(QLocale::French));
    return QStringLiteral("aucun réglage régional (locale C ou POSIX) : le journal s'écrit avec "
                          "des dates comme %1, des heures comme %2 et des températures comme "
                          "%3 ; pour d'autres formats, --regional fr_FR (%4, %5), de_CH, "
                          "en_US...")
        .arg(DateText(now.date(), regional), TimeText(now.time(), regional),
             FixedText(22.5, 2, regional), DateText(now.date(), french),
             FixedText(22.5, 2, french));
}

const char* signalName(int number) {
    return number == SIGINT ? "SIGINT" : number == SIGHUP ? "SIGHUP" : "SIGTERM";
}

} // namespace

int main(int argc, char** argv) {
    fillStandardDescriptors();
    // A full disk or a gone reader is an error to report, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    // From the start: a stop asked for before the loop runs is handled once it runs. The stop
    // runs from the event loop, between two handlers, never inside a signal handler.
    TerminationSignals stopSignals;
    // SIGHUP asks for the log to be reopened (log rotation), as often as it comes.
    stopSignals.Repeatable(SIGHUP);

    LoadQtTranslations(app);

    const CommandLineOutcome outcome = ParseRecorderCommandLine(
        argumentsOf(argc, argv), qEnvironmentVariable("CREDENTIALS_DIRECTORY"));
    std::fputs(outcome.StandardOutput.toLocal8Bit().constData(), stdout);
    std::fputs(outcome.StandardError.toLocal8Bit().constData(), stderr);
    if (!outcome.Options)
        return outcome.ExitCode;
    const RecorderOptions& options = *outcome.Options;
    if (options.Diagnostic) {
        // Status 1 when a check finds what keeps the port from serving.
        bool problem = false;
        for (const PortCheck& check : DiagnosePort(options.Port)) {
            std::printf("%s\n", check.Line().toLocal8Bit().constData());
            problem = problem || check.Outcome == PortCheck::Verdict::Problem;
        }
        return problem ? FatalExitCode : 0;
    }
    if (options.MqttForget) {
        const MqttForgetOutcome forgotten = ForgetMqttRoom(options.Mqtt);
        for (const QString& line : forgotten.Lines)
            std::printf("%s\n", line.toLocal8Bit().constData());
        if (!forgotten.Done)
            std::fprintf(stderr, "korvanel-enregistreur : %s\n",
                         forgotten.Error.toLocal8Bit().constData());
        return forgotten.Done ? 0 : FatalExitCode;
    }
    // From here on, nothing said waits for a reader: a paused terminal or a full pipe costs
    // lines, never records.
    // Two recorders in one terminal or journal: each line names its room.
    DiagnosticOutput diagnostics(
        STDERR_FILENO, options.Room.isEmpty()
                           ? QStringLiteral("korvanel-enregistreur")
                           : QStringLiteral("korvanel-enregistreur (%1)").arg(options.Room));
    diagnostics.CatchQtMessages();
    const auto printLine = [&diagnostics](const QString& line) { diagnostics.Say(line); };
    // The service's status line names the room: `systemctl status 'korvanel-enregistreur@*'`.
    const QString statusPrefix =
        options.Room.isEmpty() ? QString() : QStringLiteral("%1 : ").arg(options.Room);
    const auto status = [&statusPrefix](const QString& line) {
        ServiceNotify::Status(statusPrefix + line);
    };

    std::unique_ptr<RecorderMetrics> metrics;
    if (!options.MetricsHost.isEmpty()) {
        try {
            metrics = std::make_unique<RecorderMetrics>(options.MetricsHost, options.MetricsPort,
                                                        options.Port, options.Room);
            metrics->SetAlertBounds(options.AlertLow, options.AlertHigh);
        } catch (const std::exception&) {
            // The library's own words say no more than this, and in English.
            printLine(QStringLiteral("impossible de servir les métriques sur %1:%2 : l'adresse "
                                     "est déjà utilisée, ou n'est pas une adresse de cette "
                                     "machine")
                          .arg(options.MetricsHost)
                          .arg(options.MetricsPort));
            return FatalExitCode;
        }
    }

    // The broker never holds the recording back: publishing only hands the value over.
    std::unique_ptr<MqttPublisher> publisher;
    if (!options.Mqtt.Host.isEmpty()) {
        publisher = std::make_unique<MqttPublisher>(options.Mqtt);
        publisher->Report = [&](const QString& line) {
            printLine(line);
            status(line);
        };
        publisher->Start();
    }

    SystemClock clock;
    RecorderSettings settings{options.Port, options.Output, options.Period, options.Daily,
                              options.Sync};
    const RegionalSettings regional = options.Regional
                                          ? RegionalSettings::FromLocale(*options.Regional)
                                          : RegionalSettings::FromSystem();
    if (!options.Regional)
        if (const QString formats = formatsWithoutRegion(regional); !formats.isEmpty())
            printLine(formats);
    Recorder recorder(settings, clock, regional);
    // The same lines show in `systemctl status`.
    QObject::connect(&recorder, &Recorder::Said, &app, [&](const QString& line) {
        printLine(line);
        status(line);
    });
    QObject::connect(&recorder, &Recorder::Alive, &app, [&] {
        ServiceNotify::Watchdog();
        if (metrics)
            metrics->Update(recorder.Counters, recorder.BoardAnswers());
    });
    QObject::connect(&recorder, &Recorder::Thresholds, &app, [&](double th, double tl) {
        if (metrics)
            metrics->UpdateThresholds(th, tl);
        if (publisher)
            publisher->PublishThresholds(th, tl);
    });
    QObject::connect(&recorder, &Recorder::AnswersChanged, &app, [&](bool up) {
        // Shown at once, not at the next poll.
        if (metrics)
            metrics->Update(recorder.Counters, up);
        if (publisher)
            publisher->PublishLink(up);
    });
    // The tick's mean: the value of the record, on MQTT and in the metrics alike.
    QObject::connect(&recorder, &Recorder::Temperature, &app, [&](double mean) {
        if (metrics)
            metrics->UpdateTemperature(mean);
        if (publisher)
            publisher->PublishTemperature(mean);
    });
    if (const std::optional<LogError> error = recorder.Start()) {
        printLine(OneLine(LogErrorText(*error)));
        return error->Errno == BackupsExhausted ? BackupsExhaustedExitCode : FatalExitCode;
    }
    ServiceNotify::Ready(statusPrefix +
                         QStringLiteral("Enregistrement dans %1").arg(recorder.CurrentLogPath()));

    QObject::connect(&stopSignals, &TerminationSignals::Received, &app, [&](int number) {
        if (number == SIGHUP) {
            recorder.ReopenLog();
            return;
        }
        printLine(QStringLiteral("arrêt demandé (%1)").arg(QLatin1String(signalName(number))));
        ServiceNotify::Stopping();
        // The manager hears it unless it does not read: then the stop goes on without it.
        ServiceNotify::Flush(std::chrono::milliseconds(300));
        recorder.Stop();
        app.quit();
    });
    return app.exec();
}
