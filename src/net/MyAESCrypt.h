#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Value.h"

// The parameter cipher the web API expects for identity fields: AES-256-CBC with PKCS#7, the key
// the SHA-256 of a password, a fixed IV agreed with the server, Base64 text out.
class MyAESCrypt {
public:
    // Base64 cipher text; the empty text if the cipher fails.
    static std::string encrypt(std::string_view plain, std::string_view password);
    // The same into out; false (out unchanged) if the cipher fails.
    static bool encryptInto(std::string_view plain, std::string_view password, std::string& out);
    // The inverse, with the second agreed IV; the empty text when the input does not decrypt.
    static std::string decrypt(std::string_view base64, std::string_view password);

    // The AES key for a password: its SHA-256 fitted to 16, 24 or 32 bytes.
    static kit::Data keyForPassword(std::string_view password);
    // A key fitted to an AES key size: shorter than 16 bytes to 16, 16 to 23 to 24, longer to 32,
    // extended with zero bytes or cut.
    static kit::Data fittedKey(kit::Data key);
    // The two IVs, assembled from their 64-bit halves in the configuration (high half first,
    // each big-endian); nothing when a half is missing or malformed (the cipher then fails).
    static std::optional<kit::Data> encryptionIv();
    static std::optional<kit::Data> decryptionIv();
};
