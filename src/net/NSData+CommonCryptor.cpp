#include "net/NSData+CommonCryptor.h"

#include <algorithm>
#include <array>

#include "kit/crypto/Aes.h"
#include "kit/foundation/Config.h"
#include "net/MyAESCrypt.h"

namespace {

constexpr std::size_t kBlockSize = 16;

std::optional<kit::Data> refused(NSDataCommonCryptor::CryptorStatus status,
                                 NSDataCommonCryptor::CryptorStatus* error) {
    if (error) *error = status;
    return std::nullopt;
}

// The agreed IV as this thread last read it from the configuration generation in force: every
// identity field is encrypted under it, so it is read once per configuration, not once per field.
// A missing or malformed IV is not kept: it is read (and reported) again on the next use.
const std::optional<kit::Data>& agreedIv() {
    struct ThreadIv {
        std::uint64_t generation = 0;
        std::optional<kit::Data> iv;
    };
    thread_local ThreadIv state;
    const std::uint64_t generation = kit::Config::shared().generation();
    if (!state.iv || state.generation != generation) {
        state.iv = MyAESCrypt::encryptionIv();
        state.generation = generation;
    }
    return state.iv;
}

// This thread's AES-CBC encryptor with the key last used scheduled: the fields of a request come
// under one key, and setting a cipher up costs more than encrypting a short field.
kit::Aes::CbcEncryptor* encryptorFor(std::span<const std::uint8_t> key) {
    struct ThreadEncryptor {
        std::array<std::uint8_t, 32> key{};
        std::size_t keySize = 0;
        kit::Aes::CbcEncryptor cipher{{}};
    };
    thread_local ThreadEncryptor state;
    if (!state.cipher.valid() || state.keySize != key.size() ||
        !std::equal(key.begin(), key.end(), state.key.begin())) {
        kit::Aes::CbcEncryptor cipher(key);
        if (!cipher.valid()) return nullptr;
        std::copy(key.begin(), key.end(), state.key.begin());
        state.keySize = key.size();
        state.cipher = std::move(cipher);
    }
    return &state.cipher;
}

}  // namespace

namespace NSDataCommonCryptor {

std::optional<kit::Data> MyAES256EncryptedDataUsingKey(std::span<const std::uint8_t> data,
                                                       std::span<const std::uint8_t> key,
                                                       CryptorStatus* error) {
    using namespace NSDataLowLevelCommonCryptor;
    return MydataEncryptedUsingAlgorithm(data, CCAlgorithm::AES128, key, kCCOptionPKCS7Padding, error);
}

}  // namespace NSDataCommonCryptor

namespace NSDataLowLevelCommonCryptor {

std::optional<kit::Data> MydataEncryptedUsingAlgorithm(std::span<const std::uint8_t> data,
                                                       CCAlgorithm algorithm,
                                                       std::span<const std::uint8_t> key, CCOptions options,
                                                       CryptorStatus* error) {
    const auto& iv = agreedIv();
    if (!iv) return refused(CryptorStatus::ParamError, error);
    return MydataEncryptedUsingAlgorithm(data, algorithm, key, *iv, options, error);
}

std::optional<kit::Data> MydataEncryptedUsingAlgorithm(std::span<const std::uint8_t> data, CCAlgorithm,
                                                       std::span<const std::uint8_t> key,
                                                       std::span<const std::uint8_t> initializationVector,
                                                       CCOptions options, CryptorStatus* error) {
    if (initializationVector.size() != kBlockSize) return refused(CryptorStatus::ParamError, error);
    std::array<std::uint8_t, 32> fitted{};
    const std::size_t keySize = key.size() < 16 ? 16 : key.size() < 24 ? 24 : 32;
    std::copy_n(key.begin(), std::min(key.size(), keySize), fitted.begin());
    const std::span<const std::uint8_t> aesKey(fitted.data(), keySize);

    // PKCS#7 padding is the only mode the app encrypts in.
    if (!(options & kCCOptionPKCS7Padding)) return refused(CryptorStatus::ParamError, error);
    std::optional<kit::Data> cipher;
    if (auto* encryptor = encryptorFor(aesKey)) {
        kit::Data out(kit::Aes::CbcEncryptor::cipherSize(data.size()));
        if (const auto written = encryptor->encrypt(data, initializationVector, out)) {
            out.resize(*written);
            cipher = std::move(out);
        }
    }
    if (!cipher) return refused(CryptorStatus::ParamError, error);
    if (error) *error = CryptorStatus::Success;
    return cipher;
}

}  // namespace NSDataLowLevelCommonCryptor
