#include "kit/crypto/Digest.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "kit/crypto/Bytes.h"

namespace kit {

namespace {

// OpenSSL frees its state from an exit handler of its own, while kit's worker threads (the
// background pool, the chat connection) may still hash, sign or speak TLS as the process ends, and
// would crash in the freed state. Set before main, so no earlier use has registered that handler:
// the state stays until the process is gone.
[[maybe_unused]] const int kOpenSslKeptToTheEnd = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);

// EVP_md5() and the like make OpenSSL 3 look the algorithm up on every digest; each is fetched once
// and kept for the process. Null if the provider lacks it: the digest then comes back empty.
const EVP_MD* fetched(const char* name) {
    const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) ERR_clear_error();
    return md;
}

Data digest(const EVP_MD* md, std::span<const std::uint8_t> bytes) {
    if (!md) return {};
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest only fails on allocation failure; an empty result then is the honest answer.
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) return {};
    return Data(out, out + length);
}

}  // namespace

Data Digest::md5(std::span<const std::uint8_t> bytes) {
    static const EVP_MD* const md = fetched("MD5");
    return digest(md, bytes);
}
Data Digest::sha1(std::span<const std::uint8_t> bytes) {
    static const EVP_MD* const md = fetched("SHA1");
    return digest(md, bytes);
}
Data Digest::sha256(std::span<const std::uint8_t> bytes) {
    static const EVP_MD* const md = fetched("SHA256");
    return digest(md, bytes);
}
Data Digest::md5(std::string_view text) {
    return md5(bytesOf(text));
}
Data Digest::sha1(std::string_view text) {
    return sha1(bytesOf(text));
}
Data Digest::sha256(std::string_view text) {
    return sha256(bytesOf(text));
}

std::string Digest::md5Hex(std::string_view text, HexCase hexCase) {
    return hex(md5(text), hexCase);
}
std::string Digest::sha1Hex(std::string_view text, HexCase hexCase) {
    return hex(sha1(text), hexCase);
}
std::string Digest::sha256Hex(std::string_view text, HexCase hexCase) {
    return hex(sha256(text), hexCase);
}

std::string Digest::hex(std::span<const std::uint8_t> bytes, HexCase hexCase) {
    const char* digits = hexCase == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace kit
