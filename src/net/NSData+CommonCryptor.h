#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kit/foundation/Value.h"

// The cipher categories of data: data encrypted under a key given as bytes. The parameter cipher
// (MyAESCrypt) encrypts every identity field through them, so what the server decrypts is made here.
namespace NSDataCommonCryptor {

// What the cipher says when it gives nothing back.
enum class CryptorStatus : std::int32_t {
    Success = 0,
    // The cipher refused its parameters: no usable IV is configured, an IV of another size, or a
    // mode other than PKCS#7 padding.
    ParamError = -4300,
};

// AES in CBC mode with PKCS#7 padding and the agreed encryption IV, the key fitted to an AES key
// size (see the low-level category). Nothing when the cipher refuses, its status in `error` when
// one is given.
std::optional<kit::Data> MyAES256EncryptedDataUsingKey(std::span<const std::uint8_t> data,
                                                       std::span<const std::uint8_t> key,
                                                       CryptorStatus* error = nullptr);

}  // namespace NSDataCommonCryptor

// The low-level category the one above runs through.
namespace NSDataLowLevelCommonCryptor {

using NSDataCommonCryptor::CryptorStatus;

// AES; the size of the fitted key (16, 24 or 32 bytes) decides AES-128, -192 or -256.
enum class CCAlgorithm { AES128 = 0 };
// PKCS#7 padding is the only mode the app uses (and the only one taken).
enum CCOptions : std::uint32_t { kCCOptionPKCS7Padding = 1 };

// The data encrypted in CBC mode under the agreed encryption IV (MyAESCrypt::encryptionIv);
// ParamError when none is configured.
std::optional<kit::Data> MydataEncryptedUsingAlgorithm(std::span<const std::uint8_t> data,
                                                       CCAlgorithm algorithm,
                                                       std::span<const std::uint8_t> key, CCOptions options,
                                                       CryptorStatus* error = nullptr);
// The data encrypted in CBC mode under the given IV (one block, 16 bytes). The key is fitted to an
// AES key size first: shorter than 16 bytes to 16, 16 to 23 to 24, longer to 32, extended with zero
// bytes or cut.
std::optional<kit::Data> MydataEncryptedUsingAlgorithm(std::span<const std::uint8_t> data,
                                                       CCAlgorithm algorithm,
                                                       std::span<const std::uint8_t> key,
                                                       std::span<const std::uint8_t> initializationVector,
                                                       CCOptions options, CryptorStatus* error = nullptr);

}  // namespace NSDataLowLevelCommonCryptor
