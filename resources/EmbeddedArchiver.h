#pragma once

#include <QString>

namespace EmbeddedArchiver {

// Writes the archiver held in the executable into folder, byte for byte, under its own file names
// ("7zzs" here; "7z.exe" and "7z.dll" on Windows), never over an existing file. Returns the path of the
// program to run. Raises on failure.
QString writeTo(const QString& folder);

// The program's bytes, to run without writing it anywhere. Raises when the program holds none.
QByteArray programBytes();

// The program's file name inside that folder.
QString programName();

} // namespace EmbeddedArchiver
