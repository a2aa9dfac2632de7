/*
 * Exercises the sandbox wallet: the price list, order creation through the Alipay and WeChat order
 * calls, the payment-service notifies that credit coins, coin gifts between identities, the
 * wallet's round trip through OperatorModel's JSON state, and the sandbox's WeChat unified-order
 * endpoint. SetUp writes two verified identities straight into the model before any call, because
 * orders and gifts name them. alipayNotify and wechatNotify build notifies signed the way each
 * service signs them, and notifyAnswer posts them and returns the plain-text answer. Balances are
 * read back through the getstock call.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "SandboxFixture.h"
#include "sandbox/operator/OperatorModel.h"

namespace {

// The giver and the receiver; SetUp registers both of them as verified identities.
const std::string kGiver = "11010519491231002X";
const std::string kReceiver = "440301199001011234";

class WalletCallsTest : public sandbox_test::SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        server->withModel([](sandbox::OperatorModel& model) {
            for (const auto& id : {kGiver, kReceiver}) {
                // map operator[] creates the record on first access. Marking it verified lets the
                // receiver pass the gift path's verification check, which the unverified third id
                // in the gift cases fails.
                auto& record = model.identities[id];
                record.idcard = id;
                record.verified = true;
            }
            return 0;
        });
    }

    long long balance(const std::string& idcard) {
        const auto reply = call("Appapi/Wallet/getstock", {{"idcard", idcard}});
        EXPECT_EQ(reply["state"], 1) << reply;
        // value("stock", "-1") falls back to -1 when the reply has no stock, and stoll expects
        // stock to be a decimal string. A failed read therefore shows up as -1, in addition to the
        // state check above.
        return std::stoll(reply.value("stock", "-1"));
    }

    std::string notifyAnswer(const sandbox_test::Fields& fields) {
        const auto result = postBody("Appapi/OvidraPaymentNotify/index", sandbox_test::formBody(fields));
        // An empty answer means no HTTP response arrived, and no expected answer equals that.
        return result ? result->body : "";
    }

    // The notify a payment service posts, signed as that service signs it.
    sandbox_test::Fields alipayNotify(const std::string& orderNo, const std::string& fee,
                                      const std::string& key = {}) {
        // The three fields are joined in a fixed order, and the key is appended straight after
        // them with no separator before the MD5 is taken. Passing another key produces the "bad
        // sign" answer.
        const std::string text =
            "out_trade_no=" + orderNo + "&total_fee=" + fee + "&trade_status=TRADE_SUCCESS";
        return {{"out_trade_no", orderNo},
                {"total_fee", fee},
                {"trade_status", "TRADE_SUCCESS"},
                {"sign_type", "MD5"},
                {"sign", sandbox_test::md5Hex(text + (key.empty() ? config().alipayNotifyKey : key))}};
    }
    // Without a fee the notify carries no total_fee field, as the client sent it before. The
    // configured app and merchant unless others are named; empty values are signed as WeChat Pay
    // signs them, left out.
    sandbox_test::Fields wechatNotify(const std::string& prepayId, const std::string& fee,
                                      const std::string& appid = {},
                                      const std::optional<std::string>& mchId = std::nullopt) {
        // An empty appid falls back to the configured app. mch_id falls back to the configured
        // partner only for nullopt, so an explicit "" sends an empty merchant id.
        sandbox_test::Fields fields = {{"appid", appid.empty() ? config().wechatAppId : appid},
                                       {"mch_id", mchId.value_or(config().wechatPartnerId)},
                                       {"prepay_id", prepayId},
                                       {"result_code", "SUCCESS"}};
        if (!fee.empty()) fields.emplace_back("total_fee", fee);
        std::string text;
        // Fields are signed in the order they were added, and empty values are left out. Then
        // "key=" and the API key are appended, and the MD5 hex is upper-cased. Example: with fee
        // "" and mchId "", only appid, prepay_id and result_code are signed.
        for (const auto& [name, value] : fields) {
            if (!value.empty()) text += name + "=" + value + "&";
        }
        std::string sign = sandbox_test::md5Hex(text + "key=" + config().wechatApiKey);
        std::transform(sign.begin(), sign.end(), sign.begin(), ::toupper);
        fields.emplace_back("sign", sign);
        return fields;
    }
};

TEST_F(WalletCallsTest, PriceListOrdersAndTheServicesNotifyCreditEachOrderOnce) {
    // This call is posted by hand with only verifyString in the form, not through call.
    const auto prices =
        client().Post("/Appapi/Wallet/getPriceList", "verifyString=" + config().verifyKeyString,
                      "application/x-www-form-urlencoded");
    ASSERT_TRUE(prices);
    const auto info = nlohmann::json::parse(prices->body)["info"];
    ASSERT_GE(info.size(), 2u);
    // The first entry pairs price "10.00" with quantity "100", the pair the Alipay order below
    // uses.
    EXPECT_EQ(info[0], (nlohmann::json{{"price", "10.00"}, {"quantity", "100"}}));

    // Price 9.00 does not match the list's price for 100 coins, so the order is refused.
    EXPECT_EQ(call("Appapi/Wallet/getOrderNo",
                   {{"idcard", kGiver}, {"quantity", "100"}, {"price", "9.00"}})["state"],
              0);
    const auto alipay =
        call("Appapi/Wallet/getOrderNo", {{"idcard", kGiver}, {"quantity", "100"}, {"price", "10.00"}});
    ASSERT_EQ(alipay["state"], 1) << alipay;
    const std::string orderNo = alipay["orderNo"];

    // Before the service's notify the app's own notice changes nothing; an unknown order is refused.
    EXPECT_EQ(call("Appapi/Wallet/noticeOrderState",
                   {{"state", "1"}, {"orderNo", "NO123"}, {"content", ""}})["state"],
              0);
    // The app's own notice is accepted for an existing order but credits nothing: the balance
    // stays 0 until the service's notify arrives.
    EXPECT_EQ(call("Appapi/Wallet/noticeOrderState",
                   {{"state", "1"}, {"orderNo", orderNo}, {"content", "a=1"}})["state"],
              1);
    EXPECT_EQ(balance(kGiver), 0);

    EXPECT_EQ(notifyAnswer(alipayNotify(orderNo, "10.00", "not the key")), "fail: bad sign");
    // 1.00 differs from the order's 10.00; only the "fail" prefix is checked here because the
    // order is not yet paid.
    EXPECT_EQ(notifyAnswer(alipayNotify(orderNo, "1.00")).rfind("fail", 0), 0u);
    EXPECT_EQ(notifyAnswer(alipayNotify("OV-unknown", "10.00")), "fail: unknown order");
    EXPECT_EQ(notifyAnswer(alipayNotify(orderNo, "10.00")), "success");
    // The service repeats a notify until it reads "success": a repeat is answered so again and
    // credits nothing; a repeat with another amount is no repeat.
    EXPECT_EQ(notifyAnswer(alipayNotify(orderNo, "10.00")), "success");
    // Once the order is paid, a different amount is answered "amount differs" instead of being
    // treated as a repeat.
    EXPECT_EQ(notifyAnswer(alipayNotify(orderNo, "1.00")), "fail: amount differs");
    // 100 coins from a single credit, even though the success notify came twice.
    EXPECT_EQ(balance(kGiver), 100);

    const auto wechat =
        call("Appapi/Wechat/getWeOrderNo", {{"idcard", kGiver}, {"quantity", "200"}, {"price", "20.00"}});
    ASSERT_EQ(wechat["state"], 1) << wechat;
    EXPECT_FALSE(wechat.value("nonceStr", "").empty());
    // The sandbox answers with a fixed timestamp and a nonce that is not empty.
    EXPECT_EQ(wechat["timestamp"], "1700000000");
    // The prepay id identifies the WeChat order, both in its notify and in noticeOrderState below.
    const std::string prepayId = wechat["prepayId"];
    // The WeChat notify states the amount in fen, the app and the merchant; the key alone does not do.
    struct Case {
        const char* fee;
        std::string appid;
        std::optional<std::string> mchId;
        const char* answer;
    } cases[] = {{"2000", "wx0000000000000001", std::nullopt, "fail: another app"},
                 {"2000", "", "1900000999", "fail: another merchant"},
                 {"2000", "", "", "fail: another merchant"},
                 {"", "", std::nullopt, ""},  // no amount: not a notify this merchant takes
                 {"1", "", std::nullopt, "fail: amount differs"},
                 {"2000", "", std::nullopt, "success"},
                 {"2000", "", std::nullopt, "success"}};  // the repeat
    // The cases run in order against one order: another app, another merchant or an empty one, no
    // amount, 1 fen instead of 2000 fen (20.00), and then the real notify and its repeat. Only the
    // last two may answer "success".
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fee) + " " + c.appid + " " + c.mchId.value_or("(ours)"));
        const std::string answer = notifyAnswer(wechatNotify(prepayId, c.fee, c.appid, c.mchId));
        // An empty expected answer only requires that the reply does not contain "success".
        if (*c.answer) {
            EXPECT_EQ(answer, c.answer);
        } else {
            EXPECT_EQ(answer.find("success"), std::string::npos) << answer;
        }
    }
    // noticeOrderState accepts the prepay id as the order number.
    EXPECT_EQ(call("Appapi/Wallet/noticeOrderState",
                   {{"state", "1"}, {"orderNo", prepayId}, {"content", ""}})["state"],
              1);
    // 100 coins from the Alipay order plus 200 from the WeChat order, each credited once.
    EXPECT_EQ(balance(kGiver), 300);
}

TEST_F(WalletCallsTest, CoinPathPicksItsFieldSetByType) {
    server->withModel([](sandbox::OperatorModel& model) {
        // The giver's 50 coins are put straight into the model, so the cases can try gifts above
        // and within that balance.
        model.wallet.credit(kGiver, 50);
        return 0;
    });
    auto gift = [&](const std::string& to, const std::string& quantity) {
        return call("Appapi/Coin",
                    {{"type", "3"}, {"toIdcard", to}, {"fromIdcard", kGiver}, {"quantity", quantity}});
    };
    struct Case {
        std::string to, quantity;
        int state;
        std::string message;
    };
    // The cases run in order on one wallet: a gift to oneself, an unverified receiver, zero
    // quantity, 51 coins against 50 held, and then 20 coins. Only the last one moves coins,
    // leaving 30 with the giver and 20 with the receiver.
    const Case cases[] = {
        {kGiver, "5", 0, "不能赠币给自己"},    {"110101199003070011", "5", 0, "受赠人尚未实名认证"},
        {kReceiver, "0", 0, "赠送数量不正确"}, {kReceiver, "51", 0, "Ovidra币余额不足"},
        {kReceiver, "20", 1, "赠送成功"},
    };
    for (const auto& c : cases) {
        const auto reply = gift(c.to, c.quantity);
        EXPECT_EQ(reply["state"], c.state) << c.to << " " << c.quantity;
        EXPECT_EQ(reply["message"], c.message);
    }
    EXPECT_EQ(balance(kGiver), 30);
    EXPECT_EQ(balance(kReceiver), 20);

    // The gift's type with another type's fields, or a type no field set has: the form is refused.
    const auto wrongSet = postBody("Appapi/Coin", sandbox_test::formBody(sandbox_test::signFields(
                                                      config(), {{"type", "3"}, {"toIdcard", kReceiver}})));
    ASSERT_TRUE(wrongSet);
    EXPECT_EQ(wrongSet->status, 400);
    const auto otherType = postBody(
        "Appapi/Coin",
        sandbox_test::formBody(sandbox_test::signFields(
            config(), {{"type", "9"}, {"toIdcard", kReceiver}, {"fromIdcard", kGiver}, {"quantity", "1"}})));
    ASSERT_TRUE(otherType);
    EXPECT_EQ(otherType->status, 400);
}

TEST_F(WalletCallsTest, WalletSurvivesTheStateFile) {
    sandbox::OperatorModel model;
    model.wallet.credit(kGiver, 7);
    // The order is filled positionally; the field read back as paid below is set to true here.
    model.wallet.orders["OV1"] = {"OV1", kGiver, "10.00", "100", "wechat", "wx1", true, false};
    model.wallet.gifts.push_back({kGiver, kReceiver, 3, 1700000000});
    // fromJson gives an empty result when the state cannot be read, as the broken case checks.
    const auto back = sandbox::OperatorModel::fromJson(model.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->wallet.balance(kGiver), 7);
    EXPECT_TRUE(back->wallet.orders.at("OV1").paid);
    EXPECT_EQ(back->wallet.gifts.at(0).quantity, 3);
    // priceList is never set in this test, so its default contents must survive the round trip
    // too.
    EXPECT_EQ(back->wallet.priceList.size(), model.wallet.priceList.size());
    nlohmann::json broken = model.toJson();
    // A string in place of the balances makes fromJson fail as a whole.
    broken["wallet"]["balances"] = "lots";
    EXPECT_FALSE(sandbox::OperatorModel::fromJson(broken));
}

// The WeChat Pay service takes an order only for the configured merchant: an order naming none is
// refused, also by a sandbox configured without a merchant id.
TEST_F(WalletCallsTest, TheUnifiedOrderTakesOnlyTheConfiguredMerchant) {
    // Builds a signed unified-order XML body. std::map keeps the fields sorted by name. An empty
    // value is still written into the XML but left out of the signed text, and the signature is
    // the upper-case MD5 over that text plus "key=" and the API key.
    const auto order = [&](const sandbox::OperatorServer& service, const std::string& mchId) {
        std::map<std::string, std::string> fields = {
            {"appid", config().wechatAppId}, {"mch_id", mchId},   {"body", "coins"}, {"nonce_str", "n0"},
            {"out_trade_no", "OV-1"},        {"total_fee", "100"}};
        std::string text, xml = "<xml>";
        for (const auto& [name, value] : fields) {
            if (!value.empty()) text += name + "=" + value + "&";
            xml += "<" + name + ">" + value + "</" + name + ">";
        }
        std::string sign = sandbox_test::md5Hex(text + "key=" + config().wechatApiKey);
        std::transform(sign.begin(), sign.end(), sign.begin(), ::toupper);
        xml += "<sign>" + sign + "</sign></xml>";
        // Each case posts to its own server instance's port, not to the fixture's server.
        httplib::Client c("127.0.0.1", service.port());
        const auto result = c.Post("/pay/unifiedorder", xml, "text/xml");
        return result ? result->body : "";
    };
    const std::string ours = config().wechatPartnerId;
    ASSERT_FALSE(ours.empty());
    struct Case {
        std::string configured, posted;
        bool taken;
    } cases[] = {{ours, ours, true}, {ours, "", false}, {"", "", false}, {"", ours, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("configured \"" + c.configured + "\", posted \"" + c.posted + "\"");
        sandbox::OperatorOptions options;
        options.config = config();
        options.config.wechatPartnerId = c.configured;
        // A fresh OperatorServer per case, so each one carries its own wechatPartnerId; it ends
        // with the loop iteration.
        sandbox::OperatorServer service(options);
        ASSERT_TRUE(service.start());
        const std::string answer = order(service, c.posted);
        EXPECT_EQ(answer.find("<prepay_id>") != std::string::npos, c.taken) << answer;
        if (!c.taken) {
            EXPECT_NE(answer.find("<return_code>FAIL</return_code>"), std::string::npos) << answer;
        }
    }
}

}  // namespace
