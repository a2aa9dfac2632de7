#include "kit/crypto/Rsa.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "kit/foundation/Base64.h"

namespace kit {

namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Without a callback OpenSSL would ask the terminal for the pass phrase of an encrypted key; we
// have none to give, so such a key simply does not load.
int noPassphrase(char*, int, int, void*) {
    return -1;
}

// EVP_sha1() makes OpenSSL 3 look the digest up by name on every use: fetched once for the process.
const EVP_MD* sha1() {
    static const EVP_MD* const md = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        if (!fetched) ERR_clear_error();
        return fetched;
    }();
    return md;
}

enum class KeyKind { Private, Public };

// An RSA private key straight from its PEM block, PKCS#8 ("PRIVATE KEY") or PKCS#1 ("RSA PRIVATE
// KEY"), unencrypted: the general reader first gathers the decoders of every key type the providers
// offer, one to two milliseconds at every start (the configuration's key is read by the start-up
// check). Other blocks before it are passed over; none found, or one that does not read, gives
// nothing.
PkeyPtr readRsaPrivateKey(std::string_view pem) {
    PkeyPtr none(nullptr, EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    if (!bio) return none;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
            ERR_clear_error();
            return none;
        }
        const std::string block = name;
        const bool encrypted = std::string_view(header).find("ENCRYPTED") != std::string_view::npos;
        std::unique_ptr<unsigned char, void (*)(unsigned char*)> der(
            data, [](unsigned char* p) { OPENSSL_free(p); });
        OPENSSL_free(name);
        OPENSSL_free(header);
        if (block != "PRIVATE KEY" && block != "RSA PRIVATE KEY") continue;
        if (encrypted) return none;
        const unsigned char* at = der.get();
        const unsigned char* rsaDer = at;
        long rsaLength = length;
        std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
            nullptr, PKCS8_PRIV_KEY_INFO_free);
        if (block == "PRIVATE KEY") {
            info.reset(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &at, length));
            const ASN1_OBJECT* algorithm = nullptr;
            int innerLength = 0;
            if (!info || PKCS8_pkey_get0(&algorithm, &rsaDer, &innerLength, nullptr, info.get()) != 1 ||
                OBJ_obj2nid(algorithm) != NID_rsaEncryption) {
                ERR_clear_error();
                return none;
            }
            rsaLength = innerLength;
        }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        RSA* rsa = d2i_RSAPrivateKey(nullptr, &rsaDer, rsaLength);
        PkeyPtr key(rsa ? EVP_PKEY_new() : nullptr, EVP_PKEY_free);
        if (!key || EVP_PKEY_assign_RSA(key.get(), rsa) != 1) {
            RSA_free(rsa);
            ERR_clear_error();
            return none;
        }
#pragma GCC diagnostic pop
        return key;
    }
}

PkeyPtr readKey(std::string_view pem, KeyKind kind) {
    PkeyPtr none(nullptr, EVP_PKEY_free);
    if (pem.empty() || pem.size() > INT_MAX) return none;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                  BIO_free);
    if (!bio) return none;
    EVP_PKEY* key = nullptr;
    if (kind == KeyKind::Private) {
        key = readRsaPrivateKey(pem).release();
        // Whatever that turns away goes to the general reader, so the texts that read as a key
        // stay those that did (a rare form costs that reader's time, and only then).
        if (!key) key = PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr);
    } else {
        key = PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassphrase, nullptr);
    }
    PkeyPtr result(key, EVP_PKEY_free);
    if (!result || !EVP_PKEY_is_a(result.get(), "RSA")) return none;
    return result;
}

// A private key as read from its text, with the verdict of its consistency check once made.
struct PrivateKey {
    explicit PrivateKey(PkeyPtr parsed) : key(std::move(parsed)) {}

    bool consistent() {
        std::call_once(checked_, [this] {
            // The full check, as RSA_check_key makes it: p and q prime, n = pq, and d, dP, dQ and
            // qInv each matching them. Signing uses the CRT parts only, so a damaged d (or n) would
            // otherwise still sign.
            PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), EVP_PKEY_CTX_free);
            consistent_ = ctx && EVP_PKEY_check(ctx.get()) == 1;
        });
        return consistent_;
    }

    const PkeyPtr key;

private:
    std::once_flag checked_;
    bool consistent_ = false;
};

// The private keys read so far, by their text. The app signs with one key from its configuration,
// so the parse and the check are made once; a text that holds no key is not kept, and the few
// keys kept are dropped together should many different ones ever come.
std::shared_ptr<PrivateKey> privateKey(std::string_view pem) {
    constexpr std::size_t kKeysKept = 8;
    struct Cache {
        std::mutex mutex;
        std::map<std::string, std::shared_ptr<PrivateKey>, std::less<>> keys;
    };
    // Never destroyed: a worker may still sign while the process exits.
    static Cache& cache = *new Cache;
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.keys.find(pem); it != cache.keys.end()) return it->second;
    }
    PkeyPtr parsed = readKey(pem, KeyKind::Private);
    if (!parsed) return nullptr;
    auto key = std::make_shared<PrivateKey>(std::move(parsed));
    std::lock_guard lock(cache.mutex);
    if (cache.keys.size() >= kKeysKept) cache.keys.clear();
    // Another thread may have read the same text meanwhile: its key is kept, this one dropped.
    return cache.keys.try_emplace(std::string(pem), std::move(key)).first->second;
}

Result<Data, Rsa::Failure> sign(std::span<const std::uint8_t> message, std::string_view pem) {
    const std::shared_ptr<PrivateKey> key = privateKey(pem);
    if (!key) return Rsa::Failure::NoKey;
    if (!key->consistent()) return Rsa::Failure::KeyCheck;
    MdCtxPtr md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;  // owned by md
    if (!md || !sha1() || EVP_DigestSignInit(md.get(), &pctx, sha1(), nullptr, key->key.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) {
        return Rsa::Failure::SigningFailed;
    }
    std::size_t length = 0;
    if (EVP_DigestSign(md.get(), nullptr, &length, message.data(), message.size()) != 1) {
        return Rsa::Failure::SigningFailed;
    }
    Data signature(length);
    if (EVP_DigestSign(md.get(), signature.data(), &length, message.data(), message.size()) != 1) {
        return Rsa::Failure::SigningFailed;
    }
    signature.resize(length);
    return signature;
}

bool verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
            std::string_view pem) {
    PkeyPtr key = readKey(pem, KeyKind::Public);
    MdCtxPtr md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;  // owned by md
    return key && md && sha1() && EVP_DigestVerifyInit(md.get(), &pctx, sha1(), nullptr, key.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
           EVP_DigestVerify(md.get(), signature.data(), signature.size(), message.data(), message.size()) ==
               1;
}

}  // namespace

Result<Data, Rsa::Failure> Rsa::signSha1(std::span<const std::uint8_t> message,
                                         std::string_view privateKeyPem) {
    Result<Data, Failure> result = sign(message, privateKeyPem);
    // Failures leave entries on this thread's OpenSSL error queue; they are answered by the result.
    ERR_clear_error();
    return result;
}

bool Rsa::readsPrivateKey(std::string_view privateKeyPem) {
    const bool read = privateKey(privateKeyPem) != nullptr;
    ERR_clear_error();
    return read;
}

std::optional<std::string> Rsa::pkcs8Body(std::string_view privateKeyPem) {
    PkeyPtr key = readKey(privateKeyPem, KeyKind::Private);
    std::optional<std::string> body;
    if (key) {
        std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(EVP_PKEY2PKCS8(key.get()),
                                                                                    PKCS8_PRIV_KEY_INFO_free);
        unsigned char* der = nullptr;
        const int length = info ? i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der) : -1;
        if (length > 0) body = Base64::encode(Data(der, der + length));
        OPENSSL_free(der);
    }
    ERR_clear_error();
    return body;
}

bool Rsa::verifySha1(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                     std::string_view publicKeyPem) {
    bool ok = verify(message, signature, publicKeyPem);
    ERR_clear_error();
    return ok;
}

}  // namespace kit
