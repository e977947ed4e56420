/*
 * Encrypts one entry's data for WinZip AES. begin draws a 16-byte salt and runs PBKDF2 to get the
 * AES key, the HMAC key and a 2-byte password verifier. header then gives the salt and verifier,
 * encrypt is called over consecutive pieces of the data, and finish gives the truncated MAC. The
 * key stream and the MAC context live in State, so each piece continues exactly where the last one
 * stopped. Every call after begin needs begin to have succeeded.
 */
#include "WinZipAes.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>

namespace Zip {

namespace {

// The AES-256 key and the HMAC-SHA1 key are each this long.
constexpr int kKeySize = 32;
// PBKDF2 rounds; a reader derives the same keys only with the same count.
constexpr int kIterations = 1000;
constexpr int kBlock = 16;
// 4096 blocks of 16 bytes: up to 64 KiB of key stream per ECB call, held in State's two batch
// buffers.
constexpr int kBatchBlocks = 4096;

// Adds the reason of the oldest queued OpenSSL error to what, then empties the queue, so a later
// failure's message does not pick up this one's reason.
QByteArray openSslError(const char* what)
{
    QByteArray text(what);
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        text += ": ";
        text += reason;
    }
    ERR_clear_error();
    return text;
}

} // namespace

// Running cipher and MAC state for one entry; the derived key bytes are not kept, only the
// contexts built from them.
struct WinZipAes::State
{
    unsigned char salt[kSaltSize];
    unsigned char verifier[2];
    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* macContext = nullptr;
    // Counter mode: the counter starts at 1 and counts up as a little-endian number, which OpenSSL's own
    // CTR mode (big-endian) cannot do, so the key stream comes from ECB over counter blocks.
    quint64 counter = 0;
    unsigned char stream[kBlock];
    // Starts at kBlock: there is no leftover key stream before the first piece.
    int streamUsed = kBlock;
    unsigned char counters[kBatchBlocks * kBlock];
    unsigned char streams[kBatchBlocks * kBlock];

    ~State()
    {
        EVP_CIPHER_CTX_free(cipher);
        EVP_MAC_CTX_free(macContext);
        EVP_MAC_free(mac);
    }

    // Fills streams with the key stream of the next blocks.
    bool nextBlocks(int blocks)
    {
        // Zeroing leaves bytes 8..15 of each counter block at zero, and the loop sets bytes 0..7.
        // The counter is raised before use, so the first block encrypts 1; counter 258 is written
        // 02 01 followed by fourteen zero bytes.
        std::memset(counters, 0, size_t(blocks) * kBlock);
        for (int i = 0; i < blocks; ++i) {
            ++counter;
            for (int b = 0; b < 8; ++b)
                counters[i * kBlock + b] = (unsigned char)(counter >> (8 * b));
        }
        int produced = 0;
        return EVP_EncryptUpdate(cipher, streams, &produced, counters, blocks * kBlock) == 1 &&
               produced == blocks * kBlock;
    }
};

WinZipAes::WinZipAes() = default;
WinZipAes::~WinZipAes() = default;

bool WinZipAes::begin(const QByteArray& password)
{
    // A new State on each call, so each entry gets its own salt and its counter starts again from
    // zero.
    m_state = std::make_unique<State>();
    State& s = *m_state;
    if (RAND_bytes(s.salt, kSaltSize) != 1) {
        m_error = openSslError("cannot draw a random salt");
        return false;
    }
    // 66 bytes: the AES key, then the HMAC key, then the 2-byte verifier.
    unsigned char keys[2 * kKeySize + 2];
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), s.salt, kSaltSize, kIterations, EVP_sha1(),
                          int(sizeof keys), keys) != 1) {
        m_error = openSslError("cannot derive the key");
        return false;
    }
    std::memcpy(s.verifier, keys + 2 * kKeySize, 2);

    s.cipher = EVP_CIPHER_CTX_new();
    // ECB without padding gives exactly one 16-byte key-stream block per counter block; with
    // padding on, the output would not match the input length.
    if (!s.cipher || EVP_EncryptInit_ex(s.cipher, EVP_aes_256_ecb(), nullptr, keys, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(s.cipher, 0) != 1) {
        m_error = openSslError("cannot set up AES-256");
        OPENSSL_cleanse(keys, sizeof keys);
        return false;
    }
    // A writable array, as OSSL_PARAM_construct_utf8_string takes a non-const char pointer.
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    s.mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    s.macContext = s.mac ? EVP_MAC_CTX_new(s.mac) : nullptr;
    if (!s.macContext || EVP_MAC_init(s.macContext, keys + kKeySize, kKeySize, params) != 1) {
        m_error = openSslError("cannot set up HMAC-SHA1");
        OPENSSL_cleanse(keys, sizeof keys);
        return false;
    }
    OPENSSL_cleanse(keys, sizeof keys);
    return true;
}

QByteArray WinZipAes::header() const
{
    // Salt, then verifier: kHeaderSize (18) bytes.
    QByteArray out(reinterpret_cast<const char*>(m_state->salt), kSaltSize);
    out.append(reinterpret_cast<const char*>(m_state->verifier), 2);
    return out;
}

bool WinZipAes::encrypt(char* data, qint64 size)
{
    State& s = *m_state;
    unsigned char* p = reinterpret_cast<unsigned char*>(data);
    qint64 left = size;
    // The rest of a block begun by the previous piece.
    while (left > 0 && s.streamUsed < kBlock) {
        *p++ ^= s.stream[s.streamUsed++];
        --left;
    }
    while (left > 0) {
        // Blocks for the rest, rounded up and capped at one batch: with 20 bytes left this gives 2
        // blocks, and n below is 20.
        const qint64 wanted = (left + kBlock - 1) / kBlock;
        const int blocks = int(std::min<qint64>(wanted, kBatchBlocks));
        if (!s.nextBlocks(blocks)) {
            m_error = openSslError("AES-256 failed");
            return false;
        }
        const qint64 n = std::min<qint64>(left, qint64(blocks) * kBlock);
        for (qint64 i = 0; i < n; ++i)
            p[i] ^= s.streams[i];
        // With n = 20, lastBlock is 16: the second block's key stream is kept and streamUsed
        // becomes 4, so the next piece starts with its 12 unused bytes. When n is a multiple of
        // 16, streamUsed stays at kBlock.
        if (n % kBlock != 0) {
            // A partial last block: keep its unused key stream for the next piece.
            const qint64 lastBlock = n / kBlock * kBlock;
            std::memcpy(s.stream, s.streams + lastBlock, kBlock);
            s.streamUsed = int(n - lastBlock);
        }
        p += n;
        left -= n;
    }
    // The MAC covers the ciphertext, since data was already encrypted in place above.
    if (EVP_MAC_update(s.macContext, reinterpret_cast<unsigned char*>(data), size_t(size)) != 1) {
        m_error = openSslError("HMAC-SHA1 failed");
        return false;
    }
    return true;
}

bool WinZipAes::finish(QByteArray* mac)
{
    unsigned char full[EVP_MAX_MD_SIZE];
    size_t length = 0;
    // HMAC-SHA1 gives 20 bytes; only the first kMacSize (10) are returned.
    if (EVP_MAC_final(m_state->macContext, full, &length, sizeof full) != 1 || length < size_t(kMacSize)) {
        m_error = openSslError("HMAC-SHA1 failed");
        return false;
    }
    *mac = QByteArray(reinterpret_cast<const char*>(full), kMacSize);
    return true;
}

} // namespace Zip
