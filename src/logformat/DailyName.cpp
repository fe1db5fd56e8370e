#include "DailyName.h"

#include <QRegularExpression>

QString DailyLogPath(const QString& path, QDate date) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A leading dot names a hidden file, it starts no extension.
    const bool hasExtension = dot > slash + 1;
    const qsizetype at = hasExtension ? dot : path.size();
    return path.left(at) + u'-' + date.toString(Qt::ISODate) + path.mid(at);
}

std::optional<DailyNameParts> DailyNameOf(const QString& completeBaseName) {
    // Copies and other tools join the date in other ways than DailyLogPath: they are read too.
    static const QRegularExpression dated(
        QStringLiteral("^(.+?)[-_ .]?(\\d{4})-(\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch match = dated.match(completeBaseName);
    if (!match.hasMatch())
        return std::nullopt;
    return DailyNameParts{
        match.captured(1),
        QDate(match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt())};
}
