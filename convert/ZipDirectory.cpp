#include "ZipDirectory.h"

#include "Crc32.h"
#include "LittleEndian.h"
#include "SourceFile.h"

#include <algorithm>

namespace ZipDirectory {

namespace {

using LittleEndian::u16;
using LittleEndian::u32;
using LittleEndian::u64;

constexpr qint64 kEndSize = 22;
constexpr qint64 kLocator64Size = 20;
constexpr qint64 kEnd64Size = 56;
constexpr qint64 kCentralSize = 46;
constexpr quint16 kUnicodePath = 0x7075;
// The directory is read whole; a longer one is not followed here.
constexpr qint64 kLongestDirectory = 1 << 30;

// The name of an Info-ZIP Unicode path field that still belongs to name (its CRC-32 is the name's).
QByteArray unicodeName(const QByteArray& extra, const QByteArray& name)
{
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const quint16 id = u16(extra, at);
        const qsizetype size = u16(extra, at + 2);
        if (at + 4 + size > extra.size())
            break;
        if (id == kUnicodePath && size >= 5 && extra.at(at + 4) == 1 && u32(extra, at + 5) == crc32(name))
            return extra.mid(at + 9, size - 5);
        at += 4 + size;
    }
    return {};
}

} // namespace

Directory read(const QString& path)
{
    Directory out;
    const SourceFile file(path);
    // The end record is the last one whose comment reaches the end of the file.
    const qint64 tailSize = std::min<qint64>(file.size(), kEndSize + 0xFFFF);
    const qint64 tailAt = file.size() - tailSize;
    const QByteArray tail = file.at(tailAt, tailSize);
    qsizetype end = -1;
    for (qsizetype at = tail.size() - kEndSize; at >= 0; --at) {
        if (tail.at(at) == 'P' && tail.mid(at, 4) == QByteArrayView("PK\x05\x06", 4) &&
            at + kEndSize + u16(tail, at + 20) == tail.size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return out;
    const qint64 endAt = tailAt + end;
    quint64 disk = u16(tail, end + 4), directoryDisk = u16(tail, end + 6);
    quint64 count = u16(tail, end + 10), countHere = u16(tail, end + 8);
    quint64 size = u32(tail, end + 12);
    qint64 directoryEnd = endAt;
    const QByteArray locator = file.at(endAt - kLocator64Size, kLocator64Size);
    if (!locator.isEmpty() && locator.startsWith(QByteArrayView("PK\x06\x07", 4))) {
        const qint64 end64At = qint64(u64(locator, 8));
        const QByteArray end64 = file.at(end64At, kEnd64Size);
        // A ZIP with bytes before it keeps offsets that are short by their length: the record just before the
        // locator is the one.
        const QByteArray before = file.at(endAt - kLocator64Size - kEnd64Size, kEnd64Size);
        const QByteArray& record = end64.startsWith(QByteArrayView("PK\x06\x06", 4)) ? end64 : before;
        if (!record.startsWith(QByteArrayView("PK\x06\x06", 4)))
            return out;
        disk = u32(record, 16);
        directoryDisk = u32(record, 20);
        countHere = u64(record, 24);
        count = u64(record, 32);
        size = u64(record, 40);
        directoryEnd = (&record == &end64 ? end64At : endAt - kLocator64Size - kEnd64Size);
    }
    if (disk != 0 || directoryDisk != 0 || count != countHere ||
        size > quint64(std::min(directoryEnd, kLongestDirectory)))
        return out;
    // Where the directory really is: just before the end records, whatever offset they give.
    const QByteArray directory = file.at(directoryEnd - qint64(size), qint64(size));
    if (directory.size() != qsizetype(size) || count > size / kCentralSize)
        return out;
    out.records.reserve(qsizetype(count));
    qsizetype at = 0;
    for (quint64 i = 0; i < count; ++i) {
        if (at + kCentralSize > directory.size() || directory.mid(at, 4) != QByteArrayView("PK\x01\x02", 4))
            return out;
        const qsizetype nameSize = u16(directory, at + 28);
        const qsizetype extraSize = u16(directory, at + 30);
        const qsizetype commentSize = u16(directory, at + 32);
        if (at + kCentralSize + nameSize + extraSize + commentSize > directory.size())
            return out;
        Record r;
        r.name = directory.mid(at + kCentralSize, nameSize);
        r.unicodeName = unicodeName(directory.mid(at + kCentralSize + nameSize, extraSize), r.name);
        r.comment = directory.mid(at + kCentralSize + nameSize + extraSize, commentSize);
        out.records.append(std::move(r));
        at += kCentralSize + nameSize + extraSize + commentSize;
    }
    out.comment = tail.mid(end + kEndSize);
    out.read = true;
    return out;
}

} // namespace ZipDirectory
