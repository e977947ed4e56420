/*
 * Classifies a file by its first six bytes. It opens the file without blocking, reads from offset
 * 0 and closes it at once, then checks the RAR, 7z and ZIP prefixes in turn.
 */
#include "ArchiveSignature.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace Convert {

Signature signatureOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Signature::Other;
    char head[6] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    // A failed or short read gives fewer bytes, so a file shorter than a prefix never matches it
    // and comes out as Other.
    const QByteArray bytes(head, got > 0 ? int(got) : 0);
    if (bytes.startsWith(QByteArrayLiteral("Rar!\x1a\x07")))
        return Signature::Rar;
    if (bytes.startsWith(QByteArrayLiteral("7z\xbc\xaf\x27\x1c")))
        return Signature::SevenZip;
    if (bytes.startsWith(QByteArrayLiteral("PK\x03\x04")) || bytes.startsWith(QByteArrayLiteral("PK\x05\x06")))
        return Signature::Zip;
    return Signature::Other;
}

} // namespace Convert
