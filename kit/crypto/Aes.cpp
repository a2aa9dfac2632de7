#include "kit/crypto/Aes.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <utility>

namespace kit {

namespace {

constexpr std::size_t kBlock = 16;

// OpenSSL 3 looks an algorithm up by name on every use of EVP_aes_*_cbc(), which costs more than
// encrypting a short field: each cipher is fetched once and kept for the process (never freed,
// as OpenSSL's own state is kept to the end; see Digest.cpp).
const EVP_CIPHER* fetched(const char* name) {
    const EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!cipher) ERR_clear_error();
    return cipher;
}

const EVP_CIPHER* cbcFor(std::size_t keySize) {
    switch (keySize) {
        case 16: {
            static const EVP_CIPHER* const cipher = fetched("AES-128-CBC");
            return cipher;
        }
        case 24: {
            static const EVP_CIPHER* const cipher = fetched("AES-192-CBC");
            return cipher;
        }
        case 32: {
            static const EVP_CIPHER* const cipher = fetched("AES-256-CBC");
            return cipher;
        }
        default:
            return nullptr;
    }
}

std::optional<Data> run(bool encrypt, std::span<const std::uint8_t> input, std::span<const std::uint8_t> key,
                        std::span<const std::uint8_t> iv, Aes::Padding padding) {
    const EVP_CIPHER* cipher = cbcFor(key.size());
    if (!cipher || iv.size() != kBlock || input.size() > INT_MAX - 2 * kBlock) return std::nullopt;
    if ((!encrypt || padding == Aes::Padding::None) && input.size() % kBlock != 0) return std::nullopt;

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    Data out(input.size() + kBlock);
    int written = 0;
    int last = 0;
    bool ok = EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx.get(), padding == Aes::Padding::Pkcs7 ? 1 : 0) == 1 &&
              EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(),
                               static_cast<int>(input.size())) == 1 &&
              EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) == 1;
    if (!ok) {
        // A bad padding leaves an entry on this thread's error queue; don't let it pile up or
        // confuse the next OpenSSL caller.
        ERR_clear_error();
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

}  // namespace

Aes::CbcEncryptor::CbcEncryptor(std::span<const std::uint8_t> key) {
    const EVP_CIPHER* cipher = cbcFor(key.size());
    if (!cipher) return;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context) return;
    // The IV is given with each text; a zero one stands in until then.
    const std::uint8_t zeroIv[kBlock] = {};
    if (EVP_EncryptInit_ex(context, cipher, nullptr, key.data(), zeroIv) != 1) {
        EVP_CIPHER_CTX_free(context);
        ERR_clear_error();
        return;
    }
    ctx_ = context;
}

Aes::CbcEncryptor::~CbcEncryptor() {
    EVP_CIPHER_CTX_free(ctx_);
}

Aes::CbcEncryptor::CbcEncryptor(CbcEncryptor&& other) noexcept : ctx_(other.ctx_) {
    other.ctx_ = nullptr;
}

Aes::CbcEncryptor& Aes::CbcEncryptor::operator=(CbcEncryptor&& other) noexcept {
    std::swap(ctx_, other.ctx_);
    return *this;
}

std::optional<std::size_t> Aes::CbcEncryptor::encrypt(std::span<const std::uint8_t> plain,
                                                      std::span<const std::uint8_t> iv,
                                                      std::span<std::uint8_t> out) {
    if (!ctx_ || iv.size() != kBlock || plain.size() > INT_MAX - 2 * kBlock ||
        out.size() < cipherSize(plain.size())) {
        return std::nullopt;
    }
    int written = 0;
    int last = 0;
    // Neither cipher nor key: the scheduled key stays, only the IV (and the chaining) starts anew.
    const bool ok =
        EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, iv.data()) == 1 &&
        EVP_EncryptUpdate(ctx_, out.data(), &written, plain.data(), static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx_, out.data() + written, &last) == 1;
    if (!ok) {
        ERR_clear_error();
        return std::nullopt;
    }
    return static_cast<std::size_t>(written + last);
}

std::optional<Data> Aes::encryptCbc(std::span<const std::uint8_t> plain, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, Padding padding) {
    return run(true, plain, key, iv, padding);
}

std::optional<Data> Aes::decryptCbc(std::span<const std::uint8_t> cipher, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, Padding padding) {
    return run(false, cipher, key, iv, padding);
}

}  // namespace kit
