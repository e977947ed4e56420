#pragma once

#include "ZipWriter.h"

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>
#include <vector>

struct libdeflate_compressor;
struct z_stream_s;

// Packing an entry's bytes: the store decision, Deflate (libdeflate whole, zlib in chunks that join into one
// stream) and WinZip AES framing, as functions from buffers to buffers. Nothing here knows of files or order.
namespace Zip::Packing {

// One window: libdeflate takes about five times as long over 64 KiB of media as over 32 KiB.
inline constexpr qint64 kSampleSize = 32 * 1024;
// Storing wins when deflating the sample saves less than this share of it.
inline constexpr qint64 kSampleLimit = kSampleSize * 98 / 100;
// Each chunk of a large entry is primed with this much of the data before it.
inline constexpr qint64 kWindowSize = 32 * 1024;

int libdeflateLevel(Level level);
int zlibLevel(Level level);

// A password held while its entry is packed: an own copy of the bytes (never one shared with the caller's),
// wiped when it goes.
class Secret
{
public:
    Secret() = default;
    explicit Secret(const QByteArray& bytes) : m_bytes(bytes.constData(), bytes.size()) {}
    ~Secret() { wipe(); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    const QByteArray& bytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }

private:
    void wipe();
    QByteArray m_bytes;
};

// libdeflate compressors and zlib streams must not be shared between threads; every task borrows one.
class Compressors
{
public:
    Compressors(int deflateLevel, int zlibLevel) : m_deflateLevel(deflateLevel), m_zlibLevel(zlibLevel) {}
    ~Compressors();
    Compressors(const Compressors&) = delete;
    Compressors& operator=(const Compressors&) = delete;

    // Null when none can be made.
    libdeflate_compressor* takeDeflater();
    void giveBack(libdeflate_compressor* c);
    // A raw Deflate stream (no zlib wrapper), as ZIP wants; null when none can be made.
    z_stream_s* takeStream();
    void giveBack(z_stream_s* z);

    // Whether data is worth deflating, from a sample deflated at the fastest level, which tells data that
    // does not compress from data that does as well as the slow ones, at a fraction of their cost. None: no
    // compressor could be made.
    std::optional<bool> worthDeflating(const char* data, qint64 size);

private:
    libdeflate_compressor* takeSampler();
    void giveBackSampler(libdeflate_compressor* c);

    const int m_deflateLevel;
    const int m_zlibLevel;
    std::mutex m_mutex;
    std::vector<libdeflate_compressor*> m_deflaters;
    std::vector<libdeflate_compressor*> m_samplers;
    std::vector<z_stream_s*> m_streams;
};

enum class Deflated {
    Smaller,    // *out holds the Deflate stream, shorter than the input
    NotSmaller, // store the data as it is
    NoMemory,
};
// Deflates a whole entry with one of the pool's libdeflate compressors. scratch is reused between calls (one
// per batch) so that a tree of tiny files costs one allocation per file, its result's.
Deflated deflateWhole(Compressors& compressors, const char* data, qint64 size, QByteArray* scratch, QByteArray* out);

// Deflates one chunk of an entry's joined stream: dictionary is the data before it (up to kWindowSize), data
// its own bytes. Every chunk but the last ends on a byte boundary with an empty stored block, so the next
// one's blocks can follow it directly. False when zlib fails.
bool deflateChunk(z_stream_s* z, QByteArrayView dictionary, const char* data, qint64 size, bool last, QByteArray* out);

// Replaces data by its AES-256 (AE-2) framing: salt, verifier, ciphertext and authentication code.
bool encryptInto(QByteArray* data, const QByteArray& password, QString* error);

} // namespace Zip::Packing
