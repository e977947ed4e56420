/*
 * Reads RAR 5 headers straight from the file. read checks one header's CRC-32 and size, parses the
 * type, flags and optional extra and data sizes, and for file and service headers parses the
 * fields up to the name. It then scans the extra area for an encryption record. fileNames walks
 * from the marker through next, collecting file names until the End header. Fields keeps the
 * header bytes and a cursor; ok stays false after any overrun, so a caller checks it once after
 * several reads.
 */
#include "Rar5Headers.h"

#include "Crc32.h"
#include "LittleEndian.h"

#include <algorithm>

namespace Rar5Headers {

namespace {

using LittleEndian::u32;

constexpr quint64 kHasExtra = 0x0001;
constexpr quint64 kHasData = 0x0002;
constexpr quint64 kTimeField = 0x0002;
constexpr quint64 kCrcField = 0x0004;
constexpr quint64 kEncryptionRecord = 0x01;
constexpr qint64 kLongestHeader = 2 << 20; // the format's own limit

// Reads variable-length integers from a header's bytes; ok turns false past its end.
struct Fields
{
    const QByteArray& b;
    qsizetype at = 0;
    bool ok = true;

    // Takes 7 bits a byte, lowest first, while the top bit is set: 0x85 0x01 gives 5 | 1 << 7 =
    // 133. Running out of bytes, or reaching a 64-bit shift, clears ok.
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
    quint32 word()
    {
        if (at + 4 > b.size()) {
            ok = false;
            return 0;
        }
        at += 4;
        return u32(b, at - 4);
    }
};

} // namespace

bool read(const SourceFile& file, qint64 offset, Header& header)
{
    header = {};
    // The CRC, then the header's size in at most 3 bytes.
    const QByteArray start = file.at(offset, std::min<qint64>(7, file.size() - offset));
    // Starting after the CRC, sized.at ends where the header body begins relative to offset.
    Fields sized{start, 4};
    const quint64 size = sized.number();
    // Fewer than 5 bytes leaves no room for even one size byte.
    if (start.size() < 5 || !sized.ok || size == 0 || qint64(size) > kLongestHeader)
        return false;
    const QByteArray h = file.at(offset + sized.at, qint64(size));
    // The CRC covers the size bytes and the body, but not itself.
    if (h.isEmpty() || crc32(file.at(offset + 4, sized.at - 4 + qint64(size))) != u32(start, 0))
        return false;
    Fields f{h};
    header.type = f.number();
    header.flags = f.number();
    const quint64 extraSize = (header.flags & kHasExtra) ? f.number() : 0;
    header.dataSize = (header.flags & kHasData) ? f.number() : 0;
    // Keeps h.right(extraSize) below within the header.
    if (!f.ok || extraSize > quint64(h.size()))
        return false;
    header.dataAt = offset + sized.at + qint64(size);
    // Unlike RAR 4 headers, the data's end is checked here, so next is always inside the file.
    if (header.dataSize > quint64(file.size() - header.dataAt))
        return false;
    header.next = header.dataAt + qint64(header.dataSize);
    if (header.type == Main) {
        header.archiveFlags = f.number();
        return f.ok;
    }
    if (header.type != File && header.type != Service)
        return true;
    header.fileFlags = f.number();
    header.unpackedSize = f.number();
    // Skipped fields are still read so that the cursor reaches the name; the time and CRC fields
    // exist only when their file flags are set.
    f.number(); // attributes
    if (header.fileFlags & kTimeField)
        f.word();
    if (header.fileFlags & kCrcField)
        header.crc = f.word();
    header.compression = f.number();
    f.number(); // host
    const quint64 nameSize = f.number();
    if (!f.ok || nameSize > quint64(h.size() - f.at))
        return false;
    header.name = h.mid(f.at, qsizetype(nameSize));
    // The extra area is the header's tail.
    const QByteArray extra = h.right(qsizetype(extraSize));
    // Each record holds its size, then its type. The cursor moves past the size by at most the
    // area's length, so a huge size ends the loop.
    for (Fields e{extra}; e.ok && e.at < extra.size();) {
        const quint64 recordSize = e.number();
        const qsizetype recordAt = e.at;
        header.encrypted = header.encrypted || (e.ok && e.number() == kEncryptionRecord);
        e.at = recordAt + qsizetype(std::min<quint64>(recordSize, quint64(extra.size())));
    }
    return true;
}

bool fileNames(const QString& path, QList<QByteArray>& names)
{
    names.clear();
    const SourceFile file(path);
    if (file.at(0, kMarker.size()) != kMarker)
        return false;
    Header h;
    for (qint64 at = kMarker.size(); read(file, at, h); at = h.next) {
        // After an Encryption header the rest of the headers are encrypted and cannot be walked.
        if (h.type == Encryption || (h.type == Main && (h.archiveFlags & kVolume)))
            return false;
        if (h.type == End)
            return true;
        if (h.type == File)
            names.append(h.name);
    }
    return false;
}

} // namespace Rar5Headers
