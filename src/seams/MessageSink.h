#pragma once

#include <QString>

// Every message box the programs open goes through here, so that tests can read the boxes
// instead of waiting for someone to press OK, and a program without a desktop can print them.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Modal, a single OK button, no icon.
    virtual void ShowError(const QString& text, const QString& caption) = 0;
    // The box for an error that escaped a handler: error icon, OK, the application's title.
    virtual void ShowStandardError(const QString& text, const QString& caption) = 0;
    // A box that stands for a state rather than an event (a lost line): modeless, so the window
    // stays usable under it; not opened again while the one of this key is open; closed by
    // CloseLasting when the state ends.
    virtual void ShowLasting(const QString& key, const QString& text, const QString& caption) {
        (void)key;
        ShowStandardError(text, caption);
    }
    virtual void CloseLasting(const QString& key) { (void)key; }

    // The installed sink; with none installed, the boxes are written to standard error.
    static MessageSink& Current();
    // Not owned; nullptr puts the default back.
    static void Install(MessageSink* sink);
};

// While one of these lives, a box is not opened at once but once the event loop has control
// again. Timer and receive handlers run under one: a modal box's nested loop inside them would
// hold back their own timer and the port's notifications until someone pressed OK.
class BoxesAfterHandler {
public:
    BoxesAfterHandler();
    ~BoxesAfterHandler();
    BoxesAfterHandler(const BoxesAfterHandler&) = delete;
    BoxesAfterHandler& operator=(const BoxesAfterHandler&) = delete;

    static bool Active();
};

// The program's own error report, captioned from ErrorCaptions.h.
void ShowError(const QString& text, const QString& caption);
// The standard error display for an error that no handler dealt with.
void ShowStandardErrorBox(const QString& text, const QString& caption);
// A state's box (MessageSink::ShowLasting), and its end.
void ShowLastingBox(const QString& key, const QString& text, const QString& caption);
void CloseLastingBox(const QString& key);
