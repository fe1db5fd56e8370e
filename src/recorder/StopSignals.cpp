/*
 * Turns SIGTERM and SIGINT into calls of onStop on the event loop. Block and the constructor share
 * one set, since a signal left unmasked would take its default action instead of reaching the
 * signalfd.
 */
#include "StopSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

void StopSignals::Block() {
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::function<void(int)> onStop, QObject* parent)
    : QObject(parent), onStop(std::move(onStop)) {
    const sigset_t set = stopSet();
    fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0)
        return;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::take);
}

StopSignals::~StopSignals() {
    // The notifier goes before the descriptor it watches is closed.
    delete notifier;
    if (fd >= 0)
        ::close(fd);
}

void StopSignals::take() {
    signalfd_siginfo info{};
    // Non-blocking, so the loop ends once no signal is pending.
    while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (onStop)
            onStop(static_cast<int>(info.ssi_signo));
    }
}
