#include "Crc32.h"

#include <libdeflate.h>

quint32 crc32(const QByteArray& bytes, quint32 crc)
{
    // libdeflate's is the same CRC, computed several bytes at a time (with the processor's carry-less
    // multiply where it has one): it keeps up with data streamed at memory speed.
    return libdeflate_crc32(crc, bytes.constData(), size_t(bytes.size()));
}
