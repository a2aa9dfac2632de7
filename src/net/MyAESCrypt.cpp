#include "net/MyAESCrypt.h"

#include <cstdint>
#include <cstdlib>

#include "kit/crypto/Aes.h"
#include "kit/crypto/Digest.h"
#include "kit/foundation/Base64.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Log.h"

namespace {

std::uint64_t configHalf(const char* key) {
    auto text = kit::Config::shared().text(key);
    if (!text) {
        kit::Log::write(std::string("配置缺少 ") + key);
        return 0;
    }
    return std::strtoull(text->c_str(), nullptr, 0);
}

kit::Data ivFrom(const char* highKey, const char* lowKey) {
    kit::Data iv(16);
    std::uint64_t halves[2] = {configHalf(highKey), configHalf(lowKey)};
    for (int h = 0; h < 2; ++h) {
        for (int i = 0; i < 8; ++i) iv[h * 8 + i] = static_cast<std::uint8_t>(halves[h] >> (56 - 8 * i));
    }
    return iv;
}

}  // namespace

kit::Data MyAESCrypt::keyForPassword(std::string_view password) {
    kit::Data key = kit::Digest::sha256(password);
    std::size_t size = key.size() < 16 ? 16 : key.size() < 24 ? 24 : 32;
    key.resize(size, 0);
    return key;
}

kit::Data MyAESCrypt::encryptionIv() {
    return ivFrom("cipherIvHigh", "cipherIvLow");
}
kit::Data MyAESCrypt::decryptionIv() {
    return ivFrom("cipherDecryptIvHigh", "cipherDecryptIvLow");
}

std::string MyAESCrypt::encrypt(std::string_view plain, std::string_view password) {
    kit::Data bytes(plain.begin(), plain.end());
    auto cipher = kit::Aes::encryptCbc(bytes, keyForPassword(password), encryptionIv());
    if (!cipher) return {};
    return kit::Base64::encode(*cipher);
}

std::string MyAESCrypt::decrypt(std::string_view base64, std::string_view password) {
    auto cipher = kit::Base64::decode(base64);
    if (!cipher) return {};
    auto plain = kit::Aes::decryptCbc(*cipher, keyForPassword(password), decryptionIv());
    if (!plain) return {};
    return std::string(plain->begin(), plain->end());
}
