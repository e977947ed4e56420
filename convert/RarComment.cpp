#include "RarComment.h"

#include "Crc32.h"
#include "SourceFile.h"

#include <algorithm>


namespace RarComment {

namespace {

const QByteArray kMarker("Rar!\x1a\x07\x00", 7);

constexpr quint8 kMainType = 0x73;
constexpr quint8 kFileType = 0x74;
constexpr quint8 kOldCommentType = 0x75;
constexpr quint8 kServiceType = 0x7a;
constexpr quint8 kEndType = 0x7b;

constexpr quint16 kMainHasComment = 0x0002;
constexpr quint16 kMainEncryptedHeaders = 0x0080;
constexpr quint16 kEncryptedData = 0x0004;
constexpr quint16 kLargeSizes = 0x0100;
constexpr quint16 kLongBlock = 0x8000;

constexpr qint64 kBaseSize = 7;        // CRC, type, flags, size
constexpr qint64 kMainSize = 13;       // and two reserved fields
constexpr qint64 kOldCommentSize = 13; // and unpacked size, version, method, CRC
constexpr qint64 kServiceSize = 32;    // a file header's fixed fields, up to the name
constexpr quint8 kStored = 0x30;
// Service blocks before the first file; the comment comes first in practice.
constexpr int kMostBlocks = 16;

quint16 u16(const QByteArray& b, qsizetype at)
{
    return quint16(quint8(b.at(at)) | quint8(b.at(at + 1)) << 8);
}

quint32 u32(const QByteArray& b, qsizetype at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

// The 16 bits of CRC-32 that RAR 4.x headers and old comments keep.
quint16 crc16(const QByteArray& bytes)
{
    return quint16(crc32(bytes) & 0xFFFF);
}

Comment unreadable()
{
    return {Comment::Kind::Unreadable, {}};
}

Comment plain(const QByteArray& text)
{
    return text.isEmpty() ? Comment{} : Comment{Comment::Kind::Plain, text};
}

// A RAR 1.5 to 2.x comment block at offset, which must end by limit.
Comment oldComment(const SourceFile& file, qint64 offset, qint64 limit)
{
    const QByteArray h = file.at(offset, kOldCommentSize);
    if (h.isEmpty() || quint8(h.at(2)) != kOldCommentType || crc16(h.mid(2)) != u16(h, 0))
        return unreadable();
    const qint64 size = u16(h, 5);
    if (size < kOldCommentSize || offset + size > limit)
        return unreadable();
    const qint64 length = size - kOldCommentSize;
    if (quint8(h.at(10)) != kStored || u16(h, 7) != length)
        return unreadable();
    const QByteArray text = file.at(offset + kOldCommentSize, length);
    if (text.size() != length || crc16(text) != u16(h, 11))
        return unreadable();
    return plain(text);
}

// A RAR 3.x "CMT" service block whose header is h (complete) and whose data follows at dataAt.
Comment serviceComment(const SourceFile& file, const QByteArray& h, qint64 dataAt)
{
    const quint16 flags = u16(h, 3);
    const qint64 packed = u32(h, 7);
    if ((flags & kEncryptedData) || quint8(h.at(25)) != kStored || packed != u32(h, 11) ||
        ((flags & kLargeSizes) && (u32(h, 32) != 0 || u32(h, 36) != 0)) || packed > kLongest)
        return unreadable();
    const QByteArray text = file.at(dataAt, packed);
    if (text.size() != packed || crc32(text) != u32(h, 16))
        return unreadable();
    return plain(text);
}

// RAR 5: a header is its CRC-32, its size and then that many bytes, each number a variable-length integer.
const QByteArray kMarker5("Rar!\x1a\x07\x01\x00", 8);
constexpr quint64 kMain5 = 1;
constexpr quint64 kService5 = 3;
constexpr quint64 kEncryption5 = 4;
constexpr quint64 kEnd5 = 5;
constexpr quint64 kHasExtra5 = 0x0001;
constexpr quint64 kHasData5 = 0x0002;
constexpr quint64 kTimeField5 = 0x0002;
constexpr quint64 kCrcField5 = 0x0004;
constexpr quint64 kUnknownSize5 = 0x0008;
constexpr quint64 kEncryptionRecord5 = 0x01;
constexpr qint64 kLongestHeader5 = 2 << 20; // the format's own limit
// A stored RAR 5 comment is read whole up to this (its CRC-32 covers all of it): the listing shows none of
// 1 MiB or more, and the ZIP keeps the first 65,535 bytes of any.
constexpr qint64 kLongest5 = 64 << 20;

// Reads variable-length integers from a header's bytes; ok turns false past its end.
struct Fields
{
    const QByteArray& b;
    qsizetype at = 0;
    bool ok = true;

    quint64 number()
    {
        quint64 value = 0;
        for (int shift = 0; shift < 64 && at < b.size(); shift += 7) {
            const quint8 byte = quint8(b.at(at++));
            value |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
        ok = false;
        return 0;
    }
    quint32 u32()
    {
        if (at + 4 > b.size()) {
            ok = false;
            return 0;
        }
        at += 4;
        return RarComment::u32(b, at - 4);
    }
};

// The RAR 5 archive comment: a service header named CMT among the headers before the first file.
Comment rar5Comment(const SourceFile& file)
{
    qint64 at = kMarker5.size();
    for (int block = 0; block < kMostBlocks; ++block) {
        // The CRC, then the header's size in at most 3 bytes.
        const QByteArray start = file.at(at, std::min<qint64>(7, file.size() - at));
        Fields sized{start, 4};
        const quint64 size = sized.number();
        if (start.size() < 5 || !sized.ok || size == 0 || qint64(size) > kLongestHeader5)
            return {};
        const QByteArray h = file.at(at + sized.at, qint64(size));
        if (h.isEmpty() || crc32(file.at(at + 4, sized.at - 4 + qint64(size))) != u32(start, 0))
            return {};
        Fields f{h};
        const quint64 type = f.number();
        const quint64 flags = f.number();
        const quint64 extraSize = (flags & kHasExtra5) ? f.number() : 0;
        const quint64 dataSize = (flags & kHasData5) ? f.number() : 0;
        if (!f.ok || extraSize > quint64(h.size()))
            return {};
        const qint64 dataAt = at + sized.at + qint64(size);
        if (type == kEncryption5)
            return {Comment::Kind::Hidden, {}};
        if (type == kEnd5 || (type != kMain5 && type != kService5))
            return {};
        if (type == kService5) {
            const quint64 fileFlags = f.number();
            const quint64 unpacked = f.number();
            f.number(); // attributes
            if (fileFlags & kTimeField5)
                f.u32();
            const bool hasCrc = fileFlags & kCrcField5;
            const quint32 crc = hasCrc ? f.u32() : 0;
            const quint64 compression = f.number();
            f.number(); // host
            const quint64 nameSize = f.number();
            if (!f.ok || nameSize > quint64(h.size() - f.at))
                return {};
            if (h.mid(f.at, qsizetype(nameSize)) == "CMT") {
                // The extra area holds an encryption record when the comment is encrypted.
                const QByteArray extra = h.right(qsizetype(extraSize));
                bool encrypted = false;
                for (Fields e{extra}; e.ok && e.at < extra.size();) {
                    const quint64 recordSize = e.number();
                    const qsizetype recordAt = e.at;
                    encrypted = encrypted || (e.ok && e.number() == kEncryptionRecord5);
                    e.at = recordAt + qsizetype(std::min<quint64>(recordSize, quint64(extra.size())));
                }
                const bool stored = ((compression >> 7) & 7) == 0;
                if (encrypted || !stored || (fileFlags & kUnknownSize5) || unpacked != dataSize ||
                    qint64(dataSize) > kLongest5)
                    return unreadable();
                const QByteArray text = file.at(dataAt, qint64(dataSize));
                if (qint64(text.size()) != qint64(dataSize) || (hasCrc && crc32(text) != crc))
                    return unreadable();
                // RAR ends the text with a zero, which is not part of it.
                const qsizetype zero = text.indexOf('\0');
                return plain(zero < 0 ? text : text.first(zero));
            }
        }
        if (dataSize > quint64(file.size() - dataAt))
            return {};
        at = dataAt + qint64(dataSize);
    }
    return {};
}

} // namespace

Comment read(const QString& path)
{
    const SourceFile file(path);
    if (file.at(0, kMarker5.size()) == kMarker5)
        return rar5Comment(file);
    if (file.at(0, kMarker.size()) != kMarker)
        return {};
    const qint64 mainAt = kMarker.size();
    const QByteArray main = file.at(mainAt, kMainSize);
    if (main.isEmpty() || quint8(main.at(2)) != kMainType)
        return {};
    const quint16 mainFlags = u16(main, 3);
    const qint64 mainSize = u16(main, 5);
    if (mainFlags & kMainEncryptedHeaders)
        return {Comment::Kind::Hidden, {}};
    if (mainSize < kMainSize)
        return {};
    const bool flagged = mainFlags & kMainHasComment;
    // RAR 1.5 to 2.x put the comment block inside the main header, after its fixed fields.
    if (flagged && mainSize >= kMainSize + kOldCommentSize)
        return oldComment(file, mainAt + kMainSize, mainAt + mainSize);

    // RAR 3.x and later: a service block named CMT before the first file.
    qint64 at = mainAt + mainSize;
    for (int block = 0; block < kMostBlocks; ++block) {
        const QByteArray base = file.at(at, kBaseSize);
        if (base.isEmpty())
            break;
        const quint8 type = quint8(base.at(2));
        const quint16 flags = u16(base, 3);
        const qint64 size = u16(base, 5);
        if (type == kFileType || type == kEndType || size < kBaseSize)
            break;
        if (type == kOldCommentType)
            return oldComment(file, at, at + size);
        qint64 dataSize = 0;
        if (type == kServiceType) {
            const QByteArray h = file.at(at, size);
            if (h.size() < kServiceSize || crc16(h.mid(2)) != u16(h, 0))
                break;
            const qint64 nameAt = kServiceSize + ((flags & kLargeSizes) ? 8 : 0);
            const qint64 nameSize = u16(h, 26);
            if (nameAt + nameSize > h.size())
                break;
            if (h.mid(nameAt, nameSize) == "CMT")
                return serviceComment(file, h, at + size);
            if ((flags & kLargeSizes) && u32(h, 32) != 0)
                break; // 4 GiB and more before the first file: not a header this reader follows
            dataSize = u32(h, 7);
        } else if (flags & kLongBlock) {
            const QByteArray added = file.at(at + kBaseSize, 4);
            if (added.isEmpty())
                break;
            dataSize = u32(added, 0);
        }
        if (dataSize > file.size() - at - size)
            break;
        at += size + dataSize;
    }
    return flagged ? unreadable() : Comment{};
}

} // namespace RarComment
