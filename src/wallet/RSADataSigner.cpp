#include "wallet/RSADataSigner.h"

#include <cstring>
#include <span>

#include "kit/crypto/Rsa.h"
#include "kit/foundation/Base64.h"
#include "kit/foundation/Log.h"

namespace {
constexpr std::size_t kPemLineLength = 79;
}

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
    auto signature = kit::Rsa::signSha1(std::span(bytes, length), formatPrivateKey(_privateKey));
    if (!signature) {
        kit::Log::write("rsa_private read error : private key is NULL");
        return std::nullopt;
    }
    return urlEncodedString(kit::Base64::encode(*signature));
}
