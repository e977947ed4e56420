#pragma once

#include "Failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Convert {

// A point in time as a source keeps it: seconds since 1970-01-01 UTC (negative before) and the fraction
// of a second it holds. Any year.
struct Timestamp
{
    qint64 seconds = 0;
    quint32 nanoseconds = 0;
    bool operator==(const Timestamp&) const = default;
};

// One entry of a source archive, with every fact the ZIP can keep.
struct SourceEntry
{
    enum class Type { File, Folder, Symlink, HardLink, Fifo, CharDevice, BlockDevice, Socket };

    QByteArray name;  // as the archive holds it ('/' separated); not yet normalised
    Type type = Type::File;
    qint64 size = 0;  // bytes of data read() gives for this entry (a file's content, a link's target)
    std::optional<quint16> mode; // the 12 permission bits (07777), when the archive keeps them
    std::optional<Timestamp> modified;
    std::optional<Timestamp> accessed;
    std::optional<Timestamp> created;
    QByteArray comment;
    QByteArray linkTarget;      // a symbolic link's target, or the entry a hard link names
    std::optional<quint32> crc32; // of the data, when the archive keeps one
    bool encrypted = false;
};

// The entries of one archive in the archive's order, each's metadata and then its data as a stream. One
// pass, forward only; used from one thread.
class EntrySource
{
public:
    virtual ~EntrySource() = default;

    // The next entry; false at the end, or when the source failed (failure() says why).
    virtual bool next(SourceEntry& entry) = 0;
    // Up to max bytes of the current entry's data; 0 at its end, -1 on failure. Data not read before the
    // next call of next() is skipped.
    virtual qint64 read(char* buffer, qint64 max) = 0;
    // Why next() or read() failed; failed() is false while nothing did.
    virtual Failure failure() const = 0;

    // The archive's own comment, as bytes; known once the first next() has returned.
    virtual QByteArray archiveComment() const { return {}; }
    // What the source could not carry over, for the job's note ("comment not kept").
    virtual QStringList notes() const { return {}; }
    // Whether the format itself shows that the archive holds no entry (an empty tar's end marker, an empty
    // ZIP's end record), asked when next() gave none: a file that merely yields nothing is not an archive.
    virtual bool saysEmpty() const { return false; }
};

} // namespace Convert
