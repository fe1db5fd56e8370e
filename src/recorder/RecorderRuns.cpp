/*
 * Runs the job the parsed options ask for and turns its result into the process's exit status. The
 * port check and the broker clean-up print their lines and return. The recording builds a service,
 * adds its outputs, prepares them, opens the log, and only then enters the event loop, which a
 * stop signal ends. The order matters: an output that refuses makes the function return before the
 * log is opened.
 */
#include "RecorderRuns.h"

#include "Clock.h"
#include "MetricsOutput.h"
#include "MqttForget.h"
#include "MqttOutput.h"
#include "PortDiagnosis.h"
#include "RecorderService.h"
#include "RegionalFormats.h"
#include "ServiceNotification.h"
#include "StandardErrorLines.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// What the log will look like when the system gives no regional settings at all, as a service,
// a container or a fresh image often does; empty when it gives some.
QString formatsWithoutRegion(const RegionalSettings& regional) {
    // Any language but C means the system did give regional settings; the empty result tells the
    // caller to say nothing.
    if (QLocale::system().language() != QLocale::C)
        return {};
    // Read once, so that both sample dates show the same day even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const RegionalSettings french = RegionalSettings::FromLocale(QLocale(QLocale::French));
    // All five texts go into one arg call, which replaces the markers in a single pass: a % sign
    // inside a formatted text is not expanded again.
    return QStringLiteral("aucun réglage régional (locale C ou POSIX) : le journal s'écrit avec "
                          "des dates comme %1, des heures comme %2 et des températures comme "
                          "%3 ; pour d'autres formats, --regional fr_FR (%4, %5), de_CH, "
                          "en_US...")
        .arg(DateText(now.date(), regional), TimeText(now.time(), regional),
             FixedText(22.5, 2, regional), DateText(now.date(), french),
             FixedText(22.5, 2, french));
}

// Any number other than SIGINT or SIGHUP reads as SIGTERM.
const char* signalName(int number) {
    return number == SIGINT ? "SIGINT" : number == SIGHUP ? "SIGHUP" : "SIGTERM";
}

} // namespace

int RunPortDiagnosis(const RecorderOptions& options) {
    // One problem is enough for a failing status, but the loop goes on, so the checks after it are
    // printed too.
    bool problem = false;
    for (const PortCheck& check : DiagnosePort(options.Port)) {
        std::printf("%s\n", check.Line().toLocal8Bit().constData());
        problem = problem || check.Outcome == PortCheck::Verdict::Problem;
    }
    return problem ? FatalExitCode : 0;
}

int RunMqttForget(const RecorderOptions& options) {
    // A refusal ends the run before ForgetMqttRoom is called, with the refusal's own exit status.
    if (const std::optional<OutputRefusal> refusal = MqttFilesRefusal(options.Mqtt)) {
        std::fputs(refusal->StandardError.toLocal8Bit().constData(), stderr);
        return refusal->ExitCode;
    }
    const MqttForgetOutcome forgotten = ForgetMqttRoom(options.Mqtt);
    // Printed whether or not the work was completed: a run that fails still shows its lines here,
    // and the error goes to standard error.
    for (const QString& line : forgotten.Lines)
        std::printf("%s\n", line.toLocal8Bit().constData());
    if (!forgotten.Done)
        std::fprintf(stderr, "korvanel-enregistreur : %s\n",
                     forgotten.Error.toLocal8Bit().constData());
    return forgotten.Done ? 0 : FatalExitCode;
}

int RunRecording(const RecorderOptions& options, TerminationSignals& stopSignals) {
    // Declared before the service, hence destroyed after it: the service's recorder is handed a
    // reference to it.
    SystemClock clock;
    const RegionalSettings regional = options.Regional
                                          ? RegionalSettings::FromLocale(*options.Regional)
                                          : RegionalSettings::FromSystem();
    RecorderService service(
        RecorderSettings{options.Port, options.Output, options.Period, options.Daily, options.Sync},
        clock, regional);

    // From here on, nothing said waits for a reader: a paused terminal or a full pipe costs
    // lines, never records. Two recorders in one terminal or journal: each line names its room.
    auto errorLines = std::make_unique<StandardErrorLines>(
        STDERR_FILENO, options.Room.isEmpty()
                           ? QStringLiteral("korvanel-enregistreur")
                           : QStringLiteral("korvanel-enregistreur (%1)").arg(options.Room));
    // Must come before the move below, which leaves errorLines null. The object itself stays in
    // place on the heap, so the pointer kept for Qt's handler remains good.
    errorLines->CatchQtMessages();
    service.Add(std::move(errorLines));
    // The same lines show in `systemctl status`, with the room first.
    service.Add(std::make_unique<ServiceNotification>(
        options.Room.isEmpty() ? QString() : QStringLiteral("%1 : ").arg(options.Room)));
    if (!options.MetricsHost.isEmpty())
        service.Add(std::make_unique<MetricsOutput>(
            MetricsOutput::Address{options.MetricsHost, options.MetricsPort}, options.Port,
            options.Room, options.AlertLow, options.AlertHigh));
    // The output's own lines go back through Say, so they reach standard error and the service's
    // status as well.
    if (!options.Mqtt.Host.isEmpty())
        service.Add(std::make_unique<MqttOutput>(
            options.Mqtt, [&service](const QString& line) { service.Say(line); }));

    if (const std::optional<int> refused = service.Prepare())
        return *refused;
    if (!options.Regional)
        if (const QString formats = formatsWithoutRegion(regional); !formats.isEmpty())
            service.Note(formats);
    if (const std::optional<int> failed = service.Start())
        return *failed;

    // The recorder is the context object: the connection goes when it does, so the lambda cannot
    // run later with a dangling reference to the service.
    QObject::connect(
        &stopSignals, &TerminationSignals::Received, &service.TheRecorder(),
        [&service](int number) {
            if (number == SIGHUP) {
                service.ReopenLog();
                return;
            }
            // Stop runs to its end before quit is asked for; quit then makes exec return 0, the
            // exit status of a requested stop.
            service.Stop(
                QStringLiteral("arrêt demandé (%1)").arg(QLatin1String(signalName(number))));
            QCoreApplication::quit();
        });
    return QCoreApplication::exec();
}
