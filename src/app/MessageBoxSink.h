#pragma once

#include "MessageSink.h"

// The real message boxes of the window.
class MessageBoxSink final : public MessageSink {
public:
    void ShowError(const QString& text, const QString& caption) override;
    void ShowStandardError(const QString& text, const QString& caption) override;
};
