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

const EVP_MD* md5Md() {
    static const EVP_MD* const md = fetched("MD5");
    return md;
}
const EVP_MD* sha1Md() {
    static const EVP_MD* const md = fetched("SHA1");
    return md;
}
const EVP_MD* sha256Md() {
    static const EVP_MD* const md = fetched("SHA256");
    return md;
}

// The digest into out; its length, 0 when the provider lacks the algorithm or (EVP_Digest's only
// failure) memory ran out: an empty result then is the honest answer.
unsigned int digestInto(const EVP_MD* md, std::span<const std::uint8_t> bytes,
                        unsigned char (&out)[EVP_MAX_MD_SIZE]) {
    unsigned int length = 0;
    if (!md || EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) return 0;
    return length;
}

Data digest(const EVP_MD* md, std::span<const std::uint8_t> bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    return Data(out, out + digestInto(md, bytes, out));
}

std::string hexDigest(const EVP_MD* md, std::string_view text, Digest::HexCase hexCase) {
    unsigned char out[EVP_MAX_MD_SIZE];
    return Digest::hex(std::span<const std::uint8_t>(out, digestInto(md, bytesOf(text), out)), hexCase);
}

}  // namespace

Data Digest::md5(std::span<const std::uint8_t> bytes) {
    return digest(md5Md(), bytes);
}
Data Digest::sha1(std::span<const std::uint8_t> bytes) {
    return digest(sha1Md(), bytes);
}
Data Digest::sha256(std::span<const std::uint8_t> bytes) {
    return digest(sha256Md(), bytes);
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
    return hexDigest(md5Md(), text, hexCase);
}
std::string Digest::sha1Hex(std::string_view text, HexCase hexCase) {
    return hexDigest(sha1Md(), text, hexCase);
}
std::string Digest::sha256Hex(std::string_view text, HexCase hexCase) {
    return hexDigest(sha256Md(), text, hexCase);
}

std::string Digest::hex(std::span<const std::uint8_t> bytes, HexCase hexCase) {
    const char* digits = hexCase == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    char* p = out.data();
    for (std::uint8_t b : bytes) {
        *p++ = digits[b >> 4];
        *p++ = digits[b & 15];
    }
    return out;
}

}  // namespace kit
