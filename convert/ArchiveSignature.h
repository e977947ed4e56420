#pragma once

#include <QString>

namespace Convert {

// What a file is by its first bytes, whatever its name says.
enum class Signature {
    Rar,      // "Rar!\x1a\x07" (RAR 1.5 to 4.x and RAR 5)
    SevenZip, // "7z\xbc\xaf\x27\x1c"
    Zip,      // "PK\x03\x04", or "PK\x05\x06" for an empty ZIP
    Other,    // anything else, or a file that cannot be read
};

// Opened without waiting (a FIFO gives Other at once) and never past its first bytes.
Signature signatureOf(const QString& path);

} // namespace Convert
