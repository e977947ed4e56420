#pragma once

#include <QByteArray>
#include <QString>

// The archive comment of a RAR 1.5 to 4.x archive, read from its own headers: 7-Zip's listing shows it only
// for RAR5. A comment these versions compressed (RAR 1.5 and 2.x usually, RAR 3.x and later always) needs
// RAR's own unpacker, which no reader here offers.
namespace RarComment {

struct Comment
{
    enum class Kind {
        None,       // no comment, or not an archive of these versions
        Plain,      // stored as it is: text holds it
        Unreadable, // there is one, but compressed, encrypted or damaged
        Hidden,     // the headers after the main one are encrypted: whether there is one cannot be told
    };
    Kind kind = Kind::None;
    QByteArray text;
};

// Reads the headers at the start of path (a single archive or a set's first volume). Reads only what the
// headers point to within the file, and at most kLongest bytes of a comment.
Comment read(const QString& path);

// A longer stored comment is taken as damage rather than read (RAR itself writes at most 256 KiB).
inline constexpr qint64 kLongest = 1 << 20;

} // namespace RarComment
