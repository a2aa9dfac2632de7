/*
 * Turns a gesture pattern into a salted PBKDF2-HMAC-SHA256 record and checks a drawing against
 * one. make draws a fresh salt, derives a 32-byte hash and joins scheme, count, salt and hash with
 * '$'. matches splits such text, checks the form of each field and reruns the derivation with the
 * stored count and salt.
 */
#include "identity/GesturePasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <vector>

#include "kit/crypto/Digest.h"
#include "kit/crypto/Random.h"

namespace {
constexpr const char* kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// A stored count above this is refused rather than run (a damaged store must not hang the lock).
constexpr long kMaxIterations = 10000000;

std::optional<kit::Data> derive(const std::string& pattern, const kit::Data& salt, int iterations) {
    kit::Data out(kHashBytes);
    // OpenSSL's PBKDF2 returns 1 on success; any other result gives nothing.
    if (PKCS5_PBKDF2_HMAC(pattern.data(), static_cast<int>(pattern.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(out.size()), out.data()) != 1) {
        return std::nullopt;
    }
    return out;
}

std::optional<kit::Data> fromHex(std::string_view hex) {
    // Each byte takes two hex digits, so empty or odd-length text is refused; a 16-byte salt is 32
    // digits and a 32-byte hash is 64.
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    kit::Data bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (ec != std::errc() || end != hex.data() + i + 2) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// Every separator splits, so empty parts are kept: "a$$b" gives three parts with an empty middle
// one, and a trailing '$' adds an empty last part.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(sep, start);
        parts.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}
}  // namespace

std::optional<std::string> GesturePasswordHash::make(const std::string& pattern) {
    auto salt = kit::Random::bytes(kSaltBytes);
    if (!salt) return std::nullopt;
    auto hash = derive(pattern, *salt, kIterations);
    if (!hash) return std::nullopt;
    return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" + kit::Digest::hex(*salt) + "$" +
           kit::Digest::hex(*hash);
}

bool GesturePasswordHash::matches(const std::string& pattern, const std::string& stored) {
    const auto parts = split(stored, '$');
    // A record with an extra or missing field, or another scheme name, matches nothing, and no
    // derivation is run.
    if (parts.size() != 4 || parts[0] != kScheme) return false;
    long iterations = 0;
    auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    // The whole count must be digits within 1 to kMaxIterations; the cap also keeps the later cast
    // to int in range.
    if (ec != std::errc() || end != parts[1].data() + parts[1].size() || iterations < 1 ||
        iterations > kMaxIterations)
        return false;
    const auto salt = fromHex(parts[2]);
    const auto expected = fromHex(parts[3]);
    if (!salt || !expected || expected->size() != kHashBytes) return false;
    const auto actual = derive(pattern, *salt, static_cast<int>(iterations));
    // CRYPTO_memcmp compares all 32 bytes in a time that does not depend on where they differ.
    return actual && CRYPTO_memcmp(actual->data(), expected->data(), kHashBytes) == 0;
}
