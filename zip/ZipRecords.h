#pragma once

#include "ZipTime.h"

#include <QByteArray>

#include <optional>

// The container's records (PKWARE APPNOTE 6.3.4), written into the caller's buffers: local and central
// headers, the end records, the extra fields for ZIP64 (0x0001), NTFS times (0x000a), extended timestamps
// (0x5455) and WinZip AES (0x9901).
namespace Zip::Records {

inline constexpr quint64 kMax32 = 0xFFFFFFFFu;
inline constexpr quint64 kMax16 = 0xFFFFu;
inline constexpr quint16 kStored = 0;
inline constexpr quint16 kDeflated = 8;
inline constexpr quint16 kAes = 99;

// Everything the headers of one entry say, apart from its name.
struct Header
{
    quint16 method = kStored; // the real method (0 or 8); encrypted entries get 99 in the headers
    bool encrypted = false;   // WinZip AES-256, AE-2: the CRC field holds 0
    bool utf8Name = false;    // the name (and comment) are UTF-8: general purpose bit 11
    quint32 crc32 = 0;
    quint64 size = 0;
    quint64 storedSize = 0;
    quint64 localOffset = 0;
    // The local header carries a ZIP64 extra with both sizes (chosen before the sizes are known for
    // entries written in chunks; the central header only ever uses it where a value does not fit).
    bool localZip64 = false;
    quint32 unixMode = 0; // st_mode bits, type included
    Time modified;
    std::optional<Time> accessed;
    std::optional<Time> created;
};

// True when the name is non-ASCII and valid UTF-8, the case that gets general purpose bit 11.
bool isUtf8Name(const QByteArray& name);
// The same for a name with its comment: bit 11 covers both, so both must be valid UTF-8 and one non-ASCII.
bool isUtf8Name(const QByteArray& name, const QByteArray& comment);

// Why the name cannot go into a ZIP; empty when it can. Folder names end in '/', others do not.
QByteArray nameProblem(const QByteArray& name, bool folder);

// DOS date (high 16 bits) and time (low 16 bits) in local time, clamped to 1980-01-01 00:00:00 ..
// 2107-12-31 23:59:58.
quint32 dosDateTime(qint64 seconds);
// 100-nanosecond intervals since 1601-01-01 UTC, as the NTFS extra field holds them; clamped to its range.
quint64 ntfsTime(const Time& time);

// Whether the entry gets the NTFS times (0x000a) in both headers: only where they hold what the DOS time
// and the extended timestamp cannot, a modification time outside 1970..2038 or with a fraction of a second,
// or an access or creation time (7-Zip reads those from the central directory's NTFS field alone). A
// whole-second modification time in 1970..2038 is said by the DOS time and the "UT" field.
bool hasNtfsTimes(const Header& header);

// A local header is always the same length for the same name and flags, so one written before the data
// can be rewritten in place once the sizes and CRC are known. Streaming readers see only it: it carries
// every time the central header does.
qsizetype localHeaderSize(const QByteArray& name, const Header& header);
void appendLocalHeader(QByteArray& out, const QByteArray& name, const Header& header);
QByteArray localHeader(const QByteArray& name, const Header& header);
// The comment is at most 0xFFFF bytes.
void appendCentralHeader(QByteArray& out, const QByteArray& name, const Header& header, const QByteArray& comment = {});
// The ZIP64 end record and locator when needed, then the classic end record with the archive's comment
// (at most 0xFFFF bytes).
QByteArray endRecords(quint64 entryCount, quint64 centralOffset, quint64 centralSize, const QByteArray& comment = {});

} // namespace Zip::Records
