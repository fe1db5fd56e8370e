#pragma once

#include "LogReader.h"

#include <QString>
#include <memory>
#include <optional>

// One log file on disk, read once and then followed: later calls read only what was added,
// and notice when the file was replaced by a new recording.
class HistoryFile {
public:
    HistoryFile(QString path, const RegionalSettings& regional = RegionalSettings::FromSystem());

    enum class Change { None, Grew, Reread, Failed };
    // Reads what is new. The first call reads the whole file.
    Change Update();

    const QString& Path() const { return path; }
    const LogReader& Reader() const { return *reader; }
    // Why the file could not be read, in French; empty while it reads.
    const QString& Error() const { return error; }
    // A file that holds neither the log's header nor any record is no log at all.
    bool LooksLikeLog() const;

private:
    bool identify(qint64& size, quint64& identity) const;

    QString path;
    RegionalSettings regional;
    std::unique_ptr<LogReader> reader;
    qint64 offset = 0;
    quint64 identity = 0;
    QString error;
};
