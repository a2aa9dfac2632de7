#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

using Bytes = std::vector<std::uint8_t>;

// The operator's own digest, cipher and Base64 code, straight on OpenSSL EVP. It deliberately
// shares nothing with the app's signer and cipher, so a test that talks to the sandbox checks
// both implementations against each other.
class SandboxCrypto {
public:
    static std::string md5Hex(std::string_view text);  // 32 lower-case hex digits
    static Bytes sha256(std::string_view text);

    // AES-256-CBC with PKCS#7 padding; key = SHA-256 of keyText.
    static Bytes encrypt(std::string_view plain, std::string_view keyText, const Bytes& iv);
    // Nothing for a wrong length, a bad padding or a wrong key.
    static std::optional<std::string> decrypt(const Bytes& cipher, std::string_view keyText, const Bytes& iv);

    // The 16-byte IV from two 64-bit halves, each big-endian, high half first.
    static Bytes ivFromHalves(std::uint64_t high, std::uint64_t low);

    static std::string base64Encode(const Bytes& data);
    // Standard alphabet, "=" padding required where due, no white space; nothing otherwise.
    static std::optional<Bytes> base64Decode(std::string_view text);

    static bool constantTimeEquals(std::string_view a, std::string_view b);
};

}  // namespace sandbox
