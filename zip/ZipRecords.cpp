#include "ZipRecords.h"

#include <QtEndian>

#include <algorithm>
#include <ctime>
#include <limits>

namespace Zip::Records {

namespace {

constexpr quint16 kMadeByUnix = (3 << 8) | 63;
constexpr quint16 kFlagEncrypted = 0x0001;
constexpr quint16 kFlagUtf8 = 0x0800;
constexpr quint16 kZip64Tag = 0x0001;
constexpr quint16 kNtfsTag = 0x000a;
constexpr quint16 kTimeTag = 0x5455;
constexpr quint16 kAesTag = 0x9901;
constexpr quint32 kMsDosFolder = 0x10;

void put16(QByteArray& out, quint64 v)
{
    char b[2];
    qToLittleEndian(quint16(v), b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint64 v)
{
    char b[4];
    qToLittleEndian(quint32(v), b);
    out.append(b, 4);
}

void put64(QByteArray& out, quint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

bool fits(quint64 v)
{
    return v < kMax32;
}

bool centralNeedsZip64(const Header& h)
{
    return !fits(h.size) || !fits(h.storedSize) || !fits(h.localOffset);
}

quint16 versionNeeded(const Header& h)
{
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

// Extended timestamp, only when the modification time fits: the local header has every time that fits
// (flag bits 0, 1, 2 for modification, access, creation), the central one the same flags and the
// modification time alone.
void appendTimeExtra(QByteArray& out, const Header& h, bool central)
{
    if (!fitsUnixTime(h.modified))
        return;
    const bool accessed = fitsUnixTime(h.accessed);
    const bool created = fitsUnixTime(h.created);
    put16(out, kTimeTag);
    put16(out, central ? 5 : 5 + (accessed ? 4 : 0) + (created ? 4 : 0));
    out.append(char(0x01 | (accessed ? 0x02 : 0) | (created ? 0x04 : 0)));
    put32(out, quint64(h.modified.seconds));
    if (central)
        return;
    if (accessed)
        put32(out, quint64(h.accessed->seconds));
    if (created)
        put32(out, quint64(h.created->seconds));
}

// NTFS times, any year and to 100 ns: attribute 1 holds modification, access and creation time; readers
// expect all three, so a missing one is the modification time.
void appendNtfsExtra(QByteArray& out, const Header& h)
{
    put16(out, kNtfsTag);
    put16(out, 32);
    put32(out, 0); // reserved
    put16(out, 1);
    put16(out, 24);
    put64(out, ntfsTime(h.modified));
    put64(out, ntfsTime(h.accessed.value_or(h.modified)));
    put64(out, ntfsTime(h.created.value_or(h.modified)));
}

// AE-2, AES-256, followed by the real method.
void appendAesExtra(QByteArray& out, quint16 method)
{
    put16(out, kAesTag);
    put16(out, 7);
    put16(out, 2);
    out.append("AE", 2);
    out.append(char(3));
    put16(out, method);
}

void appendCommonFields(QByteArray& out, const Header& h)
{
    put16(out, versionNeeded(h));
    put16(out, flags(h));
    put16(out, h.encrypted ? kAes : h.method);
    put32(out, dosDateTime(h.modified.seconds));
    put32(out, h.encrypted ? 0 : h.crc32);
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
    if (folder != name.endsWith('/'))
        return folder ? "folder name without a trailing '/'" : "file or link name ending in '/'";
    const QByteArrayView path = folder ? QByteArrayView(name).chopped(1) : QByteArrayView(name);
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
    constexpr quint32 last = quint32((127 << 9 | 12 << 5 | 31) << 16 | (23 << 11 | 59 << 5 | 29));
    std::tm tm{};
    const std::time_t t = std::time_t(seconds);
    // localtime_r fails only for years beyond an int.
    if (!localtime_r(&t, &tm))
        return seconds < 0 ? first : last;
    if (tm.tm_year < 80)
        return first;
    if (tm.tm_year > 207)
        return last;
    const quint32 date = quint32((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    const quint32 time = quint32(tm.tm_hour << 11 | tm.tm_min << 5 | std::min(tm.tm_sec, 59) / 2);
    return date << 16 | time;
}

quint64 ntfsTime(const Time& time)
{
    constexpr qint64 from1601 = 11644473600; // seconds from 1601-01-01 to 1970-01-01
    constexpr quint64 perSecond = 10000000;
    if (time.seconds < -from1601)
        return 0;
    const quint64 seconds = quint64(time.seconds + from1601);
    if (seconds >= std::numeric_limits<quint64>::max() / perSecond)
        return std::numeric_limits<quint64>::max();
    return seconds * perSecond + std::min<quint32>(time.nanoseconds, 999999999) / 100;
}

QByteArray localHeader(const QByteArray& name, const Header& h)
{
    QByteArray extra;
    if (h.localZip64) {
        put16(extra, kZip64Tag);
        put16(extra, 16);
        put64(extra, h.size);
        put64(extra, h.storedSize);
    }
    appendNtfsExtra(extra, h);
    appendTimeExtra(extra, h, false);
    if (h.encrypted)
        appendAesExtra(extra, h.method);

    QByteArray out;
    out.reserve(30 + name.size() + extra.size());
    put32(out, 0x04034b50);
    appendCommonFields(out, h);
    put32(out, h.localZip64 ? kMax32 : h.storedSize);
    put32(out, h.localZip64 ? kMax32 : h.size);
    put16(out, name.size());
    put16(out, extra.size());
    out.append(name);
    out.append(extra);
    return out;
}

void appendCentralHeader(QByteArray& out, const QByteArray& name, const Header& h, const QByteArray& comment)
{
    // Only the fields that do not fit go into the ZIP64 extra, in this fixed order.
    QByteArray zip64;
    if (!fits(h.size))
        put64(zip64, h.size);
    if (!fits(h.storedSize))
        put64(zip64, h.storedSize);
    if (!fits(h.localOffset))
        put64(zip64, h.localOffset);
    QByteArray extra;
    if (!zip64.isEmpty()) {
        put16(extra, kZip64Tag);
        put16(extra, zip64.size());
        extra.append(zip64);
    }
    appendNtfsExtra(extra, h);
    appendTimeExtra(extra, h, true);
    if (h.encrypted)
        appendAesExtra(extra, h.method);

    const bool folder = (h.unixMode & 0170000) == 0040000;
    put32(out, 0x02014b50);
    put16(out, kMadeByUnix);
    appendCommonFields(out, h);
    put32(out, std::min<quint64>(h.storedSize, kMax32));
    put32(out, std::min<quint64>(h.size, kMax32));
    put16(out, name.size());
    put16(out, extra.size());
    put16(out, comment.size());
    put16(out, 0); // first disk
    put16(out, 0); // internal attributes
    put32(out, quint32(h.unixMode) << 16 | (folder ? kMsDosFolder : 0));
    put32(out, std::min<quint64>(h.localOffset, kMax32));
    out.append(name);
    out.append(extra);
    out.append(comment);
}

QByteArray endRecords(quint64 entryCount, quint64 centralOffset, quint64 centralSize, const QByteArray& comment)
{
    QByteArray out;
    if (entryCount >= kMax16 || !fits(centralOffset) || !fits(centralSize)) {
        const quint64 zip64EndOffset = centralOffset + centralSize;
        put32(out, 0x06064b50);
        put64(out, 44); // the record's size after this field
        put16(out, kMadeByUnix);
        put16(out, 45);
        put32(out, 0); // this disk
        put32(out, 0); // the central directory's disk
        put64(out, entryCount);
        put64(out, entryCount);
        put64(out, centralSize);
        put64(out, centralOffset);

        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, zip64EndOffset);
        put32(out, 1); // disks in all
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, std::min<quint64>(entryCount, kMax16));
    put16(out, std::min<quint64>(entryCount, kMax16));
    put32(out, std::min<quint64>(centralSize, kMax32));
    put32(out, std::min<quint64>(centralOffset, kMax32));
    put16(out, comment.size());
    out.append(comment);
    return out;
}

} // namespace Zip::Records
