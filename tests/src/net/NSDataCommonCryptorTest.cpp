#include "net/NSData+CommonCryptor.h"

#include <gtest/gtest.h>

#include "kit/crypto/Aes.h"
#include "kit/crypto/Bytes.h"
#include "kit/crypto/Digest.h"
#include "kit/foundation/Base64.h"
#include "kit/foundation/Config.h"
#include "net/MyAESCrypt.h"

namespace {

using NSDataCommonCryptor::CryptorStatus;
using NSDataCommonCryptor::MyAES256EncryptedDataUsingKey;
using NSDataLowLevelCommonCryptor::CCAlgorithm;
using NSDataLowLevelCommonCryptor::kCCOptionPKCS7Padding;
using NSDataLowLevelCommonCryptor::MydataEncryptedUsingAlgorithm;

const kit::Data kIv = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

class CommonCryptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& c = kit::Config::shared();
        c.set("cipherIvHigh", "0x0001020304050607");
        c.set("cipherIvLow", "0x08090a0b0c0d0e0f");
    }
    void TearDown() override { kit::Config::shared().loadFromArgs(0, nullptr); }
};

}  // namespace

// Under the SHA-256 of the cipher key it gives the identity-field cipher's bytes.
TEST_F(CommonCryptorTest, TheHashedCipherKeyGivesTheIdentityFieldCipherText) {
    const kit::Data key = kit::Digest::sha256(kit::bytesOf("K3y!K3y!K3y!K3y!K3y!K3y!K3y!K3y!"));
    CryptorStatus status = CryptorStatus::ParamError;
    const auto cipher = MyAES256EncryptedDataUsingKey(kit::bytesOf("张三"), key, &status);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(status, CryptorStatus::Success);
    EXPECT_EQ(kit::Base64::encode(*cipher), "pGASh1MQgOkhvV77xfpzRw==");
}

// Any key length is fitted to an AES key: shorter ones grow with zero bytes, longer ones are cut.
TEST_F(CommonCryptorTest, KeysAreFittedToAnAesKeySize) {
    const struct {
        std::size_t given, used;
    } cases[] = {{0, 16}, {5, 16}, {16, 24}, {20, 24}, {24, 32}, {40, 32}};
    for (const auto& c : cases) {
        kit::Data key(c.given);
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 1);
        kit::Data fitted = key;
        fitted.resize(c.used, 0);
        const auto cipher = MyAES256EncryptedDataUsingKey(kit::bytesOf("110105194912310021"), key);
        ASSERT_TRUE(cipher) << c.given;
        EXPECT_EQ(*cipher, kit::Aes::encryptCbc(kit::bytesOf("110105194912310021"), fitted, kIv)) << c.given;
    }
}

TEST_F(CommonCryptorTest, WithoutAUsableIvNothingComesBackWithTheCiphersStatus) {
    kit::Config::shared().set("cipherIvLow", "not a number");
    CryptorStatus status = CryptorStatus::Success;
    EXPECT_FALSE(MyAES256EncryptedDataUsingKey(kit::bytesOf("张三"), kit::Data(32, 7), &status));
    EXPECT_EQ(status, CryptorStatus::ParamError);
}

// The identity-field cipher is this category under the SHA-256 of the password: texts of any length
// (none, under a block, a whole block, longer than any field) give the bytes of a plain AES-CBC
// encryption, also when the key changes from one text to the next on the same thread.
TEST_F(CommonCryptorTest, TheIdentityFieldCipherRunsThroughTheCategory) {
    const std::string texts[] = {"", "13800138000", "0123456789abcdef", std::string(300, 'x') + "张三"};
    for (const char* password : {"K3y!K3y!K3y!K3y!K3y!K3y!K3y!K3y!", "another password"}) {
        const kit::Data key = kit::Digest::sha256(kit::bytesOf(password));
        for (const auto& text : texts) {
            SCOPED_TRACE(password + (" / " + text.substr(0, 16)));
            const auto direct = kit::Aes::encryptCbc(kit::bytesOf(text), key, kIv);
            ASSERT_TRUE(direct);
            const auto viaCategory = MyAES256EncryptedDataUsingKey(kit::bytesOf(text), key);
            ASSERT_TRUE(viaCategory);
            EXPECT_EQ(*viaCategory, *direct);
            EXPECT_EQ(MyAESCrypt::encrypt(text, password), kit::Base64::encode(*direct));
        }
    }
}

TEST_F(CommonCryptorTest, TheLowLevelCategoryTakesAGivenIvOfOneBlockAndOnlyPkcs7Padding) {
    const kit::Data key(32, 9);
    const kit::Data otherIv(16, 0xA5);
    CryptorStatus status = CryptorStatus::ParamError;
    const auto cipher = MydataEncryptedUsingAlgorithm(kit::bytesOf("张三"), CCAlgorithm::AES128, key, otherIv,
                                                      kCCOptionPKCS7Padding, &status);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(status, CryptorStatus::Success);
    EXPECT_EQ(*cipher, kit::Aes::encryptCbc(kit::bytesOf("张三"), key, otherIv));
    // Without an IV of its own it takes the agreed one.
    EXPECT_EQ(
        MydataEncryptedUsingAlgorithm(kit::bytesOf("张三"), CCAlgorithm::AES128, key, kCCOptionPKCS7Padding),
        kit::Aes::encryptCbc(kit::bytesOf("张三"), key, kIv));

    status = CryptorStatus::Success;
    EXPECT_FALSE(MydataEncryptedUsingAlgorithm(kit::bytesOf("张三"), CCAlgorithm::AES128, key,
                                               kit::Data(15, 0), kCCOptionPKCS7Padding, &status));
    EXPECT_EQ(status, CryptorStatus::ParamError);
    status = CryptorStatus::Success;
    EXPECT_FALSE(MydataEncryptedUsingAlgorithm(kit::bytesOf("0123456789abcdef"), CCAlgorithm::AES128, key,
                                               kIv, NSDataLowLevelCommonCryptor::CCOptions{}, &status));
    EXPECT_EQ(status, CryptorStatus::ParamError);
}
