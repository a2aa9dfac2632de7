#include "kit/crypto/Digest.h"

#include <openssl/evp.h>

#include "kit/crypto/Bytes.h"

namespace kit {

namespace {

Data digest(const EVP_MD* md, std::span<const std::uint8_t> bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest only fails on allocation failure; an empty result then is the honest answer.
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) return {};
    return Data(out, out + length);
}

}  // namespace

Data Digest::md5(std::span<const std::uint8_t> bytes) {
    return digest(EVP_md5(), bytes);
}
Data Digest::sha1(std::span<const std::uint8_t> bytes) {
    return digest(EVP_sha1(), bytes);
}
Data Digest::sha256(std::span<const std::uint8_t> bytes) {
    return digest(EVP_sha256(), bytes);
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
