#pragma once

#include <QByteArray>

// The CRC-32 that ZIP and RAR archives record for each file (polynomial 0xEDB88320). Pass the previous
// result as crc to continue over several chunks.
quint32 crc32(const QByteArray& bytes, quint32 crc = 0);
