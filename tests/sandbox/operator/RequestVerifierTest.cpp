/*
 * Checks the request verifier against hand-computed signatures and cipher texts, and against a
 * table of tampered forms. It also pins the test's own signer to the same vectors, checks the
 * order fields are posted in, and round-trips every registered call through that signer. The last
 * tests cover the crypto helpers (IV layout, strict Base64) and how the config loader reads the IV
 * halves. The fixture loads the default config once per test, and each verify call builds a fresh
 * RequestVerifier over it, so no verifier state carries between cases.
 */
#include "sandbox/operator/RequestVerifier.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <optional>

#include "SignedForm.h"
#include "support/ScratchFolder.h"
#include "sandbox/operator/CallRegistry.h"
#include "sandbox/operator/SandboxCrypto.h"

namespace {

using sandbox::CallSpec;
using sandbox::RequestVerifier;
using sandbox::Verdict;
using sandbox_test::Fields;

// Hand-computed with a separate MD5/AES tool from the sandbox values of resources/config.
constexpr const char* kSmsSign = "855830c3601895f1f84db68768d74611";       // idcard "", tel 13800138000
constexpr const char* kCheckAllSign = "0a70199bdc9293f3c898218cc50e1247";  // see CheckAllParams below
constexpr const char* kTelCipher = "DO4B+0dKe+afONUNGnc1FA==";             // "13800138000"
constexpr const char* kIdCipher = "M5AvBMsA4zEiXxt/i+iQKKn7G5t8lVugKqMtJWVWZnk=";  // "11010519491231002X"
constexpr const char* kNameCipher = "pKaJJ+C0NmY6ZIyPlLz+WQ==";                    // "张三"

// Fields are listed here in no particular order; postedOrder and signFields sort them, so idcard
// is posted before tel.
const CallSpec kSms{"Appapi/SmsSendNew", {"tel", "idcard"}};
const CallSpec kCheckAll{"Appapi/CheckAllParams", {"idcard", "mac", "name", "tel", "telPromptType"}};
const CallSpec kUpload{"Appapi/CheckPersonInfoNew", {"idcard", "name", "photo", "tel"}};

class RequestVerifierTest : public ::testing::Test {
protected:
    // ASSERT_TRUE only returns from SetUp on failure, so config is assigned only when the default
    // config loaded.
    void SetUp() override {
        std::string error;
        auto loaded = sandbox::OperatorConfig::loadDefault(&error);
        ASSERT_TRUE(loaded) << error;
        config = *loaded;
    }
    RequestVerifier::Outcome verify(const CallSpec& spec, const Fields& fields) {
        return RequestVerifier(config).verify(spec, fields);
    }
    // Indices used by the tamper cases are 0 verifyString, 1 idcard, 2 mac, 3 name, 4 tel, 5
    // telPromptType and 6 sign; mac and telPromptType stay plain because only identity fields are
    // encrypted.
    Fields checkAllFields() const {
        return {{"verifyString", config.verifyKeyString},
                {"idcard", kIdCipher},
                {"mac", ""},
                {"name", kNameCipher},
                {"tel", kTelCipher},
                {"telPromptType", "1"},
                {"sign", kCheckAllSign}};
    }
    sandbox::OperatorConfig config;
};

TEST_F(RequestVerifierTest, AcceptsHandComputedVectorsAndDecryptsIdentityFields) {
    auto sms = verify(
        kSms,
        {{"verifyString", config.verifyKeyString}, {"idcard", ""}, {"tel", kTelCipher}, {"sign", kSmsSign}});
    EXPECT_EQ(sms.verdict, Verdict::Valid) << sms.reason;
    EXPECT_EQ(sms.plain["tel"], "13800138000");
    EXPECT_EQ(sms.plain["idcard"], "");  // an empty identity value travels unencrypted

    // The decrypted plain values come back in Outcome::plain keyed by field name, alongside the
    // verdict.
    auto check = verify(kCheckAll, checkAllFields());
    EXPECT_EQ(check.verdict, Verdict::Valid) << check.reason;
    EXPECT_EQ(check.plain["idcard"], "11010519491231002X");
    EXPECT_EQ(check.plain["name"], "张三");
    EXPECT_EQ(check.plain["mac"], "");
}

TEST_F(RequestVerifierTest, TestSignerMatchesTheHandVectors) {
    // The test's own OpenSSL signer is what the server tests use; pin it to the hand vectors.
    EXPECT_EQ(sandbox_test::signFields(config, {{"tel", "13800138000"}, {"idcard", ""}}),
              (Fields{{"verifyString", config.verifyKeyString},
                      {"idcard", ""},
                      {"tel", kTelCipher},
                      {"sign", kSmsSign}}));
    // Same key, IV and plaintext must give identical bytes, since CBC with a fixed IV is
    // deterministic.
    EXPECT_EQ(sandbox_test::encryptField(config, "张三"), kNameCipher);
}

TEST_F(RequestVerifierTest, RefusesTamperedRequests) {
    struct Case {
        const char* what;
        std::function<void(Fields&)> tamper;
        Verdict expected;
    };
    // Order faults are expected to be reported as WrongOrder before the signature is checked,
    // because the swapped and rotated forms still carry a correct sign.
    const Case cases[] = {
        {"two fields swapped", [](Fields& f) { std::swap(f[2], f[3]); }, Verdict::WrongOrder},
        {"sign not last", [](Fields& f) { std::rotate(f.begin(), f.end() - 1, f.end()); },
         Verdict::WrongOrder},
        {"plain value changed", [](Fields& f) { f[5].second = "2"; }, Verdict::WrongSignature},
        {"cipher text of another phone",
         [this](Fields& f) { f[4].second = sandbox_test::encryptField(config, "13800138001"); },
         Verdict::WrongSignature},
        {"signed with another key",
         [this](Fields& f) {
             // Here the whole form is replaced by a freshly signed one that differs only in the
             // signing key.
             sandbox_test::SignOptions other;
             other.signingKey = "ffffffffffffffffffffffffffffffff";
             f = sandbox_test::signFields(config,
                                          {{"idcard", "11010519491231002X"},
                                           {"mac", ""},
                                           {"name", "张三"},
                                           {"tel", "13800138000"},
                                           {"telPromptType", "1"}},
                                          other);
         },
         Verdict::WrongSignature},
        {"encrypted with another cipher key",
         [this](Fields& f) {
             // The other key changes the SHA-256 key that encryptField derives, so the configured
             // key cannot turn this text back into the idcard value.
             f[1].second = sandbox_test::encryptField(config, "11010519491231002X", "another key");
         },
         Verdict::Undecryptable},
        {"cipher text not Base64", [](Fields& f) { f[1].second = "not base64!"; }, Verdict::Undecryptable},
        {"cipher text of a wrong length", [](Fields& f) { f[1].second = "AAAA"; }, Verdict::Undecryptable},
        {"wrong verifyString", [](Fields& f) { f[0].second = "other1234567"; }, Verdict::WrongVerifyString},
        {"field missing", [](Fields& f) { f.erase(f.begin() + 2); }, Verdict::WrongFields},
        {"unknown field",
         [](Fields& f) {
             // An unexpected name is refused even though it is inserted next to verifyString
             // rather than at the end.
             f.insert(f.begin() + 1, {"extra", "1"});
         },
         Verdict::WrongFields},
        {"sign missing", [](Fields& f) { f.pop_back(); }, Verdict::WrongFields},
    };
    // Each case starts from a fresh copy of the valid form, so one tamper never leaks into the
    // next.
    for (const auto& c : cases) {
        Fields fields = checkAllFields();
        c.tamper(fields);
        const auto outcome = verify(kCheckAll, fields);
        EXPECT_EQ(outcome.verdict, c.expected) << c.what << ": " << outcome.reason;
    }
}

TEST_F(RequestVerifierTest, PhotoIsPostedButNotSigned) {
    Fields fields = sandbox_test::signFields(config, {{"tel", "13800138000"},
                                                      {"idcard", "11010519491231002X"},
                                                      {"name", "张三"},
                                                      {"photo", "/9j/4AAQ+=="}});
    // After sorting, the form is verifyString, idcard, name, photo, tel, sign, which puts photo at
    // index 3.
    EXPECT_EQ(fields[3].first, "photo");
    EXPECT_EQ(verify(kUpload, fields).verdict, Verdict::Valid);
    fields[3].second = "another photo";  // not covered by the signature
    EXPECT_EQ(verify(kUpload, fields).verdict, Verdict::Valid);
}

TEST_F(RequestVerifierTest, PostingOrderIsByCharacterCode) {
    EXPECT_EQ(kCheckAll.postedOrder(), (std::vector<std::string>{"verifyString", "idcard", "mac", "name",
                                                                 "tel", "telPromptType", "sign"}));
    // std::string comparison is by byte value, so "GUID" sorts before the lowercase names.
    const CallSpec mail{"Appapi/Security/addSeqEmail", {"idcard", "flag", "email", "GUID"}};
    EXPECT_EQ(mail.postedOrder(),
              (std::vector<std::string>{"verifyString", "GUID", "email", "flag", "idcard", "sign"}));
    // A VerifyStringOnly call posts only verifyString, with neither its fields nor a sign.
    const CallSpec time{"Appapi/Coin/getTime", {}, sandbox::Signing::VerifyStringOnly};
    EXPECT_EQ(time.postedOrder(), std::vector<std::string>{"verifyString"});
}

TEST_F(RequestVerifierTest, EveryRegisteredCallAcceptsItsOwnSignedForm) {
    const auto registry = sandbox::CallRegistry::standard();
    for (const auto& path : registry.paths()) {
        for (const auto& entry : registry.fieldSets(path)) {
            const CallSpec& spec = entry.spec;
            Fields plain;
            for (const auto& name : spec.fields) {
                // A spec with a when pair is chosen by the value of one field, so that field gets
                // the value that selects this spec; name gets a Chinese value and every other
                // field "v-" plus its name.
                const bool picks = spec.when && spec.when->first == name;
                plain.emplace_back(name, picks ? spec.when->second : name == "name" ? "李四" : "v-" + name);
            }
            Fields posted;
            // Service calls are posted plain with no verifyString or sign, which is why Unsigned
            // is accepted alongside Valid below.
            if (spec.signing == sandbox::Signing::Signed) posted = sandbox_test::signFields(config, plain);
            if (spec.signing == sandbox::Signing::VerifyStringOnly)
                posted = {{"verifyString", config.verifyKeyString}};
            if (spec.signing == sandbox::Signing::Service) posted = plain;
            // Comparing addresses checks that select picks this very entry, not just one with
            // equal contents.
            EXPECT_EQ(registry.select(path, posted), &entry) << path;
            const auto outcome = verify(spec, posted);
            EXPECT_TRUE(outcome.verdict == Verdict::Valid || outcome.verdict == Verdict::Unsigned)
                << path << ": " << outcome.reason;
        }
    }
}

TEST(SandboxCrypto, IvIsBigEndianHighHalfFirst) {
    // The 16-byte IV is the high half's eight bytes, most significant first, followed by the low
    // half's.
    const auto iv = sandbox::SandboxCrypto::ivFromHalves(0x0123456789abcdefULL, 0xfedcba9876543210ULL);
    EXPECT_EQ(iv, (sandbox::Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98,
                                  0x76, 0x54, 0x32, 0x10}));
}

TEST(SandboxCrypto, Base64DecodingIsStrict) {
    using sandbox::SandboxCrypto;
    EXPECT_EQ(SandboxCrypto::base64Decode("QUJD"), (sandbox::Bytes{'A', 'B', 'C'}));
    EXPECT_EQ(SandboxCrypto::base64Decode("QUI="), (sandbox::Bytes{'A', 'B'}));
    EXPECT_EQ(SandboxCrypto::base64Decode(""), sandbox::Bytes{});
    // The bad inputs cover a length not divisible by four, padding in the middle, three padding
    // characters, a trailing newline, an inner space, a character outside the alphabet, and data
    // after padding.
    for (const char* bad : {"QUJ", "QU=D", "Q===", "QUJD\n", "QU JD", "QUJ!", "QUI=QUJD"}) {
        EXPECT_FALSE(SandboxCrypto::base64Decode(bad)) << bad;
    }
}

}  // namespace

// The server reads the IV halves as the app does, or the two decrypt apart: exactly "0x" with
// hexadecimal digits, or decimal digits, within 64 bits, or a JSON integer, a negative one (a signed
// 64-bit integer's way of holding a half at or above 2^63) as its two's-complement bits.
TEST(OperatorConfigIv, HalvesAreReadAsTheAppReadsThemAndNothingElse) {
    const std::string defaults = sandbox::OperatorConfig::resolvePath();
    std::ifstream in(defaults);
    ASSERT_TRUE(in) << defaults;
    // Every case keeps the rest of the default config and replaces only cipherIvHigh.
    auto json = nlohmann::json::parse(in);
    testsupport::ScratchFolder folder("operator-iv");
    struct Case {
        nlohmann::json value;
        std::optional<std::uint64_t> read;
    };
    // "010" reads as decimal 10, not octal, and 18446744073709551616 is 2^64, one past the 64-bit
    // range; as a JSON integer, -81985529216486896 is 2^64 minus 0xfedcba9876543210, so its
    // two's-complement bits are that half, the same one the unsigned 18364758544493064720 spells.
    const Case cases[] = {
        {"10", 10},          {"010", 10},         {"0x10", 16},   {"0xffffffffffffffff", ~std::uint64_t{0}},
        {" 7", std::nullopt}, {"+7", std::nullopt}, {"-1", std::nullopt}, {" -1", std::nullopt},
        {"0X10", std::nullopt}, {"0x", std::nullopt}, {"7 ", std::nullopt}, {"18446744073709551616", std::nullopt},
        {std::uint64_t{18364758544493064720ULL}, 0xfedcba9876543210ULL},
        {std::int64_t{-81985529216486896LL}, 0xfedcba9876543210ULL},
        {std::int64_t{-1}, ~std::uint64_t{0}},
        {-0.5, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        json["cipherIvHigh"] = c.value;
        const auto path = folder.path() / "config.json";
        // The temporary stream is flushed and closed at the end of this statement, before load
        // opens the file.
        std::ofstream(path) << json.dump();
        const auto loaded = sandbox::OperatorConfig::load(path.string());
        // When loading refuses a value, no config is returned at all; a default half is never
        // substituted.
        ASSERT_EQ(loaded.has_value(), c.read.has_value());
        if (loaded) {
            EXPECT_EQ(loaded->cipherIvHigh, *c.read);
        }
    }
}
