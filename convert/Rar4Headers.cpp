#include "Rar4Headers.h"

#include "Crc32.h"
#include "LittleEndian.h"
#include "SourceFile.h"

namespace Rar4Headers {

namespace {

using LittleEndian::u16;
using LittleEndian::u32;

const QByteArray kMarker("Rar!\x1a\x07\x00", 7);

constexpr quint8 kMainType = 0x73;
constexpr quint8 kFileType = 0x74;
constexpr quint8 kServiceType = 0x7a;
constexpr quint8 kEndType = 0x7b;

constexpr quint16 kMainVolume = 0x0001;
constexpr quint16 kMainEncryptedHeaders = 0x0080;
constexpr quint16 kLargeSizes = 0x0100;
constexpr quint16 kUnicodeName = 0x0200;
constexpr quint16 kLongBlock = 0x8000;

constexpr qint64 kBaseSize = 7;  // CRC, type, flags, size
constexpr qint64 kFileSize = 32; // a file header's fixed fields, up to the name
// Headers are at most 64 KiB each; this bounds the walk of a file made of nothing but tiny blocks.
constexpr qint64 kMostHeaders = 1 << 20;

} // namespace

QByteArray decodeUnicode(const QByteArray& bytes, const QByteArray& encoded)
{
    QString name;
    qsizetype at = 0;
    const auto byte = [&]() -> quint8 { return at < encoded.size() ? quint8(encoded.at(at++)) : 0; };
    const quint16 high = quint16(byte()) << 8;
    quint8 flags = 0;
    int flagBits = 0;
    while (at < encoded.size()) {
        if (flagBits == 0) {
            flags = byte();
            flagBits = 8;
        }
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
            for (int n = (length & 0x7F) + 2; n > 0 && name.size() < bytes.size(); --n) {
                const quint8 b = quint8(bytes.at(name.size()));
                name += corrected ? QChar(quint16(quint8(b + correction) | high)) : QChar(b);
            }
            break;
        }
        }
        flags = quint8(flags << 2);
        flagBits -= 2;
    }
    return name.toUtf8();
}

bool fileNames(const QString& path, QList<Name>& names)
{
    names.clear();
    const SourceFile file(path);
    if (file.at(0, kMarker.size()) != kMarker)
        return false;
    qint64 at = kMarker.size();
    for (qint64 count = 0; count < kMostHeaders; ++count) {
        const QByteArray base = file.at(at, kBaseSize);
        if (base.isEmpty())
            return false;
        const quint8 type = quint8(base.at(2));
        const quint16 flags = u16(base, 3);
        const qint64 size = u16(base, 5);
        if (size < kBaseSize)
            return false;
        const QByteArray h = file.at(at, size);
        if (h.isEmpty() || (crc32(h.mid(2)) & 0xFFFF) != u16(h, 0))
            return false;
        if (type == kMainType && (flags & (kMainVolume | kMainEncryptedHeaders)))
            return false;
        if (type == kEndType)
            return true;
        qint64 dataSize = 0;
        if (type == kFileType) {
            const qint64 nameAt = kFileSize + ((flags & kLargeSizes) ? 8 : 0);
            if (size < nameAt)
                return false;
            const qint64 nameSize = u16(h, 26);
            if (nameAt + nameSize > size)
                return false;
            const QByteArray stored = h.mid(nameAt, nameSize);
            Name name;
            name.isUnicode = flags & kUnicodeName;
            const qsizetype zero = stored.indexOf('\0');
            name.bytes = zero < 0 ? stored : stored.first(zero);
            if (name.isUnicode)
                name.unicode = zero < 0 ? stored : decodeUnicode(name.bytes, stored.mid(zero + 1));
            names.append(name);
        }
        if (type == kFileType || type == kServiceType) {
            if (size < kFileSize + ((flags & kLargeSizes) ? 8 : 0))
                return false;
            dataSize = qint64(u32(h, 7)) | ((flags & kLargeSizes) ? qint64(u32(h, 32)) << 32 : 0);
        } else if (flags & kLongBlock) {
            if (size < kBaseSize + 4)
                return false;
            dataSize = u32(h, kBaseSize);
        }
        if (dataSize < 0 || dataSize > file.size() - at - size)
            return false;
        at += size + dataSize;
    }
    return false;
}

} // namespace Rar4Headers
