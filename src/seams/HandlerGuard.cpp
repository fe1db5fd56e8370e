/*
 * Words an escaped exception for its box.
 */
#include "HandlerGuard.h"

#include <QCoreApplication>

QString StandardErrorText(const QString& message) {
    // '!' sorts below '.', so "Failed!" stays as it is, while "Failed?" becomes "Failed?.".
    if (!message.isEmpty() && message.back() > QChar(u'.'))
        return message + u'.';
    return message;
}

void ShowStandardError(const std::exception& error) {
    ShowStandardErrorBox(StandardErrorText(QString::fromUtf8(error.what())),
                         QCoreApplication::applicationName());
}
