#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kit/foundation/Value.h"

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
};

}  // namespace kit
