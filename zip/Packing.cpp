#include "Packing.h"

#include "WinZipAes.h"

#include <libdeflate.h>
#include <openssl/crypto.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <utility>

namespace Zip::Packing {

// fast and normal write no more than 7-Zip's ZIP Deflate at the matching -mx does (bench/bench_levels.sh: words,
// C/C++ headers and Python sources, tables of numbers; measured while every entry carried NTFS times). fast:
// libdeflate 1 writes 2.4 % more than -mx1 on the words and 5.8 % on the sources; 4 still 0.4 % more on the sources
// (many small files, where header bytes weigh), 5 writes less on all three in about half of -mx1's processor time.
// normal: levels 6 to 9 write 1-3 % more than -mx5 on text and sources; only the near-optimal 10 writes less
// (0.1-1.6 %), at about 0.9-1.1 of -mx5's processor time. best: 12, the most libdeflate does (on the sources its
// data is about -mx9's size).
int libdeflateLevel(Level level)
{
    switch (level) {
    case Level::Store:
        return 1;
    case Level::Fast:
        return 5;
    case Level::Normal:
        return 10;
    case Level::Best:
        return 12;
    }
    return 10;
}

// For chunked files: no zlib level comes within 2.5 % of 7-Zip, and 9 is twice as slow as 6 for 0.5 %.
int zlibLevel(Level level)
{
    switch (level) {
    case Level::Store:
    case Level::Fast:
        return 1;
    case Level::Normal:
        return 6;
    case Level::Best:
        return 9;
    }
    return 6;
}

Secret::Secret(Secret&& other) noexcept : m_bytes(std::exchange(other.m_bytes, QByteArray())) {}

Secret& Secret::operator=(Secret&& other) noexcept
{
    if (this != &other) {
        wipe();
        m_bytes = std::exchange(other.m_bytes, QByteArray());
    }
    return *this;
}

void Secret::wipe()
{
    if (!m_bytes.isEmpty())
        OPENSSL_cleanse(m_bytes.data(), size_t(m_bytes.size()));
    m_bytes = QByteArray();
}

Compressors::~Compressors()
{
    for (libdeflate_compressor* c : m_deflaters)
        libdeflate_free_compressor(c);
    for (libdeflate_compressor* c : m_samplers)
        libdeflate_free_compressor(c);
    for (z_stream* z : m_streams) {
        deflateEnd(z);
        delete z;
    }
}

libdeflate_compressor* Compressors::takeDeflater()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_deflaters.empty()) {
            libdeflate_compressor* c = m_deflaters.back();
            m_deflaters.pop_back();
            return c;
        }
    }
    return libdeflate_alloc_compressor(m_deflateLevel);
}

void Compressors::giveBack(libdeflate_compressor* c)
{
    std::lock_guard lock(m_mutex);
    m_deflaters.push_back(c);
}

libdeflate_compressor* Compressors::takeSampler()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_samplers.empty()) {
            libdeflate_compressor* c = m_samplers.back();
            m_samplers.pop_back();
            return c;
        }
    }
    return libdeflate_alloc_compressor(1);
}

void Compressors::giveBackSampler(libdeflate_compressor* c)
{
    std::lock_guard lock(m_mutex);
    m_samplers.push_back(c);
}

z_stream* Compressors::takeStream()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_streams.empty()) {
            z_stream* z = m_streams.back();
            m_streams.pop_back();
            return z;
        }
    }
    auto z = std::make_unique<z_stream>();
    std::memset(z.get(), 0, sizeof(z_stream));
    if (deflateInit2(z.get(), m_zlibLevel, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return nullptr;
    return z.release();
}

void Compressors::giveBack(z_stream* z)
{
    std::lock_guard lock(m_mutex);
    m_streams.push_back(z);
}

std::optional<bool> Compressors::worthDeflating(const char* data, qint64 size)
{
    if (size <= kSampleSize)
        return true;
    libdeflate_compressor* c = takeSampler();
    if (!c)
        return std::nullopt;
    char sample[kSampleLimit];
    const bool worth = libdeflate_deflate_compress(c, data, size_t(kSampleSize), sample, sizeof sample) != 0;
    giveBackSampler(c);
    return worth;
}

Deflated deflateWhole(Compressors& compressors, const char* data, qint64 size, QByteArray* scratch, QByteArray* out)
{
    // One byte short of the input: a result that is not smaller does not fit, and the file is stored.
    if (size <= 1)
        return Deflated::NotSmaller;
    libdeflate_compressor* c = compressors.takeDeflater();
    if (!c)
        return Deflated::NoMemory;
    if (scratch->size() < size - 1)
        *scratch = QByteArray(size - 1, Qt::Uninitialized);
    const size_t n = libdeflate_deflate_compress(c, data, size_t(size), scratch->data(), size_t(size - 1));
    compressors.giveBack(c);
    if (n == 0)
        return Deflated::NotSmaller;
    // An exact copy: a buffer sized for the worst case would hold memory for as long as the entry waits.
    *out = QByteArray(scratch->constData(), qsizetype(n));
    return Deflated::Smaller;
}

bool deflateChunk(z_stream* z, QByteArrayView dictionary, const char* data, qint64 size, bool last, QByteArray* out)
{
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    deflateReset(z);
    if (!dictionary.isEmpty())
        deflateSetDictionary(z, reinterpret_cast<const Bytef*>(dictionary.data()), uInt(dictionary.size()));
    *out = QByteArray(qsizetype(deflateBound(z, uLong(size)) + 64), Qt::Uninitialized);
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z->avail_in = uInt(size);
    z->next_out = reinterpret_cast<Bytef*>(out->data());
    z->avail_out = uInt(out->size());
    bool ok = true;
    for (;;) {
        if (z->avail_out == 0) {
            out->resize(out->size() * 2);
            z->next_out = reinterpret_cast<Bytef*>(out->data() + z->total_out);
            z->avail_out = uInt(out->size() - qsizetype(z->total_out));
        }
        const int rc = deflate(z, flush);
        if (rc == Z_STREAM_ERROR) {
            ok = false;
            break;
        }
        if (last ? rc == Z_STREAM_END : (z->avail_in == 0 && z->avail_out != 0))
            break;
    }
    out->truncate(qsizetype(z->total_out));
    out->squeeze();
    return ok;
}

bool encryptInto(QByteArray* data, const QByteArray& password, QString* error)
{
    WinZipAes aes;
    if (!aes.begin(password)) {
        *error = QString::fromUtf8(aes.error());
        return false;
    }
    QByteArray framed;
    framed.reserve(data->size() + WinZipAes::kOverhead);
    framed.append(aes.header());
    framed.append(*data);
    QByteArray mac;
    if (!aes.encrypt(framed.data() + WinZipAes::kHeaderSize, data->size()) || !aes.finish(&mac)) {
        *error = QString::fromUtf8(aes.error());
        return false;
    }
    framed.append(mac);
    *data = std::move(framed);
    return true;
}

} // namespace Zip::Packing
