#pragma once

#include "MessageSink.h"

#include <QString>
#include <exception>
#include <utility>

// The message as the standard error display shows it: a full stop is added unless the text
// already ends with a character whose code is not above that of the full stop.
QString StandardErrorText(const QString& message);

// The box for an error that no handler dealt with, captioned with the application's title.
void ShowStandardError(const std::exception& error);

// Runs an event handler; an error that escapes it is shown and the event loop goes on.
template <class Handler> void RunGuarded(Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ShowStandardError(error);
    }
}

// For the handlers of timers and of the port: their boxes open once they have returned, so
// that acquisition goes on while a box waits for the user.
template <class Handler> void RunGuardedWithoutBlocking(Handler&& handler) {
    const BoxesAfterHandler boxesAfter;
    RunGuarded(std::forward<Handler>(handler));
}
