#pragma once

#include <memory>
#include <optional>
#include <string>

// Something that signs an order string for the payment service.
class DataSigner {
public:
    virtual ~DataSigner() = default;
    virtual std::string algorithmName() const = 0;
    virtual std::optional<std::string> signString(const std::string& text) const = 0;
};

// RSA-SHA1 (PKCS#1 v1.5) signatures with the merchant's order-signing key. The key stays in this
// object's memory: it is never written to a file and never logged.
class RSADataSigner : public DataSigner {
public:
    // The key's Base64 body (PKCS#8), line breaks allowed.
    explicit RSADataSigner(std::string privateKey) : _privateKey(std::move(privateKey)) {}

    std::string algorithmName() const override { return "RSA"; }
    // The signature of the text's bytes up to its first NUL, as percent-escaped Base64 text;
    // nothing when the key is not a usable RSA private key.
    std::optional<std::string> signString(const std::string& text) const override;

    // The key as a PEM text: the PKCS#8 marker lines around the body in lines of 79 characters.
    static std::string formatPrivateKey(const std::string& key);
    // Every character but letters, digits, "-", ".", "_" and "~" percent-escaped (UTF-8).
    static std::string urlEncodedString(const std::string& text);

private:
    std::string _privateKey;
};

std::shared_ptr<DataSigner> NewRSADataSigner(const std::string& privateKey);

// The MD5 signer the payment kit names beside the RSA one; it signs nothing (the empty text).
class MD5DataSigner : public DataSigner {
public:
    std::string algorithmName() const override { return "MD5"; }
    std::optional<std::string> signString(const std::string&) const override { return std::string(); }
};
