#include "MessageBoxSink.h"

#include <QApplication>
#include <QMessageBox>

namespace {

void showBox(QMessageBox::Icon icon, const QString& text, const QString& caption) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace

void MessageBoxSink::ShowError(const QString& text, const QString& caption) {
    showBox(QMessageBox::NoIcon, text, caption);
}

void MessageBoxSink::ShowStandardError(const QString& text, const QString& caption) {
    showBox(QMessageBox::Critical, text, caption);
}
