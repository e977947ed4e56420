#pragma once

#include "SourceFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The file headers of a RAR 1.5 to 4.x archive as the file holds them, for what 7-Zip's listing cannot show
// exactly (names with a line feed), and the blocks the archive comment is looked for among. Each header is checked
// against its CRC.
namespace Rar4Headers {

inline const QByteArray kMarker("Rar!\x1a\x07\x00", 7);

enum Type : quint8 { Main = 0x73, File = 0x74, Service = 0x7a, End = 0x7b };

inline constexpr quint16 kMainVolume = 0x0001;           // the main header's flags
inline constexpr quint16 kMainEncryptedHeaders = 0x0080; // the same
inline constexpr quint16 kLargeSizes = 0x0100;           // a file or service header's flags
inline constexpr quint16 kUnicodeName = 0x0200;          // the same
inline constexpr quint16 kLongBlock = 0x8000;            // another block's: a data size follows the base fields

inline constexpr qint64 kBaseSize = 7;  // CRC, type, flags, size
inline constexpr qint64 kFileSize = 32; // a file or service header's fixed fields, up to the name

struct Block
{
    quint8 type = 0;
    quint16 flags = 0;
    QByteArray header; // all its header bytes, CRC first
    QByteArray name;   // a file or service header's name as stored (a Unicode form may follow a zero)
    qint64 dataAt = 0; // where its data starts in the file (the header's end)
    quint64 dataSize = 0;
    qint64 next = 0; // where the next block starts, once its data is known to end within the file
};

// The block at offset, its header checked; false when none reads there (cut short, a wrong CRC, fields beyond
// its header). Its data may still run past the file: endsInFile tells, before the walk goes on to next.
bool readHeader(const SourceFile& file, qint64 offset, Block& block);

// Whether the data of a block read by readHeader ends within the file; sets next when it does.
bool endsInFile(const SourceFile& file, Block& block);

// A file header's name: its bytes as stored (the code-page form, '\' separated), and, when the header says the
// name is Unicode, that form decoded to UTF-8 (the bytes stored are then only a fallback for old readers).
struct Name
{
    QByteArray bytes;
    QByteArray unicode;
    bool isUnicode = false;
};

// The names of the archive's file headers, in order, when it is one archive (not a volume) whose headers are
// not encrypted and read to the end; false otherwise.
bool fileNames(const QString& path, QList<Name>& names);

// The UTF-8 form of a name kept as RAR's compressed Unicode form, which follows the code-page bytes and a zero.
QByteArray decodeUnicode(const QByteArray& bytes, const QByteArray& encoded);

} // namespace Rar4Headers
