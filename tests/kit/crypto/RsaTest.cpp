#include "kit/crypto/Rsa.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/crypto/Bytes.h"
#include "kit/crypto/Digest.h"

namespace {

using kit::bytesOf;
using kit::Rsa;

// A throw-away 1024-bit test key (the size the payment service's keys have) and the signature
// `openssl dgst -sha1 -sign` made of kOrder with it.
const char* kPrivatePem = R"(-----BEGIN PRIVATE KEY-----
MIICdgIBADANBgkqhkiG9w0BAQEFAASCAmAwggJcAgEAAoGBAKWnqrEUxlInMru0
8ts2YXKDcaUSWhvNA7fHGzFQujLgsnJeQV4RXFtspZARktag1pfYeuJUSS2YWyy3
va6WFL5mFYh5dehENjgeaBbIRyqg504hc+EahtheA8YkPh+vMR0f7062KJ/FCEni
BbrIBaqcJNv0tdDtx4jLu5t9Lr+hAgMBAAECgYAEyEZhPlxLWt5YFO097t/5Uloh
jdoUG2MUFydt0QrPFTWRn677bDziVsyg0CERGSuYzqMdjZlfO5rGO7e6JpMKsDbn
aTcCdRmYg01HQOCNJDucEiOQkKofSOtWDFYskQhkBCsjZNXnlIEHamOHyDnpuGS3
J9nQfykqumSppsWOkQJBANoEl/esJMty7HdUBGVLJg7dqAXc3xkFrtVwoRIYYIgw
7PqFXWSh7J+D6bUy9nxHIUJc6Lxcq9LWSHfuTVjpqu8CQQDCg7ro1bcCOiWlNl1T
ULecOCc5aBi00/oJCDB7HYGPU++qIO+yxW0AoZzfB4NhtIf0yI1kmPZthl/HKmPe
BH5vAkAjTj0h4aGvxLOge12e3bWTELgmAueqEK6IaA3ddU8knu+xfilqo4JDLsSJ
EHC0HXy4V31lC4jTwtnHejLSZDzHAkARSGEQFQUYto/nuQfbwj0+LSMXD6+6SWda
7BZaqgl78apGxHxntvDzcGiezG0Y/lBiKHufp5OlsZ3K9XJAJMgTAkEAkQTo5+Ub
s12rILIqyJuRTk5wuOaP5QwG045yaM4AeC8SHHrSQ3ueOf5UMWITk6ce1XYYarOe
L5o8bVSh4VTd1w==
-----END PRIVATE KEY-----
)";

const char* kPublicPem = R"(-----BEGIN PUBLIC KEY-----
MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQClp6qxFMZSJzK7tPLbNmFyg3Gl
ElobzQO3xxsxULoy4LJyXkFeEVxbbKWQEZLWoNaX2HriVEktmFsst72ulhS+ZhWI
eXXoRDY4HmgWyEcqoOdOIXPhGobYXgPGJD4frzEdH+9OtiifxQhJ4gW6yAWqnCTb
9LXQ7ceIy7ubfS6/oQIDAQAB
-----END PUBLIC KEY-----
)";

const char* kOrder =
    R"(partner="2088000000000000"&seller_id="shop@example.com"&out_trade_no="T0001"&subject="Ovidra币 ")";

const char* kOrderSignature =
    "a520424c746dc717d1905f7febb671896e7323e0647ae10a4f05bb6ba2bed5448394f3d64c620be766752b53721586ab"
    "6f0527bb774b6b6cc2ca009fd4641f244cfd8ecab682d4ff86d604c93f3f8cebcdcb109e977ecf6525f8bc23ffa968d0"
    "600af025fd478be379cc4d5559ef4fe0ad4786f60beb5f0de77fed8284119b80";

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

std::string pemOf(EVP_PKEY* key, int (*write)(BIO*, EVP_PKEY*)) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || write(bio.get(), key) != 1) return {};
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

int writePkcs8(BIO* bio, EVP_PKEY* key) {
    return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
}
int writePkcs1(BIO* bio, EVP_PKEY* key) {
    return PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
}
int writeEncrypted(BIO* bio, EVP_PKEY* key) {
    char pass[] = "secret";
    return PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_128_cbc(), pass, 6, nullptr, nullptr);
}
int writePublic(BIO* bio, EVP_PKEY* key) {
    return PEM_write_bio_PUBKEY(bio, key);
}

// The payment key arrives as one Base64 line and is wrapped at 79 characters, not PEM's 64.
std::string rewrapped(std::string_view pem, std::size_t width) {
    std::string body;
    std::string_view inner = pem.substr(pem.find('\n') + 1);
    inner = inner.substr(0, inner.find("-----END"));
    for (char c : inner) {
        if (c != '\n' && c != '\r') body += c;
    }
    std::string out = "-----BEGIN PRIVATE KEY-----\n";
    for (std::size_t i = 0; i < body.size(); i += width) out += body.substr(i, width) + "\n";
    return out + "-----END PRIVATE KEY-----";
}

TEST(Rsa, SignsSha1Pkcs1KnownAnswer) {
    auto signature = Rsa::signSha1(bytesOf(kOrder), kPrivatePem);
    ASSERT_TRUE(signature);
    EXPECT_EQ(kit::Digest::hex(*signature), kOrderSignature);
    EXPECT_EQ(Rsa::signSha1(bytesOf(kOrder), kPrivatePem).value(), *signature);  // deterministic
    EXPECT_EQ(Rsa::signSha1(bytesOf(kOrder), rewrapped(kPrivatePem, 79)).value(), *signature);
    EXPECT_TRUE(Rsa::verifySha1(bytesOf(kOrder), *signature, kPublicPem));
}

TEST(Rsa, GeneratedKeyRoundTripsInBothPrivateKeyForms) {
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)), EVP_PKEY_free);
    ASSERT_TRUE(key);
    std::string pkcs8 = pemOf(key.get(), writePkcs8);
    std::string pkcs1 = pemOf(key.get(), writePkcs1);
    std::string pub = pemOf(key.get(), writePublic);
    ASSERT_NE(pkcs1.find("BEGIN RSA PRIVATE KEY"), std::string::npos);

    std::string message = "out_trade_no=\"20240101\"&total_fee=\"0.01\"";
    auto signature = Rsa::signSha1(bytesOf(message), pkcs8);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->size(), 256u);
    EXPECT_EQ(Rsa::signSha1(bytesOf(message), pkcs1).value(), *signature);
    EXPECT_TRUE(Rsa::verifySha1(bytesOf(message), *signature, pub));

    EXPECT_FALSE(Rsa::verifySha1(bytesOf(message + " "), *signature, pub));
    EXPECT_FALSE(Rsa::verifySha1(bytesOf(message), *signature, kPublicPem));  // another key
    kit::Data damaged = *signature;
    damaged[10] ^= 1;
    EXPECT_FALSE(Rsa::verifySha1(bytesOf(message), damaged, pub));
}

// Either private-key form gives the PKCS#8 body the PKCS#8 text holds; a text with no key, none.
TEST(Rsa, EitherPrivateKeyFormGivesThePkcs8Body) {
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)), EVP_PKEY_free);
    ASSERT_TRUE(key);
    const std::string pkcs8 = pemOf(key.get(), writePkcs8);
    std::string body;
    std::istringstream lines(pkcs8);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("-----", 0) != 0) body += line;
    EXPECT_EQ(Rsa::pkcs8Body(pkcs8), body);
    EXPECT_EQ(Rsa::pkcs8Body(pemOf(key.get(), writePkcs1)), body);
    EXPECT_EQ(Rsa::pkcs8Body("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n"),
              std::nullopt);
    EXPECT_EQ(Rsa::pkcs8Body(""), std::nullopt);
}

// A key file may hold other blocks before the private key (its public half, a certificate).
TEST(Rsa, APrivateKeyAfterAnotherBlockOfItsTextReadsAndSigns) {
    const std::string both = std::string(kPublicPem) + "\n" + kPrivatePem;
    EXPECT_TRUE(Rsa::readsPrivateKey(both));
    auto signature = Rsa::signSha1(bytesOf(kOrder), both);
    ASSERT_TRUE(signature);
    EXPECT_EQ(kit::Digest::hex(*signature), kOrderSignature);
}

// The key with its private exponent d changed and every other part kept: signing uses only the CRT
// parts, so its signatures still verify; only the key's consistency check finds it.
std::string withDamagedPrivateExponent(const char* pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem, -1), BIO_free);
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    OSSL_PARAM* params = nullptr;
    if (!key || EVP_PKEY_todata(key.get(), EVP_PKEY_KEYPAIR, &params) != 1) return {};
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> owned(params, OSSL_PARAM_free);
    OSSL_PARAM* d = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_RSA_D);
    BIGNUM* value = nullptr;
    if (!d || OSSL_PARAM_get_BN(d, &value) != 1) return {};
    std::unique_ptr<BIGNUM, decltype(&BN_free)> damaged(value, BN_free);
    BN_add_word(damaged.get(), 2);
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                          OSSL_PARAM_BLD_free);
    // The builder refers to the numbers until it makes the parameters.
    std::vector<std::unique_ptr<BIGNUM, decltype(&BN_free)>> parts;
    for (const OSSL_PARAM* p = params; p->key; ++p) {
        BIGNUM* part = nullptr;
        if (OSSL_PARAM_get_BN(p, &part) != 1) continue;
        parts.emplace_back(part, BN_free);
        OSSL_PARAM_BLD_push_BN(build.get(), p->key, p == d ? damaged.get() : part);
    }
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> rebuilt(OSSL_PARAM_BLD_to_param(build.get()),
                                                                    OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (!rebuilt || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_KEYPAIR, rebuilt.get()) != 1) {
        return {};
    }
    PkeyPtr result(made, EVP_PKEY_free);
    return pemOf(result.get(), writePkcs8);
}

TEST(Rsa, AKeyFailingItsConsistencyCheckGivesNoSignature) {
    const std::string damaged = withDamagedPrivateExponent(kPrivatePem);
    ASSERT_NE(damaged, "");
    ASSERT_NE(damaged, kPrivatePem);
    // It still reads as a key (what the start-up check asks), but it does not sign.
    EXPECT_TRUE(Rsa::readsPrivateKey(damaged));
    const auto refused = Rsa::signSha1(bytesOf(kOrder), damaged);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), Rsa::Failure::KeyCheck);
    // The verdict belongs to that key text: the sound key still signs, and asked again the
    // damaged one is still refused.
    auto signature = Rsa::signSha1(bytesOf(kOrder), kPrivatePem);
    ASSERT_TRUE(signature);
    EXPECT_EQ(kit::Digest::hex(*signature), kOrderSignature);
    EXPECT_FALSE(Rsa::signSha1(bytesOf(kOrder), damaged));
}

TEST(Rsa, UnusableKeysGiveNoSignature) {
    std::string tampered = kPrivatePem;  // one digit of the modulus changed: nothing it signs verifies
    tampered.replace(tampered.find("8ts2YXKD"), 8, "8ts2YXKE");
    PkeyPtr ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    ASSERT_TRUE(ec);
    PkeyPtr rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)), EVP_PKEY_free);
    ASSERT_TRUE(rsa);
    std::string truncated = std::string(kPrivatePem).substr(0, 300);

    struct Case {
        std::string pem;
        Rsa::Failure failure;
    } cases[] = {
        {std::string(), Rsa::Failure::NoKey},
        {"not a key", Rsa::Failure::NoKey},
        {truncated, Rsa::Failure::NoKey},
        {tampered, Rsa::Failure::KeyCheck},
        {kPublicPem, Rsa::Failure::NoKey},
        {pemOf(ec.get(), writePkcs8), Rsa::Failure::NoKey},
        {pemOf(rsa.get(), writeEncrypted), Rsa::Failure::NoKey},
    };
    for (const auto& c : cases) {
        const auto result = Rsa::signSha1(bytesOf(kOrder), c.pem);
        EXPECT_FALSE(result) << c.pem;
        EXPECT_EQ(result.error(), c.failure) << c.pem;
        EXPECT_EQ(Rsa::readsPrivateKey(c.pem), c.failure != Rsa::Failure::NoKey) << c.pem;
    }
    auto signature = Rsa::signSha1(bytesOf(kOrder), kPrivatePem);
    ASSERT_TRUE(signature);  // failures leave nothing behind for the next call
    EXPECT_FALSE(Rsa::verifySha1(bytesOf(kOrder), *signature, "not a key"));
    EXPECT_FALSE(Rsa::verifySha1(bytesOf(kOrder), *signature, kPrivatePem));
}

}  // namespace
