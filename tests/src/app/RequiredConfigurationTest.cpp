#include "app/RequiredConfiguration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/AppDelegate.h"
#include "app/SecondViewController.h"
#include "kit/foundation/Base64.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Config.h"
#include "net/MyAESCrypt.h"
#include "wallet/AlipayRequestConfig.h"

namespace fs = std::filesystem;

namespace {

// In a case's changes, these texts stand for the paths of the test's key files.
constexpr const char* kKeyFile = "<key file>";
constexpr const char* kPkcs1KeyFile = "<PKCS#1 key file>";

class RequiredConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit::Config::shared().load(kit::Config::defaultPath()));
        std::string pattern = (fs::temp_directory_path() / "ovidra-required-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        key_ = *kit::Config::shared().text("alipayPrivateKey");
    }
    void TearDown() override {
        kit::Config::shared().load(kit::Config::defaultPath());
        fs::remove_all(dir_);
    }

    // A key file as a deployment keeps it: the PEM text, body in lines of 64.
    std::string writeKeyFile(const std::string& body, const std::string& kind = "PRIVATE KEY",
                             const char* lineEnd = "\n") {
        std::string path = dir_ + "/" + std::to_string(++files_) + ".pem";
        std::ofstream out(path);
        out << "-----BEGIN " << kind << "-----" << lineEnd;
        for (std::size_t i = 0; i < body.size(); i += 64) out << body.substr(i, 64) << lineEnd;
        out << "-----END " << kind << "-----" << lineEnd;
        return path;
    }
    // The same key as many tools write it: PKCS#1 ("RSA PRIVATE KEY"), the PKCS#8 body's last
    // part, with lines ending in CR LF.
    std::string writePkcs1KeyFile() {
        const auto pkcs8 = kit::Base64::decode(key_);
        EXPECT_TRUE(pkcs8 && pkcs8->size() > 26 && (*pkcs8)[22] == 0x04) << "not the PKCS#8 form expected";
        if (!pkcs8 || pkcs8->size() <= 26) return {};
        return writeKeyFile(kit::Base64::encode(kit::Data(pkcs8->begin() + 26, pkcs8->end())),
                            "RSA PRIVATE KEY", "\r\n");
    }

    int files_ = 0;

    std::string dir_;
    std::string key_;
};

TEST_F(RequiredConfigurationTest, AcceptsEveryFormItsReadersReadAndRefusesTheRestByName) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, kit::Value>> changes;
        // Nothing: accepted. Otherwise the text the refusal holds.
        std::optional<std::string> refusal;
    };
    const kit::Value none;
    // One character of the modulus changed: the text still reads as a key, which is all the start
    // asks; its consistency check waits for the first signing.
    std::string damagedKey = key_;
    damagedKey[80] = damagedKey[80] == 'A' ? 'B' : 'A';
    const Case cases[] = {
        {"the default file", {}, std::nullopt},
        {"the signing key in a file only",
         {{"alipayPrivateKey", none}, {"alipayPrivateKeyFile", kKeyFile}},
         std::nullopt},
        {"the signing key in a PKCS#1 file",
         {{"alipayPrivateKey", none}, {"alipayPrivateKeyFile", kPkcs1KeyFile}},
         std::nullopt},
        {"a key file beside an empty key text",
         {{"alipayPrivateKey", ""}, {"alipayPrivateKeyFile", kKeyFile}},
         std::nullopt},
        {"IV halves as JSON numbers",
         {{"cipherIvHigh", kit::Value(81985529216486895LL)},
          {"cipherIvLow", kit::Value(1234567890123456789LL)}},
         std::nullopt},
        {"IV halves as decimal text",
         {{"cipherIvHigh", "81985529216486895"}, {"cipherIvLow", "0"}},
         std::nullopt},
        {"a web host with a port and a path", {{"webAppHost", "apps.example.test:8080/m"}}, std::nullopt},
        {"no chat service account (the service's own is used)",
         {{"messagingServiceAccount", none}},
         std::nullopt},

        {"no web-app host", {{"webAppHost", none}}, "lacks webAppHost"},
        {"a web-app host with a scheme",
         {{"webAppHost", "http://apps.example.test"}},
         "webAppHost must be a host name"},
        {"an empty account-history host", {{"accountHistoryHost", ""}}, "lacks accountHistoryHost"},
        {"a malformed IV half", {{"cipherIvHigh", "0x12zz"}}, ": cipherIvHigh must be a 64-bit number"},
        // What a signed 64-bit integer holds for a half at or above 2^63.
        {"a negative IV half", {{"cipherIvLow", kit::Value(-1)}}, std::nullopt},
        {"an IV half that is a fraction",
         {{"cipherIvLow", kit::Value(-0.5)}},
         ": cipherIvLow must be a 64-bit number: a JSON integer from -9223372036854775808 to "
         "18446744073709551615"},
        {"an IV half left out", {{"cipherIvLow", none}}, "lacks cipherIvLow"},
        {"a cipher key of blanks", {{"cipherKey", "  "}}, "lacks cipherKey"},
        {"a signing key of blanks", {{"signingKey", "\t"}}, "lacks signingKey"},
        {"a venue key seed of blanks", {{"venueKeySeed", " \n "}}, "lacks venueKeySeed"},
        {"a chat password of blanks", {{"messagingVisitorPassword", " "}}, "lacks messagingVisitorPassword"},
        {"a WeChat app id of blanks", {{"wechatAppId", "   "}}, "lacks wechatAppId"},
        {"no signing key at all",
         {{"alipayPrivateKey", none}},
         "lacks alipayPrivateKeyFile or alipayPrivateKey"},
        {"a key file that is not there",
         {{"alipayPrivateKeyFile", "/nonexistent/alipay.pem"}},
         "alipayPrivateKeyFile or alipayPrivateKey must be a readable file"},
        {"a key text that is no key", {{"alipayPrivateKey", "bm90IGEga2V5"}}, "alipayPrivateKey must be"},
        {"a key that reads but would fail its check", {{"alipayPrivateKey", damagedKey}}, std::nullopt},
        {"an empty chat service account", {{"messagingServiceAccount", ""}}, "lacks messagingServiceAccount"},
        // It may be left out, so null is not "left out" but a value that is no account.
        {"a chat service account that is null",
         {{"messagingServiceAccount", kit::Value::null()}},
         "messagingServiceAccount must be a text"},
        {"a chat service account that is a number",
         {{"messagingServiceAccount", kit::Value(10086)}},
         "messagingServiceAccount must be a text"},
        {"a chat service account that is a list",
         {{"messagingServiceAccount", kit::Value(kit::Value::Array{"CustomerService"})}},
         "messagingServiceAccount must be a text"},
        {"a payment service with https and a path",
         {{"wechatPayServiceUrl", "HTTPS://pay.example.test:8443/wx"}},
         std::nullopt},
        {"no payment service", {{"wechatPayServiceUrl", none}}, "lacks wechatPayServiceUrl"},
        {"a payment service without a scheme",
         {{"wechatPayServiceUrl", "pay.example.test"}},
         "wechatPayServiceUrl must be an http or https address"},
        {"a payment service of another scheme",
         {{"wechatPayServiceUrl", "file:///etc/passwd"}},
         "wechatPayServiceUrl must be an http or https address"},
        {"a scheme and no host", {{"productSiteUrl", "http://"}}, "productSiteUrl must be an http"},
        {"a site address with a space",
         {{"productSiteUrl", "http://a b.test"}},
         "productSiteUrl must be an http"},
        {"a site that is a number", {{"productSiteUrl", kit::Value(7)}}, "productSiteUrl must be an http"},
        {"no statistics key", {{"statisticsAppKey", ""}}, "lacks statisticsAppKey"},
        {"a statistics key of blanks", {{"statisticsAppKey", " \t "}}, "lacks statisticsAppKey"},
        {"a null statistics key", {{"statisticsAppKey", kit::Value::null()}}, "lacks statisticsAppKey"},
        {"a store host with a scheme",
         {{"appStoreHost", "https://store.example.test"}},
         "appStoreHost must be a host name"},
        {"a store id as a JSON number",
         {{"appStoreId", kit::Value(1000000001)}},
         "appStoreId must be a text"},
        {"no store id", {{"appStoreId", none}}, "lacks appStoreId"},
        {"a store id of blanks", {{"appStoreId", "   "}}, "lacks appStoreId"},
        {"missing and malformed together",
         {{"messagingAppKey", none},
          {"messagingVisitorPassword", ""},
          {"venueKeySeed", kit::Value(42)},
          {"wechatApiKey", none}},
         "lacks messagingAppKey, messagingVisitorPassword, wechatApiKey; venueKeySeed must be a text"},
    };
    const std::string keyFile = writeKeyFile(key_);
    const std::string pkcs1KeyFile = writePkcs1KeyFile();
    const std::string seed = *kit::Config::shared().text("venueKeySeed");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& config = kit::Config::shared();
        ASSERT_TRUE(config.load(kit::Config::defaultPath()));
        for (const auto& [key, value] : c.changes) {
            const std::string* text = value.text();
            config.set(key, text && *text == kKeyFile        ? kit::Value(keyFile)
                            : text && *text == kPkcs1KeyFile ? kit::Value(pkcs1KeyFile)
                                                             : value);
        }
        const auto problem = configurationProblem();
        if (!c.refusal) {
            EXPECT_EQ(problem, std::nullopt);
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(*c.refusal), std::string::npos) << *problem;
        EXPECT_NE(problem->find("default.json"), std::string::npos) << *problem;
        EXPECT_EQ(problem->find(seed), std::string::npos) << *problem;
        EXPECT_EQ(problem->find(key_.substr(0, 40)), std::string::npos) << *problem;
    }
}

// A deployment writes its file from the README's table, and a chosen file replaces the defaults
// whole: a key the start requires that the table leaves out is a refusal the operator cannot
// foresee.
TEST_F(RequiredConfigurationTest, TheReadmeTableNamesEveryKeyTheStartRequires) {
    const fs::path readme = fs::path(kit::Bundle::main().resourceDir()) / ".." / "README.md";
    std::ifstream in(readme);
    ASSERT_TRUE(in) << readme;
    std::string table;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("## ")) inSection = line == "## Configuration";
        if (inSection && line.starts_with("|")) table += line + "\n";
    }
    ASSERT_FALSE(table.empty()) << "no table under \"## Configuration\" in " << readme;
    for (const auto& setting : requiredSettings()) {
        for (const auto& key : setting.keys) {
            EXPECT_NE(table.find("`" + key + "`"), std::string::npos) << key;
        }
    }
}

// What the check accepts, the readers read: the key from its file in either PEM form (signing the
// same), the IV from its numbers, a negative one as its two's-complement bits, and a host the tab
// can load.
TEST_F(RequiredConfigurationTest, TheReadersTakeWhatTheCheckAccepts) {
    auto& config = kit::Config::shared();
    const auto textIv = MyAESCrypt::encryptionIv();
    ASSERT_TRUE(textIv);
    config.set("cipherIvHigh", kit::Value(0x0123456789abcdefLL));
    config.set("cipherIvLow", "18364758544493064720");  // 0xfedcba9876543210 in decimal
    EXPECT_EQ(MyAESCrypt::encryptionIv(), textIv);
    config.set("cipherIvLow", kit::Value(-81985529216486896LL));  // 0xfedcba9876543210 as a Java long
    EXPECT_EQ(MyAESCrypt::encryptionIv(), textIv);
    EXPECT_EQ(configurationProblem(), std::nullopt);

    config.set("alipayPrivateKey", kit::Value());
    config.set("alipayPrivateKeyFile", writeKeyFile(key_));
    EXPECT_EQ(AlipayRequestConfig::privateKey(), key_);
    EXPECT_EQ(configurationProblem(), std::nullopt);
    const std::string order = "partner=\"2088000000000001\"&total_fee=\"10.00\"";
    const auto signature = AlipayRequestConfig::genSignedStringWithPrivateKey(key_, order);
    ASSERT_TRUE(signature);
    config.set("alipayPrivateKeyFile", writePkcs1KeyFile());
    const auto pkcs1 = AlipayRequestConfig::privateKey();
    EXPECT_EQ(pkcs1, key_);
    ASSERT_TRUE(pkcs1);
    EXPECT_EQ(AlipayRequestConfig::genSignedStringWithPrivateKey(*pkcs1, order), signature);

    config.set("messagingServiceAccount", kit::Value());
    EXPECT_EQ(AppDelegate::messagingServiceAccount(), "CustomerService");

    config.set("webAppHost", "apps.example.test:8080");
    EXPECT_EQ(SecondViewController::webAppAddress(), "http://apps.example.test:8080/");
    config.set("webAppHost", kit::Value());
    EXPECT_EQ(SecondViewController::webAppAddress(), std::nullopt);
}

// The IV halves are read in exactly the forms the server reads: "0x" and hexadecimal digits, or
// decimal digits, within 64 bits. C's automatic base read "010" as octal and took blanks and signs
// (" -1" as 2^64 - 1): every identity field would have gone out under an IV the server does not
// share. What is refused is refused at start, by the key's name.
TEST_F(RequiredConfigurationTest, IvHalvesAreDecimalOrHexadecimalTextAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> half;  // nothing: refused
    };
    const Case cases[] = {
        {"0x0123456789abcdef", 0x0123456789abcdefULL},
        {"0xFEDCBA9876543210", 0xfedcba9876543210ULL},
        {"0x00000000000000000001", 1},
        {"18364758544493064720", 0xfedcba9876543210ULL},
        {"010", 10},
        {"0", 0},
        {"18446744073709551615", 0xffffffffffffffffULL},
        {"18446744073709551616", std::nullopt},
        {"0x10000000000000000", std::nullopt},
        {" -1", std::nullopt},
        {"-1", std::nullopt},
        {"+7", std::nullopt},
        {"  7", std::nullopt},
        {"7 ", std::nullopt},
        {"0x", std::nullopt},
        {"0X10", std::nullopt},
        {"0x-1", std::nullopt},
        {"0x 1", std::nullopt},
        {"1e3", std::nullopt},
        {"12abc", std::nullopt},
    };
    auto& config = kit::Config::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        config.set("cipherIvHigh", c.text);
        const auto iv = MyAESCrypt::encryptionIv();
        const auto problem = configurationProblem();
        if (!c.half) {
            EXPECT_EQ(iv, std::nullopt);
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find("cipherIvHigh"), std::string::npos) << *problem;
            continue;
        }
        ASSERT_TRUE(iv);
        std::uint64_t high = 0;
        for (int i = 0; i < 8; ++i) high = high << 8 | (*iv)[i];
        EXPECT_EQ(high, *c.half);
        EXPECT_EQ(problem, std::nullopt);
    }
}

// An IV half at or above 2^63 written as a plain JSON integer is a 64-bit number too: the file
// passes the check and gives the IV its text form gives.
TEST_F(RequiredConfigurationTest, AnIvHalfPastTheSignedRangeAsAJsonIntegerIsRead) {
    auto& config = kit::Config::shared();
    const auto textIv = MyAESCrypt::encryptionIv();
    ASSERT_TRUE(textIv);
    std::ifstream in(kit::Config::defaultPath());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string written = R"("cipherIvLow": "0xfedcba9876543210")";
    ASSERT_NE(text.find(written), std::string::npos);
    text.replace(text.find(written), written.size(), R"("cipherIvLow": 18364758544493064720)");
    const std::string path = dir_ + "/config.json";
    std::ofstream(path) << text;

    ASSERT_TRUE(config.load(path));
    EXPECT_EQ(configurationProblem(), std::nullopt);
    EXPECT_EQ(MyAESCrypt::encryptionIv(), textIv);
}

}  // namespace
