/*
 * Sends each box to the installed sink, or to a fallback that prints "caption : text" on standard
 * error. Event boxes pass through openBox, which queues them on the application object while a
 * BoxesAfterHandler lives; lasting boxes go straight to the sink. Without an application object
 * there is no queue, so the box opens at once.
 */
#include "MessageSink.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdio>

namespace {

class StandardErrorSink final : public MessageSink {
public:
    void ShowError(const QString& text, const QString& caption) override { print(text, caption); }
    void ShowStandardError(const QString& text, const QString& caption) override {
        print(text, caption);
    }

private:
    static void print(const QString& text, const QString& caption) {
        std::fprintf(stderr, "%s : %s\n", qPrintable(caption), qPrintable(text));
    }
};

StandardErrorSink standardError;
MessageSink* installedSink = nullptr;
// A count and not a flag, so guards can nest: when the inner of two ends, 1 is left and boxes are
// still queued.
int handlersRunning = 0;

// Opens the box now, or once the running handler has returned.
template <class Show> void openBox(Show show) {
    QCoreApplication* app = QCoreApplication::instance();
    if (handlersRunning > 0 && app) {
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
        return;
    }
    show();
}

} // namespace

MessageSink& MessageSink::Current() {
    return installedSink ? *installedSink : standardError;
}

void MessageSink::Install(MessageSink* sink) {
    installedSink = sink;
}

BoxesAfterHandler::BoxesAfterHandler() {
    ++handlersRunning;
}

BoxesAfterHandler::~BoxesAfterHandler() {
    --handlersRunning;
}

bool BoxesAfterHandler::Active() {
    return handlersRunning > 0;
}

void ShowError(const QString& text, const QString& caption) {
    // Text and caption are copied because a queued box opens after the caller's references may
    // have ended; the sink is looked up at that moment too.
    openBox([text, caption] { MessageSink::Current().ShowError(text, caption); });
}

void ShowStandardErrorBox(const QString& text, const QString& caption) {
    openBox([text, caption] { MessageSink::Current().ShowStandardError(text, caption); });
}

void ShowLastingBox(const QString& key, const QString& text, const QString& caption) {
    MessageSink::Current().ShowLasting(key, text, caption);
}

void CloseLastingBox(const QString& key) {
    MessageSink::Current().CloseLasting(key);
}
