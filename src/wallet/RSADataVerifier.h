#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "kit/foundation/Value.h"

// Something that checks a payment service's signature over a text.
class DataVerifier {
public:
    virtual ~DataVerifier() = default;
    virtual std::string algorithmName() const = 0;
    virtual bool verifyString(const std::string& text, const std::string& signature) const = 0;
};

// RSA-SHA1 (PKCS#1 v1.5) checks with the payment service's public key. The key file it reads
// ("AlixPay-RSAPublicKey" in the data folder) is written private, replaced whole on every check.
class RSADataVerifier : public DataVerifier {
public:
    // The key's Base64 body (SubjectPublicKeyInfo), line breaks allowed.
    explicit RSADataVerifier(std::string publicKey) : _publicKey(std::move(publicKey)) {}

    std::string algorithmName() const override { return "RSA"; }
    // signature: standard Base64. False for a bad key, signature or text alike.
    bool verifyString(const std::string& text, const std::string& signature) const override;

    // The key as a PEM text: the public-key marker lines around the body in lines of 76 characters.
    static std::string formatPublicKey(const std::string& key);
    static constexpr const char* kKeyFileName = "AlixPay-RSAPublicKey";

private:
    std::string _publicKey;
};

// The message's UTF-8 bytes against the Base64 signature, with the PEM public key in the file.
bool VerifyStringWithSign(const std::string& message, const std::string& signature, const std::string& keyPath);
// 1 when the signature of the message verifies with the PEM public key in the file, else 0.
int VerifyWithPemKeyFile(const kit::Data& message, const kit::Data& signature, const std::string& keyPath);
// Standard Base64 to bytes; nothing for text that is not Base64.
std::optional<kit::Data> DecodeBase64Text(const std::string& text);
