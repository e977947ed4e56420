#pragma once

#include <QByteArray>
#include <QString>

// The archive comment of a RAR archive, read from its own headers: 7-Zip's listing shows none for RAR 1.5 to
// 4.x, and for RAR 5 only one under 1 MiB, as text that cannot tell its own lines from the listing's. A comment
// these versions compressed (RAR 1.5 and 2.x usually, RAR 3.x and later always; RAR 5 stores its own) needs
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

// A longer stored RAR 1.5 to 4.x comment is taken as damage rather than read (RAR itself writes at most 256 KiB).
inline constexpr qint64 kLongest = 1 << 20;

} // namespace RarComment
