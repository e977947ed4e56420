/*
 * Reads a cabinet's file entries straight from its bytes. It checks the header's signature and
 * refuses a cabinet whose flags link it to a previous or next one. It then walks the entries from
 * the offset the header gives, each one a fixed block followed by a zero-ended name.
 */
#include "CabHeaders.h"

#include "LittleEndian.h"
#include "SourceFile.h"

#include <algorithm>

namespace CabHeaders {

namespace {

using LittleEndian::u16;
using LittleEndian::u32;

constexpr qint64 kHeaderSize = 36;
constexpr qint64 kFileSize = 16; // a file entry's fixed fields, before its name
constexpr qint64 kLongestName = 256;
constexpr quint16 kPreviousCabinet = 0x0001;
constexpr quint16 kNextCabinet = 0x0002;
constexpr quint16 kUtf8Name = 0x80;

} // namespace

bool fileNames(const QString& path, QList<Name>& names)
{
    names.clear();
    const SourceFile file(path);
    const QByteArray h = file.at(0, kHeaderSize);
    if (h.isEmpty() || !h.startsWith("MSCF") || (u16(h, 30) & (kPreviousCabinet | kNextCabinet)))
        return false;
    qint64 at = u32(h, 16);
    const int count = u16(h, 28);
    for (int i = 0; i < count; ++i) {
        const QByteArray fixed = file.at(at, kFileSize);
        if (fixed.isEmpty())
            return false;
        // The terminating zero is looked for within at most 257 bytes, or fewer near the file's
        // end; if there is none, the whole read fails.
        const QByteArray rest = file.at(at + kFileSize, std::min(kLongestName + 1, file.size() - at - kFileSize));
        const qsizetype end = rest.indexOf('\0');
        if (end < 0)
            return false;
        names.append({rest.first(end), (u16(fixed, 14) & kUtf8Name) != 0});
        // The next entry starts just past this name's zero byte.
        at += kFileSize + end + 1;
    }
    return true;
}

} // namespace CabHeaders
