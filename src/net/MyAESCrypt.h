#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Value.h"

// The parameter cipher the web API expects for identity fields: AES-256-CBC with PKCS#7, the key
// the SHA-256 of a password, a fixed IV agreed with the server, Base64 text out. It encrypts through
// the data category (NSData+CommonCryptor), the app's one AES encryption.
class MyAESCrypt {
public:
    // Base64 cipher text; the empty text if the cipher fails.
    static std::string encrypt(std::string_view plain, std::string_view password);
    // The inverse, with the second agreed IV; the empty text when the input does not decrypt.
    static std::string decrypt(std::string_view base64, std::string_view password);

    // The key for a password: its SHA-256 (32 bytes, so the cipher is AES-256).
    static kit::Data keyForPassword(std::string_view password);
    // The two IVs, assembled from their 64-bit halves in the configuration (high half first,
    // each big-endian); nothing when a half is missing or malformed (the cipher then fails).
    static std::optional<kit::Data> encryptionIv();
    static std::optional<kit::Data> decryptionIv();
    // One half as the IVs read it: a JSON integer (a negative one as its 64-bit two's-complement
    // bits), or "0x" and hexadecimal digits, or decimal digits; nothing otherwise.
    static std::optional<std::uint64_t> ivHalf(const std::string& key);
};
