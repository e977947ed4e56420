#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The file headers of a RAR 1.5 to 4.x archive as the file holds them, for what 7-Zip's listing cannot show
// exactly (names with a line feed). Each header is checked against its CRC.
namespace Rar4Headers {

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
