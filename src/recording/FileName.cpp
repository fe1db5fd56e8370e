/*
 * Converts file names between raw bytes and QString so that bytes outside valid UTF-8 survive the
 * round trip. Both directions work in runs: a valid stretch goes through Qt's converter in one
 * piece, and a byte that breaks it is mapped on its own, to or from 0xDC00 plus its value.
 */
#include "FileName.h"

namespace {

constexpr char16_t escapeBase = 0xDC00;

bool continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence at `at`, 0 when its first byte starts none.
qsizetype sequenceLength(QByteArrayView bytes, qsizetype at) {
    // Past the end this gives 0, which no continuation range accepts, so a sequence cut short by
    // the end counts as malformed.
    const auto byte = [&](qsizetype i) {
        return at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms, no surrogates.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(byte(1), low, high) && continuation(byte(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After F0 a second byte below 0x90 would be overlong; after F4 one above 0x8F would pass
        // U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(byte(1), low, high) && continuation(byte(2)) && continuation(byte(3))
                   ? 4
                   : 0;
    }
    return 0;
}

} // namespace

QString FileNameText(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    qsizetype runStart = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = sequenceLength(bytes, at);
        if (length > 0) {
            at += length;
            continue;
        }
        text += QString::fromUtf8(bytes.sliced(runStart, at - runStart));
        // A lone byte 0xE9 becomes U+DCE9. Only that byte is skipped, so the next one is tested as
        // a fresh start.
        text += QChar(escapeBase + static_cast<unsigned char>(bytes[at]));
        runStart = ++at;
    }
    text += QString::fromUtf8(bytes.sliced(runStart));
    return text;
}

QByteArray FileNameBytes(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < name.size(); ++at) {
        // The range starts at 0x80 because lower bytes are valid ASCII and FileNameText never
        // escapes them.
        const char16_t unit = name[at].unicode();
        // Only a surrogate without its high half before it stands for a byte.
        const bool escaped = unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF &&
                             (at == 0 || !name[at - 1].isHighSurrogate());
        if (!escaped)
            continue;
        bytes += QStringView(name).sliced(runStart, at - runStart).toUtf8();
        bytes += static_cast<char>(unit - escapeBase);
        runStart = at + 1;
    }
    bytes += QStringView(name).sliced(runStart).toUtf8();
    return bytes;
}
