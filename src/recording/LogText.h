#pragma once

#include "LogFormat.h"

#include <QString>

// The log's own bytes are LogFormat.h's; here, the names of the files a recording keeps beside.

// The backup's bare file name: the last component of the chosen path without its extension
// (from its last dot on), then ".BAK"; number n > 0 gives the n-th spare name "stem.n.BAK".
QString BackupName(const QString& chosenPath, int number = 0);
// Spare backup names tried once the documented one is taken: salon.1.BAK to salon.999.BAK.
inline constexpr int SpareBackups = 999;
