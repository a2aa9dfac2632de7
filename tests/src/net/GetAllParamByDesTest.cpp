/*
 * Tests GetAllParamByDes::SortArray, which pairs values with names by position and returns an
 * optional set whose Array lists the posted names and whose lookup by name gives each posted
 * value, along with MyAESCrypt and md5. The fixture writes the shared kit::Config keys these read:
 * the verify string, the signing key, the cipher key and the two IV halves. Because the Config is
 * process-wide, tests that change an IV half set it back before they end.
 */
#include "net/GetAllParamByDes.h"

#include <gtest/gtest.h>

#include "kit/foundation/Config.h"
#include "net/MyAESCrypt.h"

namespace {

// Values agreed with the server for these tests; the expected digests and cipher texts were
// computed outside the app (md5sum and openssl enc -aes-256-cbc).
class SignedParamsTest : public ::testing::Test {
protected:
    // SetUp overwrites only these five keys, so a key set by one test and not listed here, such as
    // cipherDecryptIvHigh, stays set for the tests after it.
    void SetUp() override {
        auto& c = kit::Config::shared();
        c.set("verifyKeyString", "abcdefg1234567");
        c.set("signingKey", "0123456789abcdef0123456789abcdef");
        c.set("cipherKey", "K3y!K3y!K3y!K3y!K3y!K3y!K3y!K3y!");
        c.set("cipherIvHigh", "0x0001020304050607");
        c.set("cipherIvLow", "0x08090a0b0c0d0e0f");
    }
    // These are the expected cipher texts of the identity-card and telephone values under the
    // fixture's key and IV. Several tests reuse them, so changing either configured value means
    // recomputing both.
    static constexpr const char* kIdCipher = "p9hJG1SCrQ+TJxybBCgBdy/8xvNFpqMGngTwd904UBA=";
    static constexpr const char* kTelCipher = "Jt+D/TXxQtDPf0akbwygpQ==";
};

using Names = std::vector<std::string>;

}  // namespace

// The posted order is verifyString first, then the names by character code, then sign last. Upper
// case sorts before lower case, so "GUID" comes before "idcard", and a prefix sorts first, so
// "tel" comes before "telPromptType".
TEST_F(SignedParamsTest, OrdersNamesByCharacterCodeBetweenVerifyStringAndSign) {
    struct Case {
        Names names;
        Names posted;
    } cases[] = {
        {{"telPromptType", "tel", "mac", "name", "idcard"},
         {"verifyString", "idcard", "mac", "name", "tel", "telPromptType", "sign"}},
        {{"GUID", "idcard"}, {"verifyString", "GUID", "idcard", "sign"}},
    };
    for (const auto& c : cases) {
        // Passing no values at all is accepted, so having fewer values than names is not an error.
        auto set = GetAllParamByDes::SortArray({}, c.names);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->Array, c.posted);
    }
}

TEST_F(SignedParamsTest, SignsThePlainValuesAndEncryptsIdentityFields) {
    // Values pair with names by position: the first value goes to "tel" and the second to
    // "idcard".
    auto set = GetAllParamByDes::SortArray({"13800138000", "440304199001051235"}, {"tel", "idcard"});
    ASSERT_TRUE(set);
    EXPECT_EQ((*set)["verifyString"], "abcdefg1234567");
    EXPECT_EQ((*set)["sign"], "dd118ae7435c1c2079ac125e120274da");
    EXPECT_EQ((*set)["idcard"], kIdCipher);
    EXPECT_EQ((*set)["tel"], kTelCipher);
}

// Names {"idcard","tel","idcard"} with three values give "idcard" its first value and then
// "440304199001051235". The map keeps only that last value, while Array lists the name twice.
TEST_F(SignedParamsTest, ANameGivenTwiceIsPostedTwiceWithItsLastValueEncryptedOnce) {
    auto set =
        GetAllParamByDes::SortArray({"13800138000", "x", "440304199001051235"}, {"idcard", "tel", "idcard"});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->Array, (Names{"verifyString", "idcard", "idcard", "tel", "sign"}));
    EXPECT_EQ((*set)["idcard"], kIdCipher);
    EXPECT_EQ(set->values.size(), 4u);  // verifyString, idcard, tel, sign
}

TEST_F(SignedParamsTest, MissingValuesArePostedEmptyAndUnencrypted) {
    // One value for three names leaves "name" and "tel" empty. The empty "tel" stays empty rather
    // than being encrypted.
    auto set = GetAllParamByDes::SortArray({"440304199001051235"}, {"idcard", "name", "tel"});
    ASSERT_TRUE(set);
    EXPECT_EQ((*set)["sign"], "dc3b8ada0c101e8a9393f1ae0fad4b35");
    EXPECT_EQ((*set)["name"], "");
    EXPECT_EQ((*set)["tel"], "");
    EXPECT_EQ((*set)["idcard"], kIdCipher);
}

TEST_F(SignedParamsTest, PhotoIsPostedButLeftOutOfTheSignature) {
    auto without = GetAllParamByDes::SortArray({"g-1", "440304199001051235"}, {"GUID", "idcard"});
    auto with =
        GetAllParamByDes::SortArray({"g-1", "440304199001051235", "/9j/4AAQ"}, {"GUID", "idcard", "photo"});
    ASSERT_TRUE(without && with);
    EXPECT_EQ((*without)["sign"], "85111af31ce795b47a67277bc5916d82");
    EXPECT_EQ((*with)["sign"], (*without)["sign"]);
    EXPECT_EQ((*with)["photo"], "/9j/4AAQ");
}

// Two values against one name give no set at all.
TEST_F(SignedParamsTest, MoreValuesThanNamesIsRefused) {
    EXPECT_FALSE(GetAllParamByDes::SortArray({"a", "b"}, {"idcard"}));
}

// Without a usable IV the cipher gives the empty text, never a zero-IV cipher text, and the field goes
// out empty under the signature of its plain value (the server refuses that signature).
TEST_F(SignedParamsTest, AFieldTheCipherCannotTakeGoesOutEmptyNeverUnderAZeroIv) {
    auto& c = kit::Config::shared();
    // With this integer form the cipher still works, and the result gives the signature that every
    // bad IV case below must match.
    c.set("cipherIvHigh", 1108152157446ll);  // a plain JSON integer is read like its text
    const auto good = GetAllParamByDes::SortArray({"110105194912310021", "x"}, {"idcard", "mac"});
    ASSERT_TRUE(good);
    EXPECT_NE((*good)["idcard"], "");
    // The cases are non-hex digits, the empty text, a negative number, seventeen hex digits and an
    // absent Value. Each one empties only the encrypted field and leaves "mac" and the signature
    // unchanged.
    for (const kit::Value& bad : {kit::Value("0x00010203zz"), kit::Value(""), kit::Value("-1"),
                                  kit::Value("0x1234567890abcdef0"), kit::Value()}) {
        c.set("cipherIvHigh", bad);
        EXPECT_EQ(MyAESCrypt::encrypt("张三", "k"), "") << bad.description();
        const auto set = GetAllParamByDes::SortArray({"110105194912310021", "x"}, {"idcard", "mac"});
        ASSERT_TRUE(set) << bad.description();
        EXPECT_EQ((*set)["idcard"], "") << bad.description();
        EXPECT_EQ((*set)["mac"], "x");
        EXPECT_EQ((*set)["sign"], (*good)["sign"]);
    }
    c.set("cipherIvHigh", "0x0001020304050607");
}

// Decryption reads its own IV keys, so the round trip succeeds only while these equal the
// encryption halves. Text that is not Base64 decrypts to "".
TEST_F(SignedParamsTest, CipherRoundTripsThroughTheSecondIvOnlyWhenBothAgree) {
    auto& c = kit::Config::shared();
    c.set("cipherDecryptIvHigh", "0x0001020304050607");
    c.set("cipherDecryptIvLow", "0x08090a0b0c0d0e0f");
    const std::string key = "K3y!K3y!K3y!K3y!K3y!K3y!K3y!K3y!";
    EXPECT_EQ(MyAESCrypt::encrypt("张三", key), "pGASh1MQgOkhvV77xfpzRw==");
    EXPECT_EQ(MyAESCrypt::decrypt("pGASh1MQgOkhvV77xfpzRw==", key), "张三");
    EXPECT_EQ(MyAESCrypt::decrypt("not base64!", key), "");

    // The IV is kept between fields, but a new configuration value is used at once.
    c.set("cipherIvLow", "0x08090a0b0c0d0e0e");
    EXPECT_NE(MyAESCrypt::encrypt("张三", key), "pGASh1MQgOkhvV77xfpzRw==");
    c.set("cipherIvLow", "0x08090a0b0c0d0e0f");
    EXPECT_EQ(MyAESCrypt::encrypt("张三", key), "pGASh1MQgOkhvV77xfpzRw==");
}

TEST_F(SignedParamsTest, EachPasswordEncryptsUnderItsOwnKeyWhicheverCameBefore) {
    // The key of the last password is kept between fields: another password must not reuse it.
    const std::string key = "K3y!K3y!K3y!K3y!K3y!K3y!K3y!K3y!";
    const std::string other = MyAESCrypt::encrypt("张三", "another password");
    ASSERT_FALSE(other.empty());
    EXPECT_NE(other, "pGASh1MQgOkhvV77xfpzRw==");
    EXPECT_EQ(MyAESCrypt::encrypt("张三", key), "pGASh1MQgOkhvV77xfpzRw==");
    EXPECT_EQ(MyAESCrypt::encrypt("张三", "another password"), other);
    // An empty password and a default string_view give the same cipher text, and that text differs
    // from the text under another password.
    EXPECT_EQ(MyAESCrypt::encrypt("张三", ""), MyAESCrypt::encrypt("张三", std::string_view()));
    EXPECT_NE(MyAESCrypt::encrypt("张三", ""), other);
    EXPECT_EQ(MyAESCrypt::encrypt("张三", key), "pGASh1MQgOkhvV77xfpzRw==");
}

// The 7-byte input hashes to the well-known digest of "abc", so hashing stops at the first NUL.
TEST(Md5, HashesUpToTheFirstNul) {
    EXPECT_EQ(GetAllParamByDes::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(GetAllParamByDes::md5(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
}
