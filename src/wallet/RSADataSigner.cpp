#include "wallet/RSADataSigner.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/crypto/Rsa.h"
#include "kit/foundation/Base64.h"
#include "kit/foundation/Log.h"

namespace {
constexpr std::size_t kPemLineLength = 79;
constexpr std::uintmax_t kMaxKeyFileBytes = 64 * 1024;  // a 4096-bit private key is well under 4 KiB
constexpr const char* kNoKey = "rsa_private read error : private key is NULL";

// The signature of the message with the PEM key text into the buffer; 1 on success, else 0. Only a
// key that cannot be read is logged: a key failing its check or a failed signing is not.
int signWithPem(std::span<const std::uint8_t> message, std::span<std::uint8_t> signature,
                unsigned int& signatureLength, std::string_view pem) {
    const auto made = kit::Rsa::signSha1(message, pem);
    if (!made) {
        if (made.error() == kit::Rsa::Failure::NoKey) kit::Log::write(kNoKey);
        return 0;
    }
    if (made->size() > signature.size()) return 0;
    std::copy(made->begin(), made->end(), signature.begin());
    signatureLength = static_cast<unsigned int>(made->size());
    return 1;
}
}  // namespace

std::shared_ptr<DataSigner> NewRSADataSigner(const std::string& privateKey) {
    return std::make_shared<RSADataSigner>(privateKey);
}

std::string RSADataSigner::formatPrivateKey(const std::string& key) {
    std::string pem = "-----BEGIN PRIVATE KEY-----\n";
    std::size_t copied = 0;
    for (char c : key) {
        if (c == '\r' || c == '\n') continue;
        pem += c;
        if (++copied % kPemLineLength == 0) pem += '\n';
    }
    pem += "\n-----END PRIVATE KEY-----";
    return pem;
}

std::string RSADataSigner::urlEncodedString(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> RSADataSigner::signString(const std::string& text) const {
    const std::size_t length = std::strlen(text.c_str());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::uint8_t signature[kSignatureBufferBytes];
    unsigned int signatureLength = 0;
    // The key goes to libcrypto from memory: no key file is written.
    if (signWithPem(std::span(bytes, length), signature, signatureLength, formatPrivateKey(_privateKey)) != 1)
        return std::nullopt;
    return urlEncodedString(EncodeBase64Text(kit::Data(signature, signature + signatureLength)));
}

int SignWithPemKeyFile(std::span<const std::uint8_t> message, std::span<std::uint8_t> signature,
                       unsigned int& signatureLength, const std::string& keyPath) {
    const auto pem = ReadPemKeyFile(keyPath);
    if (!pem) {
        kit::Log::write(kNoKey);
        return 0;
    }
    return signWithPem(message, signature, signatureLength, *pem);
}

bool RSADataSigner::readsKey(const std::string& key) {
    return kit::Rsa::readsPrivateKey(formatPrivateKey(key));
}

std::string EncodeBase64Text(const kit::Data& data) {
    return kit::Base64::encode(data);
}

std::optional<std::string> ReadPemKeyFile(const std::string& keyPath) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(keyPath, ec);
    if (ec || size > kMaxKeyFileBytes) return std::nullopt;
    std::ifstream file(keyPath, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}
