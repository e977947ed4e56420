#include "RarComment.h"

#include "Crc32.h"
#include "LittleEndian.h"
#include "Rar4Headers.h"
#include "Rar5Headers.h"
#include "SourceFile.h"

namespace RarComment {

namespace {

using LittleEndian::u16;
using LittleEndian::u32;

using Rar4Headers::kBaseSize;

constexpr quint8 kOldCommentType = 0x75;

constexpr quint16 kMainHasComment = 0x0002;
constexpr quint16 kEncryptedData = 0x0004;

constexpr qint64 kMainSize = 13;       // the base fields and two reserved ones
constexpr qint64 kOldCommentSize = 13; // the base fields and unpacked size, version, method, CRC
constexpr quint8 kStored = 0x30;
// Service blocks before the first file; the comment comes first in practice.
constexpr int kMostBlocks = 16;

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
        ((flags & Rar4Headers::kLargeSizes) && (u32(h, 32) != 0 || u32(h, 36) != 0)) || packed > kLongest)
        return unreadable();
    const QByteArray text = file.at(dataAt, packed);
    if (text.size() != packed || crc32(text) != u32(h, 16))
        return unreadable();
    return plain(text);
}

// A stored RAR 5 comment is read whole up to this (its CRC-32 covers all of it): the listing shows none of
// 1 MiB or more, and the ZIP keeps the first 65,535 bytes of any.
constexpr qint64 kLongest5 = 64 << 20;

// The RAR 5 archive comment: a service header named CMT among the headers before the first file.
Comment rar5Comment(const SourceFile& file)
{
    Rar5Headers::Header h;
    qint64 at = Rar5Headers::kMarker.size();
    for (int block = 0; block < kMostBlocks && Rar5Headers::read(file, at, h); ++block, at = h.next) {
        if (h.type == Rar5Headers::Encryption)
            return {Comment::Kind::Hidden, {}};
        if (h.type != Rar5Headers::Main && h.type != Rar5Headers::Service)
            return {};
        if (h.type != Rar5Headers::Service || h.name != "CMT")
            continue;
        const bool stored = ((h.compression >> 7) & 7) == 0;
        if (h.encrypted || !stored || (h.fileFlags & Rar5Headers::kUnknownSize) || h.unpackedSize != h.dataSize ||
            qint64(h.dataSize) > kLongest5)
            return unreadable();
        const QByteArray text = file.at(h.dataAt, qint64(h.dataSize));
        if (qint64(text.size()) != qint64(h.dataSize) || (h.crc && crc32(text) != *h.crc))
            return unreadable();
        // RAR ends the text with a zero, which is not part of it.
        const qsizetype zero = text.indexOf('\0');
        return plain(zero < 0 ? text : text.first(zero));
    }
    return {};
}

} // namespace

Comment read(const QString& path)
{
    const SourceFile file(path);
    if (file.at(0, Rar5Headers::kMarker.size()) == Rar5Headers::kMarker)
        return rar5Comment(file);
    if (file.at(0, Rar4Headers::kMarker.size()) != Rar4Headers::kMarker)
        return {};
    const qint64 mainAt = Rar4Headers::kMarker.size();
    const QByteArray main = file.at(mainAt, kMainSize);
    if (main.isEmpty() || quint8(main.at(2)) != Rar4Headers::Main)
        return {};
    const quint16 mainFlags = u16(main, 3);
    const qint64 mainSize = u16(main, 5);
    if (mainFlags & Rar4Headers::kMainEncryptedHeaders)
        return {Comment::Kind::Hidden, {}};
    if (mainSize < kMainSize)
        return {};
    const bool flagged = mainFlags & kMainHasComment;
    // RAR 1.5 to 2.x put the comment block inside the main header, after its fixed fields.
    if (flagged && mainSize >= kMainSize + kOldCommentSize)
        return oldComment(file, mainAt + kMainSize, mainAt + mainSize);

    // RAR 3.x and later: a service block named CMT before the first file.
    Rar4Headers::Block b;
    qint64 at = mainAt + mainSize;
    for (int block = 0; block < kMostBlocks; ++block, at = b.next) {
        // An old comment block's CRC covers only its fixed fields: it is read before the walk checks the whole.
        const QByteArray base = file.at(at, kBaseSize);
        if (!base.isEmpty() && quint8(base.at(2)) == kOldCommentType && u16(base, 5) >= kBaseSize)
            return oldComment(file, at, at + u16(base, 5));
        if (!Rar4Headers::readHeader(file, at, b) || b.type == Rar4Headers::File || b.type == Rar4Headers::End)
            break;
        // One whose data runs past the file is still the comment, a damaged one.
        if (b.type == Rar4Headers::Service && b.name == "CMT")
            return serviceComment(file, b.header, b.dataAt);
        if (b.dataSize > 0xFFFFFFFFULL)
            break; // 4 GiB and more before the first file: not a header this reader follows
        if (!Rar4Headers::endsInFile(file, b))
            break;
    }
    return flagged ? unreadable() : Comment{};
}

} // namespace RarComment
