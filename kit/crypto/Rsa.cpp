#include "kit/crypto/Rsa.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>
#include <memory>

namespace kit {

namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Without a callback OpenSSL would ask the terminal for the pass phrase of an encrypted key; we
// have none to give, so such a key simply does not load.
int noPassphrase(char*, int, int, void*) {
    return -1;
}

enum class KeyKind { Private, Public };

PkeyPtr readKey(std::string_view pem, KeyKind kind) {
    PkeyPtr none(nullptr, EVP_PKEY_free);
    if (pem.empty() || pem.size() > INT_MAX) return none;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    if (!bio) return none;
    EVP_PKEY* key = kind == KeyKind::Private
                        ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr)
                        : PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassphrase, nullptr);
    PkeyPtr result(key, EVP_PKEY_free);
    if (!result || !EVP_PKEY_is_a(result.get(), "RSA")) return none;
    return result;
}

bool verifies(EVP_PKEY* key, std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) {
    MdCtxPtr md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    return md && EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha1(), nullptr, key) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
           EVP_DigestVerify(md.get(), signature.data(), signature.size(), message.data(), message.size()) ==
               1;
}

// A damaged key gives no signature: what it signs must verify with its own public half, as the
// payment service will check it. (A full key check tests the primes as well, and costs ten
// signatures.)
std::optional<Data> sign(std::span<const std::uint8_t> message, std::string_view pem) {
    PkeyPtr key = readKey(pem, KeyKind::Private);
    if (!key) return std::nullopt;
    MdCtxPtr md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;  // owned by md
    if (!md || EVP_DigestSignInit(md.get(), &pctx, EVP_sha1(), nullptr, key.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) {
        return std::nullopt;
    }
    std::size_t length = 0;
    if (EVP_DigestSign(md.get(), nullptr, &length, message.data(), message.size()) != 1) return std::nullopt;
    Data signature(length);
    if (EVP_DigestSign(md.get(), signature.data(), &length, message.data(), message.size()) != 1) {
        return std::nullopt;
    }
    signature.resize(length);
    if (!verifies(key.get(), message, signature)) return std::nullopt;
    return signature;
}

bool verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
            std::string_view pem) {
    PkeyPtr key = readKey(pem, KeyKind::Public);
    return key && verifies(key.get(), message, signature);
}

}  // namespace

std::optional<Data> Rsa::signSha1(std::span<const std::uint8_t> message, std::string_view privateKeyPem) {
    std::optional<Data> result = sign(message, privateKeyPem);
    // Failures leave entries on this thread's OpenSSL error queue; they are answered by nullopt.
    ERR_clear_error();
    return result;
}

bool Rsa::verifySha1(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                     std::string_view publicKeyPem) {
    bool ok = verify(message, signature, publicKeyPem);
    ERR_clear_error();
    return ok;
}

}  // namespace kit
