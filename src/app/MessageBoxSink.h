/*
 * Declares a sink that remembers its lasting boxes by key between ShowLasting and CloseLasting.
 */
#pragma once

#include "MessageSink.h"

#include <QHash>
#include <QPointer>

class QMessageBox;

// The real message boxes of the window.
class MessageBoxSink final : public MessageSink {
public:
    void ShowError(const QString& text, const QString& caption) override;
    void ShowStandardError(const QString& text, const QString& caption) override;
    void ShowLasting(const QString& key, const QString& text, const QString& caption) override;
    void CloseLasting(const QString& key) override;

private:
    // QPointer turns null when Qt deletes a closed box, so a leftover entry counts as no box.
    QHash<QString, QPointer<QMessageBox>> lasting;
};
