/*
 * Builds a backup's bare name: "/logs/salon.txt" gives "salon.BAK", and with number 2
 * "salon.2.BAK".
 */
#include "LogText.h"

QString BackupName(const QString& chosenPath, int number) {
    QString stem = chosenPath.mid(chosenPath.lastIndexOf(u'/') + 1);
    const qsizetype dot = stem.lastIndexOf(u'.');
    if (dot >= 0)
        stem.truncate(dot);
    if (number > 0)
        stem += u'.' + QString::number(number);
    return stem + QStringLiteral(".BAK");
}
