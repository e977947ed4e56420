#pragma once

#include <QByteArray>

#include <memory>

// WinZip AES-256 encryption of one entry's data (AE-2): PBKDF2-HMAC-SHA1 with a fresh salt, AES-256 in
// counter mode with WinZip's little-endian counter, HMAC-SHA1 over the ciphertext. All cryptography is
// OpenSSL's libcrypto.
namespace Zip {

class WinZipAes
{
public:
    static constexpr int kSaltSize = 16;
    static constexpr int kHeaderSize = kSaltSize + 2; // salt and password verifier
    static constexpr int kMacSize = 10;
    static constexpr int kOverhead = kHeaderSize + kMacSize;

    WinZipAes();
    ~WinZipAes();
    WinZipAes(const WinZipAes&) = delete;
    WinZipAes& operator=(const WinZipAes&) = delete;

    // Draws a fresh salt and derives the keys; on false, error() says why.
    bool begin(const QByteArray& password);
    // The salt and verifier, written before the ciphertext.
    QByteArray header() const;
    // Encrypts in place; call it for consecutive pieces of the entry's data.
    bool encrypt(char* data, qint64 size);
    // The authentication code, written after the ciphertext.
    bool finish(QByteArray* mac);
    const QByteArray& error() const { return m_error; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    QByteArray m_error;
};

} // namespace Zip
