#pragma once

#include <QString>

// Every message box the program opens goes through here, so that tests can read the boxes
// instead of waiting for someone to press OK.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Modal, a single OK button, no icon.
    virtual void ShowError(const QString& text, const QString& caption) = 0;
    // The box for an error that escaped a handler: error icon, OK, the application's title.
    virtual void ShowStandardError(const QString& text, const QString& caption) = 0;

    static MessageSink& Current();
    // Installs a sink (tests); nullptr puts the real message boxes back. Not owned.
    static void Install(MessageSink* sink);
};

// The program's own error report: caption "Erreur 01" to "Erreur 14".
void ShowError(const QString& text, const QString& caption);
