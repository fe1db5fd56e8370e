// Holds a serial port until it is asked to end, as the window does: the program in the tests of
// what an ending leaves on the port. Prints "open" once the port is open.
#include "EComPort.h"
#include "TComPort.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    // As if started from a terminal, even when the tests run as a background job (which
    // ignores SIGINT, and TerminationSignals leaves an inherited "ignore" alone).
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        std::signal(number, SIG_DFL);
    TerminationSignals endings;
    endings.QuitApplicationOnSignal();
    TComPort port;
    port.Port = QString::fromLocal8Bit(argv[1]);
    try {
        port.Open();
    } catch (const EComPort& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::puts("open");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
