/*
 * Routes error messages to one replaceable sink: the installed one if set, otherwise real modal
 * boxes that block until dismissed.
 */
#include "MessageSink.h"

#include <QApplication>
#include <QMessageBox>

namespace {

class MessageBoxSink final : public MessageSink {
public:
    void ShowError(const QString& text, const QString& caption) override {
        show(QMessageBox::NoIcon, text, caption);
    }
    void ShowStandardError(const QString& text, const QString& caption) override {
        show(QMessageBox::Critical, text, caption);
    }

private:
    static void show(QMessageBox::Icon icon, const QString& text, const QString& caption) {
        QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }
};

MessageBoxSink realBoxes;
MessageSink* installed = nullptr;

} // namespace

MessageSink& MessageSink::Current() {
    return installed ? *installed : realBoxes;
}

// The pointer is only borrowed, so the sink must stay alive until another one or nullptr is
// installed.
void MessageSink::Install(MessageSink* sink) {
    installed = sink;
}

void ShowError(const QString& text, const QString& caption) {
    MessageSink::Current().ShowError(text, caption);
}
