#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// File names are bytes to the system; a name that is not valid UTF-8 must still reach it
// unchanged. Qt's own conversion turns such bytes into U+FFFD, so they travel in a QString as
// the lone surrogates U+DC80 to U+DCFF instead, one per byte, and come back as that byte.

// The bytes of a file name: UTF-8, each U+DC80..U+DCFF standing alone as its own byte.
QByteArray FileNameBytes(const QString& name);
// The text of a file name's bytes: UTF-8 where they are, a lone surrogate for any other byte.
QString FileNameText(QByteArrayView bytes);
