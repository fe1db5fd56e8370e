#pragma once

#include <QDate>
#include <QString>
#include <optional>

// A day's log of a recording cut into days: the ISO date joined to the chosen name before its
// extension ("salon.txt" gives "salon-2026-12-17.txt"). A leading dot names a hidden file and
// starts no extension.
QString DailyLogPath(const QString& path, QDate date);

// What a file's bare name without its extension tells, when it ends with an ISO date (after an
// optional '-', '_', ' ' or '.'): the room before it and the date. The date is invalid when its
// figures name no day.
struct DailyNameParts {
    QString Room;
    QDate Date;
};
std::optional<DailyNameParts> DailyNameOf(const QString& completeBaseName);
