#include "wallet/RSADataVerifier.h"

#include <span>

#include "kit/crypto/Rsa.h"
#include "kit/foundation/Base64.h"
#include "kit/foundation/Files.h"
#include "kit/foundation/Settings.h"
#include "wallet/RSADataSigner.h"

namespace {
constexpr std::size_t kPemLineLength = 76;
}  // namespace

std::string RSADataVerifier::formatPublicKey(const std::string& key) {
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    std::size_t copied = 0;
    for (char c : key) {
        if (c == '\r' || c == '\n') continue;
        pem += c;
        if (++copied % kPemLineLength == 0) pem += '\n';
    }
    // A body that filled its last line already ends in a line break: no empty line before the end.
    if (pem.back() != '\n') pem += '\n';
    pem += "-----END PUBLIC KEY-----\n";
    return pem;
}

bool RSADataVerifier::verifyString(const std::string& text, const std::string& signature) const {
    const std::string path = kit::Settings::standard().folderPath() + "/" + kKeyFileName;
    (void)kit::Files::writePrivate(path, formatPublicKey(_publicKey));
    return VerifyStringWithSign(text, signature, path);
}

bool VerifyStringWithSign(const std::string& message, const std::string& signature,
                          const std::string& keyPath) {
    const auto decoded = DecodeBase64Text(signature);
    if (!decoded) return false;
    return VerifyWithPemKeyFile(kit::Data(message.begin(), message.end()), *decoded, keyPath) == 1;
}

int VerifyWithPemKeyFile(const kit::Data& message, const kit::Data& signature, const std::string& keyPath) {
    const auto pem = ReadPemKeyFile(keyPath);
    if (!pem) return 0;
    return kit::Rsa::verifySha1(std::span(message.data(), message.size()),
                                std::span(signature.data(), signature.size()), *pem)
               ? 1
               : 0;
}

std::optional<kit::Data> DecodeBase64Text(const std::string& text) {
    return kit::Base64::decode(text);
}
