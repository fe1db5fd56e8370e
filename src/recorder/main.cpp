#include "Clock.h"
#include "LogError.h"
#include "PortDiagnosis.h"
#include "Recorder.h"
#include "RecorderMetrics.h"
#include "RecorderOptions.h"
#include "ServiceNotify.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

void printLine(const QString& line) {
    std::fprintf(stderr, "korvanel-enregistreur : %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char** argv) {
    // A full disk or a gone reader is an error to report, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    // From the start: a stop asked for before the loop runs is handled once it runs. The stop
    // runs from the event loop, between two handlers, never inside a signal handler.
    TerminationSignals stopSignals;

    const CommandLineOutcome outcome = ParseRecorderCommandLine(app.arguments());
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

    std::unique_ptr<RecorderMetrics> metrics;
    if (!options.MetricsHost.isEmpty()) {
        try {
            metrics = std::make_unique<RecorderMetrics>(options.MetricsHost, options.MetricsPort,
                                                        options.Port);
        } catch (const std::exception& e) {
            printLine(QStringLiteral("impossible de servir les métriques sur %1:%2 : %3")
                          .arg(options.MetricsHost)
                          .arg(options.MetricsPort)
                          .arg(QString::fromLocal8Bit(e.what())));
            return FatalExitCode;
        }
    }

    SystemClock clock;
    RecorderSettings settings{options.Port, options.Output, options.Period, options.Daily,
                              options.Sync};
    Recorder recorder(settings, clock, RegionalSettings::FromSystem());
    // The same lines show in `systemctl status`.
    recorder.Report = [](const QString& line) {
        printLine(line);
        ServiceNotify::Status(line);
    };
    recorder.OnAlive = [&] {
        ServiceNotify::Watchdog();
        if (metrics)
            metrics->Update(recorder.Counters, recorder.LinkUp());
    };
    if (const std::optional<LogError> error = recorder.Start()) {
        printLine(QString(LogErrorText(*error)).replace(u'\n', u' '));
        return FatalExitCode;
    }
    ServiceNotify::Ready(QStringLiteral("Enregistrement dans %1").arg(recorder.CurrentLogPath()));

    QObject::connect(&stopSignals, &TerminationSignals::Received, &app, [&] {
        ServiceNotify::Stopping();
        recorder.Stop();
        app.quit();
    });
    return app.exec();
}
