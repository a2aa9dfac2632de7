#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kit/foundation/Value.h"

struct evp_cipher_ctx_st;

namespace kit {

// AES in CBC mode with an explicit 16-byte IV and a key of 16, 24 or 32 bytes (AES-128/192/256).
// Nothing comes back on any error: another key or IV size, a cipher text that is not whole
// blocks, or (when decrypting) padding that does not check out.
class Aes {
public:
    enum class Padding { Pkcs7, None };  // None: the input must be whole 16-byte blocks

    static std::optional<Data> encryptCbc(std::span<const std::uint8_t> plain,
                                          std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                          Padding padding = Padding::Pkcs7);
    static std::optional<Data> decryptCbc(std::span<const std::uint8_t> cipher,
                                          std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                          Padding padding = Padding::Pkcs7);

    // AES-CBC encryption with PKCS#7 under one key, set up once: for short texts the set-up (a
    // context and the key schedule) costs more than the encryption, so a caller that encrypts many
    // under the same key keeps one of these. Each text starts afresh from the IV it is given; the
    // result is that of encryptCbc. One thread at a time.
    class CbcEncryptor {
    public:
        // Not valid() for a key of another size than 16, 24 or 32 bytes.
        explicit CbcEncryptor(std::span<const std::uint8_t> key);
        ~CbcEncryptor();
        CbcEncryptor(CbcEncryptor&& other) noexcept;
        CbcEncryptor& operator=(CbcEncryptor&& other) noexcept;

        bool valid() const { return ctx_ != nullptr; }
        // The cipher text of plain under the 16-byte IV into out, which needs room for
        // cipherSize(plain.size()) bytes; its length, or nothing on any error.
        std::optional<std::size_t> encrypt(std::span<const std::uint8_t> plain,
                                           std::span<const std::uint8_t> iv, std::span<std::uint8_t> out);
        static constexpr std::size_t cipherSize(std::size_t plainSize) { return (plainSize / 16 + 1) * 16; }

    private:
        evp_cipher_ctx_st* ctx_ = nullptr;  // OpenSSL's EVP_CIPHER_CTX, its key scheduled
    };
};

}  // namespace kit
