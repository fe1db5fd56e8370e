#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr std::array<int, TerminationSignals::Count> handled{SIGTERM, SIGINT, SIGHUP};

// The handler may only write to the pipe; the descriptor is published before it is installed.
std::atomic<int> wakeFd{-1};

void onSignal(int number) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a wake-up: losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd.load(), &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("pipe2 failed for the termination signals");
    readEnd.Reset(ends[0]);
    writeEnd.Reset(ends[1]);
    int expected = -1;
    if (!wakeFd.compare_exchange_strong(expected, writeEnd.Get()))
        throw std::logic_error("termination signals are already handled");
    notifier = new QSocketNotifier(readEnd.Get(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls in progress go on: the event loop wakes up through the pipe anyway. A
    // second signal, while the program is ending, ends it at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < handled.size(); ++i) {
        ::sigaction(handled[i], nullptr, &previous[i]);
        // A signal ignored by whoever started the program (nohup, a background job) stays so.
        if (previous[i].sa_handler != SIG_IGN)
            ::sigaction(handled[i], &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals() {
    for (std::size_t i = 0; i < handled.size(); ++i)
        ::sigaction(handled[i], &previous[i], nullptr);
    wakeFd.store(-1);
}

void TerminationSignals::QuitApplicationOnSignal() {
    connect(this, &TerminationSignals::Received, QCoreApplication::instance(),
            [] { QCoreApplication::exit(0); });
}

void TerminationSignals::Repeatable(int signalNumber) {
    for (std::size_t i = 0; i < handled.size(); ++i) {
        if (handled[i] != signalNumber || previous[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void TerminationSignals::drain() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(readEnd.Get(), bytes, sizeof bytes);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            emit Received(bytes[i]);
    }
}
