#include "FileName.h"
#include "QtTranslations.h"
#include "RecorderOptions.h"
#include "RecorderRuns.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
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
    if (outcome.Options->Diagnostic)
        return RunPortDiagnosis(*outcome.Options);
    if (outcome.Options->MqttForget)
        return RunMqttForget(*outcome.Options);
    return RunRecording(*outcome.Options, stopSignals);
}
