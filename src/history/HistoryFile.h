#pragma once

#include "LogReader.h"

#include <QString>
#include <QTimeZone>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

// One log file on disk ("-": standard input, read once), read once and then followed: later calls
// read only what was added, and notice when the file was replaced, rewritten in place, removed or
// put back.
class HistoryFile {
public:
    HistoryFile(QString path, const RegionalSettings& regional = RegionalSettings::FromSystem(),
                QTimeZone zone = QTimeZone::systemTimeZone());

    enum class Change {
        None,
        Grew,     // records were added at the end
        Reread,   // the file was replaced or rewritten: read again from its start
        Failed,   // could not be read; Error() says why
        Vanished, // a followed file is gone (its records are kept until it comes back)
        Returned, // a vanished file is back, read again from its start
    };
    // Reads what is new. The first call reads the whole file. `progress` (bytes read, size)
    // returns false to stop: the read then fails with "lecture annulée".
    Change Update(const std::function<bool(qint64, qint64)>& progress = {});

    const QString& Path() const { return path; }
    // Whether the next Update reads the file again from its start (replaced, rewritten, back),
    // and how many bytes that is.
    qint64 BytesToReread() const;
    const LogReader& Reader() const { return *reader; }
    // Applied to the dates read so far and whenever the file is read again.
    void SetOrder(std::optional<DateOrder> order);
    void SetBounds(qint64 from, qint64 to);
    // Why the file could not be read, in French; empty while it reads.
    const QString& Error() const { return error; }
    // A file that holds neither the log's header nor any record is no log at all.
    bool LooksLikeLog() const;
    bool Missing() const { return missing; }
    // The device and inode, to know the same file under two names.
    quint64 Device() const { return device; }
    quint64 Inode() const { return inode; }

    // Bytes looked at before a file without the header or a record is refused.
    static constexpr qint64 ProbeBytes = 1 << 20;

private:
    struct Seen {
        qint64 Size = 0;
        qint64 ModifiedNs = 0;
        qint64 ChangedNs = 0;
        quint64 Device = 0;
        quint64 Inode = 0;
    };
    std::optional<Seen> look() const;
    bool rewritten(const Seen& now) const;
    Change readFrom(const Seen& now, Change change,
                    const std::function<bool(qint64, qint64)>& progress);
    Change readStandardInput();
    void newReader();

    QString path;
    RegionalSettings regional;
    QTimeZone zone;
    std::unique_ptr<LogReader> reader;
    qint64 offset = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    std::optional<DateOrder> order;
    qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 highest = std::numeric_limits<qint64>::max();
    quint64 device = 0;
    quint64 inode = 0;
    // The first bytes and the last ones read, to see a file rewritten in place.
    QByteArray head;
    QByteArray tail;
    bool missing = false;
    QString error;
};
