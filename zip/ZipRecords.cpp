/*
 * Builds the ZIP container's records into byte arrays. Each writer first computes the record's
 * exact length, makes that room with grow and fills it through a Cursor, so every size function
 * and its writer must agree byte for byte. Local and central headers share the common fields and
 * lay out their extras in one order: ZIP64, NTFS times, extended timestamp, AES. The local header
 * gets ZIP64 when the caller asks for it; the central header and the end records get it only where
 * a value overflows its 32- or 16-bit field.
 */
#include "ZipRecords.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

namespace Zip::Records {

namespace {

// High byte 3 marks a Unix host, so readers take the mode from the high half of the external
// attributes; low byte 63 is spec version 6.3.
constexpr quint16 kMadeByUnix = (3 << 8) | 63;
constexpr quint16 kFlagEncrypted = 0x0001;
constexpr quint16 kFlagUtf8 = 0x0800;
constexpr quint16 kZip64Tag = 0x0001;
constexpr quint16 kNtfsTag = 0x000a;
constexpr quint16 kTimeTag = 0x5455;
constexpr quint16 kAesTag = 0x9901;
// The MS-DOS directory attribute, set beside the Unix mode for folders.
constexpr quint32 kMsDosFolder = 0x10;

// Little-endian fields written into room the caller made: a header is sized first and written once, with
// no buffer of its own per entry.
class Cursor
{
public:
    // No bounds are checked: the caller must already have made room for every byte written.
    explicit Cursor(char* at) : m_at(at) {}
    void u8(quint64 v) { *m_at++ = char(v); }
    void u16(quint64 v)
    {
        qToLittleEndian(quint16(v), m_at);
        m_at += 2;
    }
    void u32(quint64 v)
    {
        qToLittleEndian(quint32(v), m_at);
        m_at += 4;
    }
    void u64(quint64 v)
    {
        qToLittleEndian(v, m_at);
        m_at += 8;
    }
    void bytes(const QByteArray& b)
    {
        std::memcpy(m_at, b.constData(), size_t(b.size()));
        m_at += b.size();
    }

private:
    char* m_at;
};

// Appends n bytes of room to out.
Cursor grow(QByteArray& out, qsizetype n)
{
    // Room goes at the end, and the cursor points into out's buffer, so out must not be resized
    // while the cursor is in use.
    const qsizetype at = out.size();
    out.resize(at + n);
    return Cursor(out.data() + at);
}

bool fits(quint64 v)
{
    // Strictly below: 0xFFFFFFFF in a 32-bit field means the value is in the ZIP64 extra, so a
    // value of exactly 0xFFFFFFFF must go there too.
    return v < kMax32;
}

bool centralNeedsZip64(const Header& h)
{
    return !fits(h.size) || !fits(h.storedSize) || !fits(h.localOffset);
}

quint16 versionNeeded(const Header& h)
{
    // AES entries need version 5.1, ZIP64 needs 4.5, and everything else (Deflate, folders) needs
    // 2.0.
    if (h.encrypted)
        return 51;
    if (h.localZip64 || centralNeedsZip64(h))
        return 45;
    return 20;
}

quint16 flags(const Header& h)
{
    return quint16((h.encrypted ? kFlagEncrypted : 0) | (h.utf8Name ? kFlagUtf8 : 0));
}

// The extended timestamp's times are 32-bit seconds that readers take as signed or unsigned: only
// 1970..2038 means the same to all of them.
bool fitsUnixTime(const std::optional<Time>& t)
{
    return t && t->seconds >= 0 && t->seconds <= std::numeric_limits<qint32>::max();
}

// The extended timestamp, only when the modification time fits: the local header has every time that fits
// (flag bits 0, 1, 2 for modification, access, creation), the central one the same flags and the
// modification time alone.
qsizetype timeExtraSize(const Header& h, bool central)
{
    // Without a modification time that fits there is no UT field at all, since its flags byte
    // always claims one.
    if (!fitsUnixTime(h.modified))
        return 0;
    // Tag and length (4), flags (1) and modification time (4); a local header adds 4 bytes per
    // other time that fits, e.g. 13 bytes with an access time.
    if (central)
        return 4 + 5;
    return 4 + 5 + (fitsUnixTime(h.accessed) ? 4 : 0) + (fitsUnixTime(h.created) ? 4 : 0);
}

void writeTimeExtra(Cursor& out, const Header& h, bool central)
{
    if (!fitsUnixTime(h.modified))
        return;
    const bool accessed = fitsUnixTime(h.accessed);
    const bool created = fitsUnixTime(h.created);
    out.u16(kTimeTag);
    // The length counts the data after tag and length: 5 in a central header, 9 in a local one
    // with an access time.
    out.u16(timeExtraSize(h, central) - 4);
    out.u8(0x01 | (accessed ? 0x02 : 0) | (created ? 0x04 : 0));
    out.u32(quint64(h.modified.seconds));
    if (central)
        return;
    if (accessed)
        out.u32(quint64(h.accessed->seconds));
    if (created)
        out.u32(quint64(h.created->seconds));
}

qsizetype ntfsExtraSize(const Header& h)
{
    // Tag and length, then 32 bytes: 4 reserved, the attribute's tag and size (2 + 2), and three
    // 8-byte times.
    return hasNtfsTimes(h) ? 4 + 32 : 0;
}

// NTFS times, any year and to 100 ns: attribute 1 holds modification, access and creation time; readers
// expect all three, so a missing one is the modification time.
void writeNtfsExtra(Cursor& out, const Header& h)
{
    if (!hasNtfsTimes(h))
        return;
    out.u16(kNtfsTag);
    out.u16(32);
    out.u32(0); // reserved
    // Attribute 1, 24 bytes long.
    out.u16(1);
    out.u16(24);
    out.u64(ntfsTime(h.modified));
    out.u64(ntfsTime(h.accessed.value_or(h.modified)));
    out.u64(ntfsTime(h.created.value_or(h.modified)));
}

// Tag and length, then 7 bytes: vendor version, vendor ID, strength and method.
constexpr qsizetype kAesExtraSize = 4 + 7;

// AE-2, AES-256, followed by the real method.
void writeAesExtra(Cursor& out, quint16 method)
{
    out.u16(kAesTag);
    out.u16(7);
    out.u16(2);
    out.u8('A');
    out.u8('E');
    // Strength 3 is AES-256.
    out.u8(3);
    out.u16(method);
}

void writeCommonFields(Cursor& out, const Header& h)
{
    out.u16(versionNeeded(h));
    out.u16(flags(h));
    // Encrypted entries show method 99; the real method sits in the AES extra.
    out.u16(h.encrypted ? kAes : h.method);
    out.u32(dosDateTime(h.modified.seconds));
    out.u32(h.encrypted ? 0 : h.crc32);
}

} // namespace

namespace {

bool isAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

} // namespace

bool isUtf8Name(const QByteArray& name)
{
    // A pure-ASCII name reads the same either way, so it gets no flag; invalid UTF-8 gets none
    // either.
    return !isAscii(name) && name.isValidUtf8();
}

bool isUtf8Name(const QByteArray& name, const QByteArray& comment)
{
    return (!isAscii(name) || !isAscii(comment)) && name.isValidUtf8() && comment.isValidUtf8();
}

QByteArray nameProblem(const QByteArray& name, bool folder)
{
    if (name.isEmpty())
        return "empty name";
    if (quint64(name.size()) > kMax16)
        return "name longer than 65,535 bytes";
    if (name.contains('\\'))
        return "backslash in the name";
    if (name.contains('\0'))
        return "NUL byte in the name";
    if (name.startsWith('/'))
        return "absolute name";
    // A folder "a" or a file "a/" is refused here.
    if (folder != name.endsWith('/'))
        return folder ? "folder name without a trailing '/'" : "file or link name ending in '/'";
    // A folder's trailing '/' is dropped so it does not read as an empty last part.
    const QByteArrayView path = folder ? QByteArrayView(name).chopped(1) : QByteArrayView(name);
    // Using <= lets the part after a final '/' be checked: in "a//b" the empty middle part is
    // refused, and in "a/./b" the "." is refused.
    for (qsizetype start = 0; start <= path.size();) {
        qsizetype end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        const QByteArrayView part = path.sliced(start, end - start);
        if (part.isEmpty() || part == "." || part == "..")
            return "empty, \".\" or \"..\" part in the name";
        start = end + 1;
    }
    return {};
}

quint32 dosDateTime(qint64 seconds)
{
    constexpr quint32 first = (1 << 5 | 1) << 16; // 1980-01-01 00:00:00
    // Year field 127 (1980 + 127 = 2107), month 12, day 31, hour 23, minute 59, and 29 two-second
    // units (58 s).
    constexpr quint32 last = quint32((127 << 9 | 12 << 5 | 31) << 16 | (23 << 11 | 59 << 5 | 29));
    std::tm tm{};
    const std::time_t t = std::time_t(seconds);
    // localtime_r fails only for years beyond an int.
    if (!localtime_r(&t, &tm))
        return seconds < 0 ? first : last;
    // tm_year counts from 1900: below 80 is before 1980, and above 207 is after 2107.
    if (tm.tm_year < 80)
        return first;
    if (tm.tm_year > 207)
        return last;
    // 2024-03-05 14:07:09 local gives date 44 << 9 | 3 << 5 | 5 and time 14 << 11 | 7 << 5 | 4.
    // Seconds are stored halved, and a leap second 60 is first capped to 59.
    const quint32 date = quint32((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    const quint32 time = quint32(tm.tm_hour << 11 | tm.tm_min << 5 | std::min(tm.tm_sec, 59) / 2);
    return date << 16 | time;
}

quint64 ntfsTime(const Time& time)
{
    constexpr qint64 from1601 = 11644473600; // seconds from 1601-01-01 to 1970-01-01
    constexpr quint64 perSecond = 10000000;
    // Times before 1601 clamp to 0.
    if (time.seconds < -from1601)
        return 0;
    const quint64 seconds = quint64(time.seconds + from1601);
    // Keeps seconds * perSecond from overflowing; such times clamp to the largest value.
    if (seconds >= std::numeric_limits<quint64>::max() / perSecond)
        return std::numeric_limits<quint64>::max();
    // Fractions below 100 ns are dropped: 0 s and 1,500 ns give 11644473600 * 10^7 + 15.
    return seconds * perSecond + std::min<quint32>(time.nanoseconds, 999999999) / 100;
}

bool hasNtfsTimes(const Header& h)
{
    // A fraction under 100 ns does not count, as NTFS time cannot hold it.
    return h.accessed || h.created || !fitsUnixTime(h.modified) || h.modified.nanoseconds >= 100;
}

qsizetype localHeaderSize(const QByteArray& name, const Header& h)
{
    // 30 fixed bytes, the name, then the extras in the order appendLocalHeader writes them.
    return 30 + name.size() + (h.localZip64 ? 4 + 16 : 0) + ntfsExtraSize(h) + timeExtraSize(h, false) +
           (h.encrypted ? kAesExtraSize : 0);
}

void appendLocalHeader(QByteArray& out, const QByteArray& name, const Header& h)
{
    const qsizetype size = localHeaderSize(name, h);
    Cursor c = grow(out, size);
    c.u32(0x04034b50);
    writeCommonFields(c, h);
    // With localZip64 both 32-bit sizes are 0xFFFFFFFF and the real sizes follow in the ZIP64
    // extra, so the header keeps its length when it is rewritten with the final sizes.
    c.u32(h.localZip64 ? kMax32 : h.storedSize);
    c.u32(h.localZip64 ? kMax32 : h.size);
    c.u16(name.size());
    // The extra length is what remains of the computed size, so it always matches the extras
    // written below.
    c.u16(size - 30 - name.size());
    c.bytes(name);
    if (h.localZip64) {
        c.u16(kZip64Tag);
        c.u16(16);
        c.u64(h.size);
        c.u64(h.storedSize);
    }
    writeNtfsExtra(c, h);
    writeTimeExtra(c, h, false);
    if (h.encrypted)
        writeAesExtra(c, h.method);
}

QByteArray localHeader(const QByteArray& name, const Header& h)
{
    QByteArray out;
    out.reserve(localHeaderSize(name, h));
    appendLocalHeader(out, name, h);
    return out;
}

void appendCentralHeader(QByteArray& out, const QByteArray& name, const Header& h, const QByteArray& comment)
{
    // Only the fields that do not fit go into the ZIP64 extra, in this fixed order.
    const qsizetype zip64 = (fits(h.size) ? 0 : 8) + (fits(h.storedSize) ? 0 : 8) + (fits(h.localOffset) ? 0 : 8);
    const qsizetype extra =
        (zip64 > 0 ? 4 + zip64 : 0) + ntfsExtraSize(h) + timeExtraSize(h, true) + (h.encrypted ? kAesExtraSize : 0);
    // S_IFDIR in the file-type bits marks a folder.
    const bool folder = (h.unixMode & 0170000) == 0040000;
    Cursor c = grow(out, 46 + name.size() + extra + comment.size());
    c.u32(0x02014b50);
    c.u16(kMadeByUnix);
    writeCommonFields(c, h);
    // min gives 0xFFFFFFFF exactly for the values that went into the ZIP64 extra.
    c.u32(std::min<quint64>(h.storedSize, kMax32));
    c.u32(std::min<quint64>(h.size, kMax32));
    c.u16(name.size());
    c.u16(extra);
    c.u16(comment.size());
    c.u16(0); // first disk
    c.u16(0); // internal attributes
    // Unix mode in the high 16 bits and the MS-DOS folder bit in the low ones: mode 040755 gives
    // 0x41ED0010.
    c.u32(quint32(h.unixMode) << 16 | (folder ? kMsDosFolder : 0));
    c.u32(std::min<quint64>(h.localOffset, kMax32));
    c.bytes(name);
    if (zip64 > 0) {
        c.u16(kZip64Tag);
        c.u16(zip64);
        if (!fits(h.size))
            c.u64(h.size);
        if (!fits(h.storedSize))
            c.u64(h.storedSize);
        if (!fits(h.localOffset))
            c.u64(h.localOffset);
    }
    writeNtfsExtra(c, h);
    writeTimeExtra(c, h, true);
    if (h.encrypted)
        writeAesExtra(c, h.method);
    c.bytes(comment);
}

QByteArray endRecords(quint64 entryCount, quint64 centralOffset, quint64 centralSize, const QByteArray& comment)
{
    // The count uses >= because 0xFFFF in the 16-bit count fields itself means the real count is
    // in the ZIP64 record.
    const bool zip64 = entryCount >= kMax16 || !fits(centralOffset) || !fits(centralSize);
    QByteArray out;
    // 56 bytes of ZIP64 end record and 20 of locator, then the 22-byte classic record and the
    // comment.
    Cursor c = grow(out, (zip64 ? 56 + 20 : 0) + 22 + comment.size());
    if (zip64) {
        // The ZIP64 end record is written right after the central directory, so its offset is
        // there.
        const quint64 zip64EndOffset = centralOffset + centralSize;
        c.u32(0x06064b50);
        c.u64(44); // the record's size after this field
        c.u16(kMadeByUnix);
        c.u16(45);
        c.u32(0); // this disk
        c.u32(0); // the central directory's disk
        c.u64(entryCount);
        c.u64(entryCount);
        c.u64(centralSize);
        c.u64(centralOffset);

        // The locator: the disk of the ZIP64 end record, that record's offset, and the disk count.
        c.u32(0x07064b50);
        c.u32(0);
        c.u64(zip64EndOffset);
        c.u32(1); // disks in all
    }
    c.u32(0x06054b50);
    c.u16(0);
    c.u16(0);
    // Overflowing values show their all-ones marker, which sends readers to the ZIP64 record.
    c.u16(std::min<quint64>(entryCount, kMax16));
    c.u16(std::min<quint64>(entryCount, kMax16));
    c.u32(std::min<quint64>(centralSize, kMax32));
    c.u32(std::min<quint64>(centralOffset, kMax32));
    c.u16(comment.size());
    c.bytes(comment);
    return out;
}

} // namespace Zip::Records
