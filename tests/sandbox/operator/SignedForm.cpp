/*
 * Builds request forms the way the app is expected to, directly on OpenSSL. signFields sorts the
 * fields, puts verifyString first, computes the MD5 sign over the plain values plus the signing
 * key, and encrypts identity values with encryptField. formBody then percent-encodes the result
 * for posting.
 */
#include "SignedForm.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace sandbox_test {
namespace {

bool isIdentity(const std::string& name) {
    return name == "idcard" || name == "name" || name == "tel" || name == "toIdcard" || name == "fromIdcard";
}

}  // namespace

std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest is formatted as lowercase hex, two characters per byte, which is what the
    // verifier is given as sign.
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char buffer[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", digest[i]);
        hex += buffer;
    }
    return hex;
}

std::string encryptField(const sandbox::OperatorConfig& config, const std::string& plain,
                         const std::string& cipherKey) {
    // The cipher key text is hashed with SHA-256 into the 32-byte AES-256 key.
    const std::string keyText = cipherKey.empty() ? config.cipherKey : cipherKey;
    unsigned char key[32];
    unsigned int keyLength = 0;
    EVP_Digest(keyText.data(), keyText.size(), key, &keyLength, EVP_sha256(), nullptr);
    unsigned char iv[16];
    // The IV is laid out big-endian with the high half first, the layout the
    // IvIsBigEndianHighHalfFirst test pins for the sandbox.
    for (int i = 0; i < 8; ++i) {
        iv[i] = static_cast<unsigned char>(config.cipherIvHigh >> (56 - 8 * i));
        iv[8 + i] = static_cast<unsigned char>(config.cipherIvLow >> (56 - 8 * i));
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // PKCS#7 padding adds up to one 16-byte block, so 32 spare bytes cover the final block.
    std::vector<unsigned char> out(plain.size() + 32);
    int written = 0;
    int tail = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, out.data(), &written, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + written, &tail);
    EVP_CIPHER_CTX_free(ctx);
    // EVP_EncodeBlock writes 4 characters per 3 bytes plus a terminating NUL; an 11-digit phone
    // gives 16 cipher bytes, 25 reserved and 24 kept after the resize.
    std::string encoded(4 * ((written + tail + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), out.data(), written + tail);
    encoded.resize(static_cast<std::size_t>(n));
    return encoded;
}

Fields signFields(const sandbox::OperatorConfig& config, Fields plain, const SignOptions& options) {
    // Names are sorted by byte value; verifyString is put in front only after the sort, so it
    // always comes first.
    std::sort(plain.begin(), plain.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    plain.insert(plain.begin(), {"verifyString", options.verifyString.empty() ? config.verifyKeyString
                                                                              : options.verifyString});
    std::string base;
    for (const auto& [name, value] : plain) {
        // Pairs are joined with no separator, so tel 13800138000 with empty idcard gives
        // "verifyString=…idcard=tel=13800138000" followed by the key; the sign covers plain
        // values, before any encryption.
        if (name != "photo") base += name + "=" + value;
    }
    base += options.signingKey.empty() ? config.signingKey : options.signingKey;
    Fields posted;
    for (const auto& [name, value] : plain) {
        // Empty identity values stay empty instead of being encrypted, matching the hand vector
        // with an empty idcard.
        posted.emplace_back(name, isIdentity(name) && !value.empty()
                                      ? encryptField(config, value, options.cipherKey)
                                      : value);
    }
    posted.emplace_back("sign", md5Hex(base));
    return posted;
}

std::string formBody(const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        for (const std::string* part : {&name, &value}) {
            for (const unsigned char c : *part) {
                // Spaces become %20, not '+', and every UTF-8 byte of a Chinese name or a Base64
                // '+', '/' or '=' is escaped as %XX.
                if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
                    body += static_cast<char>(c);
                } else {
                    char escaped[4];
                    std::snprintf(escaped, sizeof escaped, "%%%02X", c);
                    body += escaped;
                }
            }
            if (part == &name) body += '=';
        }
    }
    return body;
}

}  // namespace sandbox_test
