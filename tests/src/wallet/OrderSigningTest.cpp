/*
 * Tests how payment orders are written out and signed, and how the signatures are checked. Order
 * text and value checks feed the RSA signer, whose output an external openssl verify and
 * RSADataVerifier must accept. Key-file signing, the Base64 helpers, AlipayRequestConfig and the
 * WeChat Pay handler (MD5 signing, and unified order against the sandbox operator) are checked
 * after that. The tests share the kit::Config and kit::Settings singletons: some tests point
 * Settings at a scratch folder and leave it there, and the unified-order test restores Config when
 * it exits. Temporary folders carry the process id, so concurrent runs do not share files.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/foundation/Base64.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/services/payments/AlipaySdkSimulation.h"
#include "support/OperatorSandbox.h"
#include "support/ScratchFolder.h"
#include "wallet/AlipayRequestConfig.h"
#include "wallet/Order.h"
#include "wallet/RSADataSigner.h"
#include "wallet/RSADataVerifier.h"
#include "wallet/payRequsestHandler.h"

namespace {

// Sets every field, so the full serialization and the orderSpec comparison cover all of them.
Order chargeOrder(const std::string& tradeNo, const std::string& amount) {
    Order order;
    order.partner = "2088000000000001";
    order.seller = "pay@sandbox.ovidra.test";
    order.tradeNO = tradeNo;
    order.productName = "Ovidra币 ";
    order.productDescription = "功能币";
    order.amount = amount;
    order.notifyURL = "http://127.0.0.1:18080/Appapi/OvidraPaymentNotify/index";
    order.service = "mobile.securitypay.pay";
    order.paymentType = "1";
    order.inputCharset = "UTF-8";
    order.itBPay = "30m";
    return order;
}

// Turns each "%XY" into the byte with hex value XY, for example "%2B" into '+', undoing the URL
// escaping of a signature before Base64 decoding; a '%' without two characters after it is copied
// as is.
std::string percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode keeps signature bytes and message text exactly as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

// Fields appear in a fixed order with quoted values; unset ones are left out entirely, so the
// sparse order starts with "&" and its extra parameters follow app_id.
TEST(Order, WritesEverySetFieldInItsPlaceAndNothingForUnsetOnes) {
    EXPECT_EQ(
        chargeOrder("OV1", "10.00").description(),
        "partner=\"2088000000000001\"&seller_id=\"pay@sandbox.ovidra.test\"&out_trade_no=\"OV1\""
        "&subject=\"Ovidra币 \"&body=\"功能币\"&total_fee=\"10.00\""
        "&notify_url=\"http://127.0.0.1:18080/Appapi/OvidraPaymentNotify/index\""
        "&service=\"mobile.securitypay.pay\"&payment_type=\"1\"&_input_charset=\"UTF-8\"&it_b_pay=\"30m\"");
    Order sparse;
    sparse.amount = "8";
    sparse.appID = "x";
    sparse.extraParams().emplace_back("k", "v");
    EXPECT_EQ(sparse.description(), "&total_fee=\"8\"&app_id=\"x\"&k=\"v\"");
}

TEST(Order, ValuesThatWouldRewriteTheStringAreUnsafe) {
    // A quote, '&', CR, LF or NUL could end the quoted value and start a new pair (the first one
    // would add a second total_fee). Each must be refused by the value check, by the whole order,
    // and by orderSpec, which yields nothing.
    for (const std::string& bad : std::vector<std::string>{"10.00\"&total_fee=\"0.01", "a&b", "a\nb", "a\rb",
                                                           std::string("a\0b", 3)}) {
        EXPECT_FALSE(Order::isSafeValue(bad)) << bad;
        Order order = chargeOrder("OV1", bad);
        EXPECT_FALSE(order.isSafe());
        EXPECT_FALSE(AlipayRequestConfig::orderSpec("p", "s", "OV1", "n", "d", bad, "http://h/", "mobile",
                                                    "1", "UTF-8", "30m"));
    }
    const Order order = chargeOrder("OV1", "10.00");
    // Given the same fields, orderSpec must produce exactly the order's own text.
    EXPECT_EQ(AlipayRequestConfig::orderSpec(*order.partner, *order.seller, *order.tradeNO,
                                             *order.productName, *order.productDescription, *order.amount,
                                             *order.notifyURL, *order.service, *order.paymentType,
                                             *order.inputCharset, *order.itBPay),
              order.description());
    // Non-ASCII text and a trailing space are allowed.
    EXPECT_TRUE(Order::isSafeValue("Ovidra币 "));
}

TEST(RSADataSigner, WrapsTheKeyIn79CharacterLines) {
    // 844 characters wrap into ten lines of 79 (790) and one of 54, between the header and footer:
    // 13 lines in all. The footer ends the text with no newline, so it occupies the last 25
    // characters.
    const std::string key(844, 'A');
    const std::string pem = RSADataSigner::formatPrivateKey(key);
    std::vector<std::size_t> lengths;
    std::size_t start = 0;
    for (std::size_t nl; (nl = pem.find('\n', start)) != std::string::npos; start = nl + 1)
        lengths.push_back(nl - start);
    lengths.push_back(pem.size() - start);
    ASSERT_EQ(lengths.size(), 13u);
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(lengths[i], 79u);
    EXPECT_EQ(lengths[11], 54u);
    EXPECT_EQ(pem.rfind("-----END PRIVATE KEY-----"), pem.size() - 25);
    // A CR LF inside the key is dropped before wrapping, giving the same PEM.
    EXPECT_EQ(RSADataSigner::formatPrivateKey(key.substr(0, 400) + "\r\n" + key.substr(400)), pem);
}

// Each signature must verify with the matching public key as the payment service checks it.
TEST(RSADataSigner, SignaturesVerifyWithThePublicKey) {
    const auto key = AlipayRequestConfig::privateKey();
    const auto publicKey = kit::Config::shared().text("alipayPublicKey");
    ASSERT_TRUE(key && publicKey);
    const auto dir =
        std::filesystem::path(testing::TempDir()) / ("order-signing-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    // openssl reads this public key wrapped at 64 columns.
    for (std::size_t i = 0; i < publicKey->size(); i += 64) pem += publicKey->substr(i, 64) + "\n";
    writeFile(dir / "public.pem", pem + "-----END PUBLIC KEY-----\n");

    bool sawEscape = false;
    for (const auto& order : {chargeOrder("OV1700000000000001", "10.00"), chargeOrder("OV2", "0.50"),
                              chargeOrder("OV1700000000000003", "100.00")}) {
        const std::string text = order.description();
        const auto signedString = AlipayRequestConfig::genSignedStringWithPrivateKey(*key, text);
        ASSERT_TRUE(signedString);
        const std::string& escaped = *signedString;
        // The signature comes back URL-escaped, so the Base64 characters '+', '/' and '=' never
        // appear raw.
        EXPECT_EQ(escaped.find_first_of("+/="), std::string::npos);
        sawEscape = sawEscape || escaped.find('%') != std::string::npos;
        // A fresh signer on the same text must give the identical string.
        EXPECT_EQ(NewRSADataSigner(*key)->signString(text), escaped);  // deterministic

        const auto signature = kit::Base64::decode(percentDecode(escaped));
        ASSERT_TRUE(signature);
        writeFile(dir / "message", text);
        writeFile(dir / "signature", std::string(signature->begin(), signature->end()));
        // openssl exits with 0 only when the SHA-1 signature verifies; all its output is
        // discarded.
        const std::string command = "openssl dgst -sha1 -verify '" + (dir / "public.pem").string() +
                                    "' -signature '" + (dir / "signature").string() + "' '" +
                                    (dir / "message").string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << text;
        // One extra space in the message must make the verification fail.
        writeFile(dir / "message", text + " ");
        EXPECT_NE(std::system(command.c_str()), 0);
    }
    // A 128-byte signature is 42 groups of three bytes plus two left over, so its Base64 ends in
    // one "=", which escapes to "%3D".
    EXPECT_TRUE(sawEscape);  // 1024-bit signatures end in "=", at least
    std::filesystem::remove_all(dir);

    // A text that is not a key gives no signature rather than an empty one.
    EXPECT_FALSE(RSADataSigner("not a key").signString("partner=\"1\""));
}

// What the signer signs, the verifier accepts; a changed text, signature or key it refuses. Its
// key file is private.
TEST(RSADataVerifier, AcceptsWhatTheSignerSignedAndNothingElse) {
    const testsupport::ScratchFolder scratch("verifier");
    const auto& dir = scratch.path();
    // The verifier writes its key file into the standard settings folder, here the scratch folder.
    kit::Settings::openStandard(dir.string());
    const auto key = AlipayRequestConfig::privateKey();
    const auto publicKey = kit::Config::shared().text("alipayPublicKey");
    ASSERT_TRUE(key && publicKey);
    const std::string text = chargeOrder("OV1700000000000001", "10.00").description();
    const std::string signature = percentDecode(*NewRSADataSigner(*key)->signString(text));

    // A key split by CR LF must still be accepted.
    RSADataVerifier verifier(publicKey->substr(0, 100) + "\r\n" + publicKey->substr(100));
    EXPECT_EQ(verifier.algorithmName(), "RSA");
    EXPECT_TRUE(verifier.verifyString(text, signature));
    const auto keyFile = dir / RSADataVerifier::kKeyFileName;
    // Only the owner may read and write the key file (0600).
    EXPECT_EQ(std::filesystem::status(keyFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(VerifyStringWithSign(text, signature, keyFile.string()));

    std::string flipped = signature;
    // Changing one Base64 character changes the decoded signature bytes.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    // Cases: appended text, a dropped first character, an altered signature, text that is not
    // Base64, and an empty signature.
    for (const auto& [message, sign] :
         std::vector<std::pair<std::string, std::string>>{{text + " ", signature},
                                                          {text.substr(1), signature},
                                                          {text, flipped},
                                                          {text, "not base64!"},
                                                          {text, ""}}) {
        EXPECT_FALSE(verifier.verifyString(message, sign)) << sign;
    }
    EXPECT_FALSE(RSADataVerifier("bm90IGEga2V5").verifyString(text, signature));
    // A missing key file makes verification return 0.
    EXPECT_EQ(VerifyWithPemKeyFile({1, 2}, {3}, (dir / "missing").string()), 0);

    // 152 characters wrap into two lines of 76; unlike the private-key form, the footer here ends
    // with a newline.
    const std::string pem = RSADataVerifier::formatPublicKey(std::string(152, 'A'));
    EXPECT_EQ(pem, "-----BEGIN PUBLIC KEY-----\n" + std::string(76, 'A') + "\n" + std::string(76, 'A') +
                       "\n-----END PUBLIC KEY-----\n");
    EXPECT_EQ(DecodeBase64Text("YWI="), (kit::Data{'a', 'b'}));
    // The MD5 signer gives an empty signature for any text.
    EXPECT_EQ(MD5DataSigner().signString("anything"), "");
    EXPECT_EQ(MD5DataSigner().algorithmName(), "MD5");
    // The folder stays: the settings store of this process still points at it.
}

// The key-file signer makes the signature the in-memory signer makes, and the verifier takes it.
TEST(SignWithPemKeyFile, SignsWithThePemKeyInTheFile) {
    const auto dir =
        std::filesystem::path(testing::TempDir()) / ("pem-signing-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto key = AlipayRequestConfig::privateKey();
    const auto publicKey = kit::Config::shared().text("alipayPublicKey");
    ASSERT_TRUE(key && publicKey);
    const auto privatePath = dir / "AlixPay-RSAPrivateKey", publicPath = dir / "public.pem";
    writeFile(privatePath, RSADataSigner::formatPrivateKey(*key));
    writeFile(publicPath, RSADataVerifier::formatPublicKey(*publicKey));
    const std::string text = chargeOrder("OV1700000000000001", "10.00").description();
    const kit::Data message(text.begin(), text.end());

    // The buffer is sized by kSignatureBufferBytes; length receives the number of bytes written.
    std::uint8_t buffer[kSignatureBufferBytes];
    unsigned int length = 0;
    ASSERT_EQ(SignWithPemKeyFile(message, buffer, length, privatePath.string()), 1);
    const kit::Data signature(buffer, buffer + length);
    EXPECT_EQ(length, 128u);  // a 1024-bit key
    EXPECT_EQ(VerifyWithPemKeyFile(message, signature, publicPath.string()), 1);
    // The in-memory signer's output equals the file signer's bytes, Base64-encoded and then
    // URL-escaped.
    EXPECT_EQ(NewRSADataSigner(*key)->signString(text),
              RSADataSigner::urlEncodedString(EncodeBase64Text(signature)));

    // One character of the modulus changed: the key still reads, but fails its consistency check.
    std::string damaged = *key;
    damaged[80] = damaged[80] == 'A' ? 'B' : 'A';
    const auto damagedPath = dir / "damaged.pem";
    writeFile(damagedPath, RSADataSigner::formatPrivateKey(damaged));

    // Only a key that cannot be read is logged.
    struct Case {
        // The cases are: no file, a public key, a damaged key, and room for only 64 bytes where a
        // signature needs 128.
        const char* what;
        std::filesystem::path path;
        std::size_t room;
        bool logged;
    } cases[] = {
        {"no file", dir / "missing", sizeof buffer, true},
        {"a public key", publicPath, sizeof buffer, true},
        {"a key failing its check", damagedPath, sizeof buffer, false},
        {"a buffer too small", privatePath, 64, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is captured per case, so each logged expectation sees only its own call.
        kit::Log::startCapture();
        // Starting from 7 shows that a failed call leaves the length unwritten.
        unsigned int out = 7;
        EXPECT_EQ(SignWithPemKeyFile(message, std::span(buffer, c.room), out, c.path.string()), 0);
        EXPECT_EQ(out, 7u);
        EXPECT_EQ(kit::Log::capturedContains("rsa_private read error : private key is NULL"), c.logged);
        kit::Log::stopCapture();
    }
    std::filesystem::remove_all(dir);
}

TEST(EncodeBase64Text, StandardPaddedTextThatDecodesBack) {
    struct Case {
        std::string bytes, text;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff\xbf", "+/+/"}};
    for (const auto& c : cases) {
        const kit::Data data(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(EncodeBase64Text(data), c.text) << c.text;
        EXPECT_EQ(DecodeBase64Text(c.text), data) << c.text;
    }
    kit::Data all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    const std::string text = EncodeBase64Text(all);
    // Even 256 bytes (344 characters) come out on a single line.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(DecodeBase64Text(text), all);
}

// The screen-shaped copy of the charge screen's Alipay operations signs, but nothing reaches the
// payment service and no key file is left behind.
TEST(AlipayRequestConfig, SignsButStartsNoPayment) {
    const testsupport::ScratchFolder scratch("request-config");
    const auto& dir = scratch.path();
    // Settings points at the scratch folder, so any key file the config wrote would show up there.
    kit::Settings::openStandard(dir.string());
    // The Alipay simulation is reset, so receivedOrders reflects only this test.
    kit::AlipaySimulation::reset();
    auto config = std::make_shared<AlipayRequestConfig>();
    // A new config starts with an empty state and FirstBuy false.
    EXPECT_EQ(config->nsstate, "");
    EXPECT_FALSE(config->FirstBuy);
    const Order order = chargeOrder("OV1700000000000001", "10.00");
    config->alipayWithPartner(*order.partner, *order.seller, *order.tradeNO, *order.productName,
                              *order.productDescription, *order.amount, *order.notifyURL, *order.itBPay);
    EXPECT_TRUE(kit::AlipaySimulation::receivedOrders().empty());
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find("AlixPay-RSAPrivateKey"), std::string::npos);
    // Signing with text that is not a key yields nothing.
    EXPECT_FALSE(AlipayRequestConfig::genSignedStringWithPrivateKey("bm90IGEga2V5", order.description()));
}

TEST(payRequsestHandler, SignsAsThePaymentServicePublishedExample) {
    payRequsestHandler handler;
    handler.init("wxd930ea5d5a258f4f", "10000100");
    handler.setKey("192006250b4c09247ec02edce69f6a2d");
    // "sign", "key" and the empty-valued parameter are included, yet the expected digest must
    // still match, so all three are left out of the signed text.
    EXPECT_EQ(handler.createMd5Sign({{"appid", "wxd930ea5d5a258f4f"},
                                     {"mch_id", "10000100"},
                                     {"device_info", "1000"},
                                     {"body", "test"},
                                     {"nonce_str", "ibuaiVcKdpRxkhJA"},
                                     {"sign", "ignored"},
                                     {"key", "ignored"},
                                     {"empty", ""}}),
              "9A0A8659F005D6984697E2CA0A9CF3B7");
}

TEST(payRequsestHandler, PayParametersAreSignedAndNeedAPrepayId) {
    payRequsestHandler handler;
    handler.init("wxsandbox0000001", "1900000109");
    handler.setKey("SandboxWeChatPayApiKey0123456789");
    // Without a prepay id there are no parameters, only a debug line.
    EXPECT_FALSE(handler.sendPay_demo("nonce", std::nullopt, "1700000000"));
    EXPECT_EQ(handler.getDebugifo(), "获取prepayid失败！\n");
    // Reading the debug text empties it.
    EXPECT_EQ(handler.getDebugifo(), "");
    // An empty one is signed like any other: the WeChat client refuses it, not the handler.
    const auto empty = handler.sendPay_demo("nonce", "", "1700000000");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->at("prepayid"), "");
    (void)handler.getDebugifo();

    const auto params = handler.sendPay_demo("server nonce", "wx123", "1700000000");
    ASSERT_TRUE(params);
    // The nonce comes from the timestamp's MD5, not from the nonce argument.
    EXPECT_EQ(params->at("noncestr"), WXUtil::md5("1700000000"));
    EXPECT_EQ(params->at("package"), "Sign=WXPay");
    EXPECT_EQ(params->at("partnerid"), "1900000109");
    EXPECT_EQ(params->at("appid"), "wxsandbox0000001");
    // Sign is the MD5 of the parameters in name order, joined as query text, with "&key=" and the
    // API key appended.
    EXPECT_EQ(params->at("sign"), WXUtil::md5("appid=wxsandbox0000001&noncestr=" + WXUtil::md5("1700000000") +
                                              "&package=Sign=WXPay&partnerid=1900000109&prepayid=wx123"
                                              "&timestamp=1700000000&key=SandboxWeChatPayApiKey0123456789"));
    // The sign goes into the debug text (it travels in the clear anyway); the API key never does.
    EXPECT_EQ(handler.getDebugifo(), "第二步签名成功，sign＝" + params->at("sign") + "\n");
    // Because the nonce depends only on the timestamp, a different nonce argument gives identical
    // parameters.
    EXPECT_EQ(handler.sendPay_demo("other nonce", "wx123", "1700000000"), params);
}

// The unified-order step against the sandbox's WeChat Pay service: the prepay id of an order the
// service took, and nothing (with the reason in last_errcode) for every answer it must not trust.
TEST(payRequsestHandler, UnifiedOrderAgainstTheWeChatPayService) {
    struct ConfigReset {
        // The destructor runs on every exit, including a failed ASSERT, so later tests see Config
        // reloaded from no arguments.
        ~ConfigReset() { kit::Config::shared().loadFromArgs(0, nullptr); }  // startOperator pointed it here
    } configReset;
    auto server = testsupport::startOperator();
    ASSERT_TRUE(server);
    auto& config = kit::Config::shared();
    const std::string appId = *config.text("wechatAppId"), mchId = *config.text("wechatPartnerId");
    const std::string key = *config.text("wechatApiKey");
    auto handler = [&](const std::string& apiKey) {
        payRequsestHandler h;
        h.init(appId, mchId);
        h.setKey(apiKey);
        return h;
    };
    const payRequsestHandler::Params order{
        {"appid", appId},
        {"mch_id", mchId},
        {"nonce_str", "5K8264ILTKCH16CQ2502SI8ZNMTM67VS"},
        {"body", "Ovidra币 <100个> & more"},
        {"out_trade_no", "OV1700000000000001"},
        {"total_fee", "1000"},
        {"spbill_create_ip", "127.0.0.1"},
        {"notify_url", server->baseUrl() + "Appapi/OvidraPaymentNotify/index"},
        {"trade_type", "APP"}};

    auto merchant = handler(key);
    // The unified-order URL is built from the sandbox host.
    EXPECT_EQ(merchant.getPayUrl(), "http://" + server->host() + "/pay/unifiedorder");
    const auto prepayId = merchant.sendPrepay(order);
    ASSERT_TRUE(prepayId) << merchant.getDebugifo();
    EXPECT_EQ(merchant.getLasterrCode(), 0);
    // Reads back what the service stored under the returned prepay id.
    const auto taken =
        server->withModel([&](sandbox::OperatorModel& model) { return model.wallet.prepays[*prepayId]; });
    EXPECT_EQ(taken.totalFee, 1000);
    EXPECT_EQ(taken.body, "Ovidra币 <100个> & more");  // escaped on the way, read back whole
    const auto sent = server->script().requestsFor("pay/unifiedorder").at(0).body;
    // The request body is XML with appid as its first element.
    EXPECT_EQ(sent.rfind("<xml>\n<appid>", 0), 0u) << sent;
    EXPECT_NE(sent.find("<body>Ovidra币 &lt;100个&gt; &amp; more</body>"), std::string::npos);
    const std::string debug = merchant.getDebugifo();
    EXPECT_NE(debug.find("获取预支付交易标示成功！"), std::string::npos) << debug;
    EXPECT_NE(debug.find("<sign>" + merchant.createMd5Sign(order) + "</sign>"), std::string::npos);
    // The API key must never appear in the debug text.
    EXPECT_EQ(debug.find(key), std::string::npos);

    // Answers the service's key did not sign, or no answer worth reading.
    auto signedReply = [&](payRequsestHandler::Params fields, const std::string& signKey) {
        // The reply is signed with the given key, so a mismatch with the handler's key can be
        // produced on demand.
        fields["sign"] = handler(signKey).createMd5Sign(fields);
        std::string xml = "<xml>";
        for (const auto& [name, value] : fields) xml += "<" + name + ">" + value + "</" + name + ">";
        return sandbox::ScriptedReply::json(xml + "</xml>");
    };
    const payRequsestHandler::Params paid{
        {"return_code", "SUCCESS"}, {"result_code", "SUCCESS"}, {"prepay_id", "wx1"}};
    auto dropped = sandbox::ScriptedReply::json("");
    // A dropped reply means the connection carries no answer at all.
    dropped.drop = true;
    struct Case {
        const char* what;
        std::optional<sandbox::ScriptedReply> reply;  // none: the service itself answers
        std::string apiKey;
        // The cases expect errcode 1 for a reply signed with the wrong key, 2 when the answer is
        // unusable or its return_code fails, and 0 when only result_code fails.
        long long errcode;
    } cases[] = {
        {"signed with another key", signedReply(paid, "another key"), key, 1},
        {"the merchant's key is wrong", std::nullopt, "not the merchant's key", 2},
        {"not XML", sandbox::ScriptedReply::json("<html>oops"), key, 2},
        {"no answer", dropped, key, 2},
        {"return_code FAIL", signedReply({{"return_code", "FAIL"}, {"prepay_id", "wx1"}}, key), key, 2},
        {"result_code FAIL", signedReply({{"return_code", "SUCCESS"}, {"result_code", "FAIL"}}, key), key, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With no queued reply, the sandbox's own unified-order handler answers.
        if (c.reply) server->script().queue("pay/unifiedorder", *c.reply);
        auto h = handler(c.apiKey);
        EXPECT_FALSE(h.sendPrepay(order));
        EXPECT_EQ(h.getLasterrCode(), c.errcode);
    }
    // WXUtil::sha1 gives lower-case hex; checked here against the well-known digest of "abc".
    EXPECT_EQ(WXUtil::sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}
