#include "net/MyAESCrypt.h"

#include <charconv>
#include <cstdint>
#include <mutex>

#include "kit/crypto/Aes.h"
#include "kit/crypto/Bytes.h"
#include "kit/crypto/Digest.h"
#include "kit/foundation/Base64.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Log.h"
#include "net/NSData+CommonCryptor.h"

namespace {

// One 64-bit half of an IV: text ("0x" and hexadecimal digits, or decimal digits; the forms the
// server reads) or a plain JSON integer. Nothing else: C's automatic base would read "010" as octal,
// and its leading blanks and signs would take " -1" as 2^64 - 1. A half that is missing or
// malformed gives nothing, so that the cipher fails instead of quietly encrypting under an IV the
// server does not share.
std::optional<std::uint64_t> halfFromText(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x")) {
        text.remove_prefix(2);
        base = 16;
    }
    const char* end = text.data() + text.size();
    std::uint64_t parsed = 0;
    // from_chars takes no blank, sign or prefix of its own: only the digits of the base.
    auto [ptr, ec] = std::from_chars(text.data(), end, parsed, base);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return parsed;
}

}  // namespace

std::optional<std::uint64_t> MyAESCrypt::ivHalf(const std::string& key) {
    const kit::Value value = kit::Config::shared().value(key);
    // A server that keeps its halves in signed 64-bit integers writes a half at or above 2^63 as
    // a negative number; its two's-complement bits are the half it means.
    if (value.type() == kit::Value::Type::Int) return static_cast<std::uint64_t>(value.intValue());
    if (const std::string* text = value.text()) {
        if (auto half = halfFromText(*text)) return half;
    }
    kit::Log::write("配置项 " + key + " 缺少或不是64位数");
    return std::nullopt;
}

namespace {

std::optional<kit::Data> ivFrom(const char* highKey, const char* lowKey) {
    const auto high = MyAESCrypt::ivHalf(highKey);
    const auto low = MyAESCrypt::ivHalf(lowKey);
    if (!high || !low) return std::nullopt;
    kit::Data iv(16);
    const std::uint64_t halves[2] = {*high, *low};
    for (int h = 0; h < 2; ++h) {
        for (int i = 0; i < 8; ++i) iv[h * 8 + i] = static_cast<std::uint8_t>(halves[h] >> (56 - 8 * i));
    }
    return iv;
}

// An IV as parsed from the configuration generation it was read in. Every identity field is
// encrypted with it, so it is parsed once per configuration, not once per field.
struct CachedIv {
    std::mutex mutex;
    std::uint64_t generation = 0;
    std::optional<kit::Data> iv;
};

std::optional<kit::Data> cachedIv(CachedIv& cache, const char* highKey, const char* lowKey) {
    const std::uint64_t generation = kit::Config::shared().generation();
    std::lock_guard lock(cache.mutex);
    if (cache.iv && cache.generation == generation) return cache.iv;
    // A missing or malformed half is not kept: it is read (and reported) again on the next use.
    cache.iv = ivFrom(highKey, lowKey);
    cache.generation = generation;
    return cache.iv;
}

// This thread's key of the password last used: the fields come under the one configured password,
// and hashing it again per field cost more than the cipher itself.
const kit::Data& keyFor(std::string_view password) {
    struct ThreadKey {
        std::optional<std::string> password;
        kit::Data key;
    };
    thread_local ThreadKey state;
    if (!state.password || *state.password != password) {
        state.key = MyAESCrypt::keyForPassword(password);
        state.password = std::string(password);
    }
    return state.key;
}

}  // namespace

kit::Data MyAESCrypt::keyForPassword(std::string_view password) {
    return kit::Digest::sha256(password);
}

std::optional<kit::Data> MyAESCrypt::encryptionIv() {
    static CachedIv cache;
    return cachedIv(cache, "cipherIvHigh", "cipherIvLow");
}
std::optional<kit::Data> MyAESCrypt::decryptionIv() {
    static CachedIv cache;
    return cachedIv(cache, "cipherDecryptIvHigh", "cipherDecryptIvLow");
}

std::string MyAESCrypt::encrypt(std::string_view plain, std::string_view password) {
    // The data category fits the 32-byte digest to an AES key (it stays 32 bytes: AES-256) and
    // encrypts under the agreed IV.
    const auto cipher =
        NSDataCommonCryptor::MyAES256EncryptedDataUsingKey(kit::bytesOf(plain), keyFor(password));
    if (!cipher) return {};
    return kit::Base64::encode(*cipher);
}

std::string MyAESCrypt::decrypt(std::string_view base64, std::string_view password) {
    auto iv = decryptionIv();
    auto cipher = kit::Base64::decode(base64);
    if (!iv || !cipher) return {};
    auto plain = kit::Aes::decryptCbc(*cipher, keyFor(password), *iv);
    if (!plain) return {};
    return std::string(plain->begin(), plain->end());
}
