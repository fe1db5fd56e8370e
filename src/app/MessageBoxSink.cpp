/*
 * Shows errors either in modal boxes, which hold the caller until dismissed, or in modeless boxes
 * kept by key, at most one for each key.
 */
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

void MessageBoxSink::ShowLasting(const QString& key, const QString& text, const QString& caption) {
    if (lasting.value(key))
        return;
    auto* box = new QMessageBox(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                                QApplication::activeWindow());
    // Deleting the box on close clears its QPointer, so the same key can show a box again.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Modeless: "Fermer Port COM", which the box names, stays one click away.
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    lasting.insert(key, box);
    box->show();
}

void MessageBoxSink::CloseLasting(const QString& key) {
    // take drops the entry first, because the closed box is deleted only later and would make an
    // immediate ShowLasting return early.
    if (QMessageBox* box = lasting.take(key))
        box->close();
}
