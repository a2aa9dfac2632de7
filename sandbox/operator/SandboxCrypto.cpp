/*
 * Digests, AES-256-CBC and Base64 on the OpenSSL EVP interface, with a hand-written strict Base64
 * decoder. encrypt and decrypt derive their 32-byte key as the SHA-256 of a key text and need a
 * 16-byte IV such as ivFromHalves builds. Failures come back as an empty result or nullopt rather
 * than exceptions. No state is kept between calls.
 */
#include "sandbox/operator/SandboxCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

namespace sandbox {
namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The buffer starts at the largest digest size and is cut to what the digest wrote; any failure
// yields an empty result, which makes md5Hex return an empty string.
Bytes digest(const EVP_MD* md, std::string_view text) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out.data(), &length) != 1) {
        return {};
    }
    out.resize(length);
    return out;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string SandboxCrypto::md5Hex(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // Each byte becomes two digits, high nibble first, so 0x3c gives "3c".
    for (std::uint8_t byte : digest(EVP_md5(), text)) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0x0f]);
    }
    return hex;
}

Bytes SandboxCrypto::sha256(std::string_view text) {
    return digest(EVP_sha256(), text);
}

Bytes SandboxCrypto::encrypt(std::string_view plain, std::string_view keyText, const Bytes& iv) {
    // A failed digest gives an empty key, which the size check below turns into an empty result.
    const Bytes key = sha256(keyText);
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || key.size() != 32 || iv.size() != 16 ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1) {
        return {};
    }
    // One extra block covers PKCS#7 padding, which adds 1 to 16 bytes, so a 20-byte text yields 32
    // bytes.
    Bytes out(plain.size() + 16);
    int written = 0;
    int tail = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &written,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &tail) != 1) {
        return {};
    }
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

std::optional<std::string> SandboxCrypto::decrypt(const Bytes& cipher, std::string_view keyText,
                                                  const Bytes& iv) {
    // A CBC cipher text is a non-empty whole number of blocks; anything else is refused before
    // OpenSSL sees it, including the empty vector base64Decode returns for empty text.
    if (cipher.empty() || cipher.size() % 16 != 0 || iv.size() != 16) return std::nullopt;
    const Bytes key = sha256(keyText);
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || key.size() != 32 ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1) {
        return std::nullopt;
    }
    Bytes out(cipher.size() + 16);
    int written = 0;
    int tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &written, cipher.data(), static_cast<int>(cipher.size())) !=
            1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &tail) != 1) {
        return std::nullopt;
    }
    return std::string(out.begin(), out.begin() + written + tail);
}

// High 0x0102030405060708 fills bytes 0 to 7 with 01 to 08, and low fills bytes 8 to 15 the same
// way.
Bytes SandboxCrypto::ivFromHalves(std::uint64_t high, std::uint64_t low) {
    Bytes iv(16);
    for (int i = 0; i < 8; ++i) {
        iv[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
        iv[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    return iv;
}

std::string SandboxCrypto::base64Encode(const Bytes& data) {
    // Four characters per started group of three bytes, plus one for the NUL EVP_EncodeBlock
    // writes; the resize drops that NUL, and empty data gives "".
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                       static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::optional<Bytes> SandboxCrypto::base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // Padding is accepted only in the last group and only in its third and fourth places, so
        // "a===" fails on the second sign.
        const bool last = i + 4 == text.size();
        std::array<int, 4> v{};
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                ++padding;
                v[k] = 0;
                continue;
            }
            if (padding > 0) return std::nullopt;  // data after a pad sign
            v[k] = base64Value(c);
            if (v[k] < 0) return std::nullopt;
        }
        // For "QQ==" the values 16, 16, 0, 0 give group 0x410000, and the two pad signs keep only
        // the byte 0x41.
        const std::uint32_t group =
            (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
            (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

bool SandboxCrypto::constantTimeEquals(std::string_view a, std::string_view b) {
    // Strings of different length differ at once; only the content comparison takes the same time
    // whatever the bytes.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace sandbox
