#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kit/foundation/Value.h"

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
    // nothing when the key is not a usable RSA private key or fails its consistency check.
    std::optional<std::string> signString(const std::string& text) const override;

    // Whether the key text (as given to the constructor) reads as an RSA private key. Only read:
    // its consistency check waits for the first signing, which keeps the verdict.
    static bool readsKey(const std::string& key);

    // The key as a PEM text: the PKCS#8 marker lines around the body in lines of 79 characters.
    static std::string formatPrivateKey(const std::string& key);
    // Every character but letters, digits, "-", ".", "_" and "~" percent-escaped (UTF-8).
    static std::string urlEncodedString(const std::string& text);

private:
    std::string _privateKey;
};

std::shared_ptr<DataSigner> NewRSADataSigner(const std::string& privateKey);

// The signature buffer: room for RSA keys of up to 2048 bits.
inline constexpr std::size_t kSignatureBufferBytes = 256;

// Signs the message's SHA-1 digest (PKCS#1 v1.5) with the PEM private key in the file, into the
// buffer; 1 with the signature's length in signatureLength, else 0 (no readable key, a key that
// fails its check, a signature longer than the buffer).
int SignWithPemKeyFile(std::span<const std::uint8_t> message, std::span<std::uint8_t> signature,
                       unsigned int& signatureLength, const std::string& keyPath);
// Standard Base64 text of the bytes, padded, without line breaks.
std::string EncodeBase64Text(const kit::Data& data);
// The text of a PEM key file, nothing when it cannot be read or is far too large for a key.
std::optional<std::string> ReadPemKeyFile(const std::string& keyPath);

// The MD5 signer the payment kit names beside the RSA one; it signs nothing (the empty text).
class MD5DataSigner : public DataSigner {
public:
    std::string algorithmName() const override { return "MD5"; }
    std::optional<std::string> signString(const std::string&) const override { return std::string(); }
};
