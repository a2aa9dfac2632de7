#include "net/NSData+CommonCryptor.h"

#include "kit/crypto/Aes.h"
#include "net/MyAESCrypt.h"

namespace NSDataCommonCryptor {

std::optional<kit::Data> MyAES256EncryptedDataUsingKey(std::span<const std::uint8_t> data,
                                                       std::span<const std::uint8_t> key,
                                                       CryptorStatus* error) {
    const auto iv = MyAESCrypt::encryptionIv();
    auto cipher =
        iv ? kit::Aes::encryptCbc(data, MyAESCrypt::fittedKey(kit::Data(key.begin(), key.end())), *iv)
           : std::nullopt;
    if (error) *error = cipher ? CryptorStatus::Success : CryptorStatus::ParamError;
    return cipher;
}

}  // namespace NSDataCommonCryptor
