#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kit/foundation/Value.h"

// The data cipher beside the identity-field cipher: data encrypted under a key given as bytes.
namespace NSDataCommonCryptor {

// What the cipher says when it gives nothing back.
enum class CryptorStatus : std::int32_t {
    Success = 0,
    // The cipher refused its parameters: no usable IV is configured.
    ParamError = -4300,
};

// AES in CBC mode with PKCS#7 padding and the agreed encryption IV, the key fitted to an AES key
// size as MyAESCrypt::fittedKey does. Nothing when the cipher refuses, its status in `error`
// when one is given.
std::optional<kit::Data> MyAES256EncryptedDataUsingKey(std::span<const std::uint8_t> data,
                                                       std::span<const std::uint8_t> key,
                                                       CryptorStatus* error = nullptr);

}  // namespace NSDataCommonCryptor
