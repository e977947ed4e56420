/*
 * Reads the block headers of RAR 1.5 to 4.x archives straight from the file. readHeader parses and
 * CRC-checks one header at an offset. endsInFile then checks that the block's data stays inside
 * the file and sets where the next block starts. fileNames walks the blocks in that order from
 * just after the marker and collects file headers' names, decoding their Unicode form with
 * decodeUnicode. The walk gives false on a volume or an encrypted-header main block, an unreadable
 * header, data past the file's end, or kMostHeaders blocks without an End block.
 */
#include "Rar4Headers.h"

#include "Crc32.h"
#include "LittleEndian.h"
#include "SourceFile.h"

namespace Rar4Headers {

namespace {

using LittleEndian::u16;
using LittleEndian::u32;

// Headers are at most 64 KiB each; this bounds the walk of a file made of nothing but tiny blocks.
constexpr qint64 kMostHeaders = 1 << 20;

} // namespace

QByteArray decodeUnicode(const QByteArray& bytes, const QByteArray& encoded)
{
    QString name;
    qsizetype at = 0;
    // Past the end it yields 0 instead of reading out of range.
    const auto byte = [&]() -> quint8 { return at < encoded.size() ? quint8(encoded.at(at++)) : 0; };
    // The first encoded byte is the high byte that modes 1 and 3 put above a low byte.
    const quint16 high = quint16(byte()) << 8;
    quint8 flags = 0;
    int flagBits = 0;
    while (at < encoded.size()) {
        if (flagBits == 0) {
            flags = byte();
            flagBits = 8;
        }
        // Each flag byte holds four 2-bit modes, read from its top bits: 0 is one byte, 1 is one
        // byte under the high byte, 2 is a little-endian 16-bit character, and 3 is a run copied
        // from bytes.
        switch (flags >> 6) {
        case 0:
            name += QChar(byte());
            break;
        case 1:
            name += QChar(quint16(byte() | high));
            break;
        case 2: {
            const quint16 low = byte();
            name += QChar(quint16(low | quint16(byte()) << 8));
            break;
        }
        default: {
            // A run copied from the code-page bytes, each with a correction added to its low byte.
            const quint8 length = byte();
            const bool corrected = length & 0x80;
            const quint8 correction = corrected ? byte() : 0;
            // The run is the low 7 bits plus 2: a length byte of 0x83 is corrected and copies 5
            // characters. The position in bytes is the count of characters decoded so far, and the
            // run stops at bytes' end.
            for (int n = (length & 0x7F) + 2; n > 0 && name.size() < bytes.size(); --n) {
                const quint8 b = quint8(bytes.at(name.size()));
                name += corrected ? QChar(quint16(quint8(b + correction) | high)) : QChar(b);
            }
            break;
        }
        }
        // Moves the next mode to the top bits; after four modes flagBits is 0 and a new flag byte
        // is read.
        flags = quint8(flags << 2);
        flagBits -= 2;
    }
    return name.toUtf8();
}

bool readHeader(const SourceFile& file, qint64 offset, Block& block)
{
    const QByteArray base = file.at(offset, kBaseSize);
    if (base.isEmpty())
        return false;
    // The size at offset 5 covers the whole header, including the 7 base bytes.
    const qint64 size = u16(base, 5);
    if (size < kBaseSize)
        return false;
    const QByteArray h = file.at(offset, size);
    // The low 16 bits of the CRC-32 of everything after the CRC field must match the stored 16
    // bits.
    if (h.isEmpty() || (crc32(h.mid(2)) & 0xFFFF) != u16(h, 0))
        return false;
    block.type = quint8(h.at(2));
    block.flags = u16(h, 3);
    // Cleared so that a Block reused across calls keeps no name or size from the previous block.
    block.name.clear();
    block.dataSize = 0;
    if (block.type == File || block.type == Service) {
        const bool large = block.flags & kLargeSizes;
        // With large sizes, 8 more bytes come before the name, which then starts at 40 instead of
        // 32.
        const qint64 nameAt = kFileSize + (large ? 8 : 0);
        if (size < nameAt)
            return false;
        const qint64 nameSize = u16(h, 26);
        if (nameAt + nameSize > size)
            return false;
        block.name = h.mid(nameAt, nameSize);
        // The low 32 bits sit at 7 and the high ones at 32: a low word of 0x10 with a high word of
        // 1 gives 0x100000010.
        block.dataSize = quint64(u32(h, 7)) | (large ? quint64(u32(h, 32)) << 32 : 0);
    } else if (block.flags & kLongBlock) {
        if (size < kBaseSize + 4)
            return false;
        block.dataSize = u32(h, kBaseSize);
    }
    block.header = h;
    block.dataAt = offset + size;
    return true;
}

bool endsInFile(const SourceFile& file, Block& block)
{
    // Compares against the bytes left after dataAt, so dataAt + dataSize is never computed when it
    // could overflow.
    if (block.dataAt > file.size() || block.dataSize > quint64(file.size() - block.dataAt))
        return false;
    block.next = block.dataAt + qint64(block.dataSize);
    return true;
}

bool fileNames(const QString& path, QList<Name>& names)
{
    names.clear();
    const SourceFile file(path);
    if (file.at(0, kMarker.size()) != kMarker)
        return false;
    Block b;
    qint64 at = kMarker.size();
    for (qint64 count = 0; count < kMostHeaders && readHeader(file, at, b); ++count, at = b.next) {
        if (b.type == Main && (b.flags & (kMainVolume | kMainEncryptedHeaders)))
            return false;
        if (b.type == End)
            return true;
        if (b.type == File) {
            Name name;
            name.isUnicode = b.flags & kUnicodeName;
            const qsizetype zero = b.name.indexOf('\0');
            // The bytes before the zero are the code-page form. With the Unicode flag but no zero,
            // the stored name itself is taken as the Unicode form.
            name.bytes = zero < 0 ? b.name : b.name.first(zero);
            if (name.isUnicode)
                name.unicode = zero < 0 ? b.name : decodeUnicode(name.bytes, b.name.mid(zero + 1));
            names.append(name);
        }
        // A block whose data leaves the file gives no next offset, so the walk cannot go on.
        if (!endsInFile(file, b))
            return false;
    }
    return false;
}

} // namespace Rar4Headers
