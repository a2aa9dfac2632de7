#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kit/foundation/Value.h"

namespace kit {

// RSA signatures with SHA-1 and PKCS#1 v1.5 padding (what the payment service expects of an
// order string). Keys are PEM texts held in memory; they are never written to a file.
class Rsa {
public:
    // privateKeyPem: "PRIVATE KEY" (PKCS#8) or "RSA PRIVATE KEY" (PKCS#1), unencrypted. Nothing
    // when the text holds no such key, the key is not RSA or fails its consistency check, or
    // signing fails. Deterministic: the same message and key give the same signature.
    static std::optional<Data> signSha1(std::span<const std::uint8_t> message,
                                        std::string_view privateKeyPem);

    // publicKeyPem: "PUBLIC KEY" (SubjectPublicKeyInfo). False for a bad key as for a bad signature.
    static bool verifySha1(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                           std::string_view publicKeyPem);
};

}  // namespace kit
