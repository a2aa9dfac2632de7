#include "net/NSData+CommonCryptor.h"

#include <gtest/gtest.h>

#include "kit/crypto/Aes.h"
#include "kit/crypto/Bytes.h"
#include "kit/crypto/Digest.h"
#include "kit/foundation/Base64.h"
#include "kit/foundation/Config.h"

namespace {

using NSDataCommonCryptor::CryptorStatus;
using NSDataCommonCryptor::MyAES256EncryptedDataUsingKey;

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
    const kit::Data iv = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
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
        EXPECT_EQ(*cipher, kit::Aes::encryptCbc(kit::bytesOf("110105194912310021"), fitted, iv)) << c.given;
    }
}

TEST_F(CommonCryptorTest, WithoutAUsableIvNothingComesBackWithTheCiphersStatus) {
    kit::Config::shared().set("cipherIvLow", "not a number");
    CryptorStatus status = CryptorStatus::Success;
    EXPECT_FALSE(MyAES256EncryptedDataUsingKey(kit::bytesOf("张三"), kit::Data(32, 7), &status));
    EXPECT_EQ(status, CryptorStatus::ParamError);
}
