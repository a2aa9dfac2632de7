#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

namespace kit {

// RSA signatures with SHA-1 and PKCS#1 v1.5 padding (what the payment service expects of an
// order string). Keys are PEM texts held in memory; they are never written to a file.
class Rsa {
public:
    // Why no signature was made.
    enum class Failure {
        NoKey,     // the text holds no unencrypted RSA private key
        KeyCheck,  // the key fails its consistency check (a damaged key)
        SigningFailed,
    };

    // privateKeyPem: "PRIVATE KEY" (PKCS#8) or "RSA PRIVATE KEY" (PKCS#1), unencrypted. The key
    // must pass the full consistency check (primes, modulus, every exponent; what RSA_check_key
    // tests): a key damaged in a part that signing does not use, such as the private exponent,
    // still gives no signature. The check is made once per key text and kept with the parsed key
    // for the process, so only a key's first signing pays for it. Deterministic: the same message
    // and key give the same signature.
    static Result<Data, Failure> signSha1(std::span<const std::uint8_t> message,
                                          std::string_view privateKeyPem);

    // Whether the text holds an RSA private key signSha1 can read. The key is parsed (and kept for
    // signing), not checked: the consistency check costs several signatures and waits for the
    // first signing.
    static bool readsPrivateKey(std::string_view privateKeyPem);

    // The private key's PKCS#8 body ("PRIVATE KEY" DER in Base64, no armour), from either PEM
    // form; nothing when the text holds no RSA private key.
    static std::optional<std::string> pkcs8Body(std::string_view privateKeyPem);

    // publicKeyPem: "PUBLIC KEY" (SubjectPublicKeyInfo). False for a bad key as for a bad signature.
    static bool verifySha1(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                           std::string_view publicKeyPem);
};

}  // namespace kit
