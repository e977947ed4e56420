#pragma once

#include "Failure.h"

#include <QString>

namespace EmbeddedArchiver {

// Writes the archiver held in the executable into folder, byte for byte, under its own file names
// ("7zzs" here; "7z.exe" and "7z.dll" on Windows), never over an existing file. Returns the path of the
// program to run; empty, with failure saying why (the file concerned, the system's error, the error report's
// words), when it cannot.
QString writeTo(const QString& folder, Failure& failure);

// The program's bytes, to run without writing it anywhere; empty, with failure saying why, when the program
// holds none.
QByteArray programBytes(Failure& failure);

// The program's file name inside that folder.
QString programName();

} // namespace EmbeddedArchiver
