#pragma once

#include "SourceFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The headers of a RAR 5 archive as the file holds them, for what 7-Zip's listing cannot show exactly (the
// comment, names with a line feed). Each header is checked against its CRC-32.
namespace Rar5Headers {

inline const QByteArray kMarker("Rar!\x1a\x07\x01\x00", 8);

enum Type : quint64 { Main = 1, File = 2, Service = 3, Encryption = 4, End = 5 };

struct Header
{
    quint64 type = 0;
    quint64 flags = 0;
    qint64 dataAt = 0; // where its data starts in the file
    quint64 dataSize = 0;
    qint64 next = 0; // where the next header starts
    // A file or service header's fields.
    quint64 fileFlags = 0;
    quint64 unpackedSize = 0;
    std::optional<quint32> crc;
    quint64 compression = 0;
    QByteArray name;
    bool encrypted = false; // its data is: the extra area holds an encryption record
    // The main header's archive flags.
    quint64 archiveFlags = 0;
};

inline constexpr quint64 kDirectory = 0x0001;    // a file header's file flags
inline constexpr quint64 kUnknownSize = 0x0008;  // the same
inline constexpr quint64 kVolume = 0x0001;       // the main header's archive flags

// The header at offset; false when there is none that reads there (cut short, a wrong CRC, beyond the file).
bool read(const SourceFile& file, qint64 offset, Header& header);

// The names of the archive's file headers, in order, when it is one archive (not a volume) whose headers are
// not encrypted and read to the end; false otherwise.
bool fileNames(const QString& path, QList<QByteArray>& names);

} // namespace Rar5Headers
