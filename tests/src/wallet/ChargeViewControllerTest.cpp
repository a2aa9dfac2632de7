// The charge screen against the sandbox operator and the simulated payment services.
#include <gtest/gtest.h>

#include "WalletFixture.h"
#include "kit/crypto/Digest.h"
#include "wallet/ChargeViewController.h"
#include "wallet/MyNewWalletViewController.h"
#include "wallet/payRequsestHandler.h"

namespace {

using wallet_test::kId;
using wallet_test::WalletFixture;

// Operator paths the sandbox server is scripted with and counted by. Alipay orders go to
// kOrderPath and WeChat orders to kWeOrderPath. A paid order is reported on kNoticePath, whichever
// service took the money.
constexpr const char* kOrderPath = "Appapi/Wallet/getOrderNo";
constexpr const char* kWeOrderPath = "Appapi/Wechat/getWeOrderNo";
constexpr const char* kNoticePath = "Appapi/Wallet/noticeOrderState";
constexpr const char* kPricePath = "Appapi/Wallet/getPriceList";
// The payment service's notify to the operator. While its reply is held, the service does not
// answer the app, which lets a test leave the screen before the payment result arrives.
constexpr const char* kPayNotifyPath = "Appapi/OvidraPaymentNotify/index";

// Adds to the wallet fixture the two steps most charge tests share and two checks on the payment
// state.
class ChargeViewControllerTest : public WalletFixture {
protected:
    // The charge screen on top of the wallet home, as the personal centre opens it.
    std::shared_ptr<ChargeViewController> openFromWallet() {
        launch();
        // The wallet home goes under the charge screen without animation, so going back from the
        // charge screen lands on MyNewWalletViewController, which several tests check.
        rootStack()->push(std::make_shared<MyNewWalletViewController>(), false);
        auto charge = std::make_shared<ChargeViewController>();
        rootStack()->push(charge, true);
        // The first package of the default price list shows only once the list has loaded, and tap
        // finds packages by that title.
        EXPECT_TRUE(waitFor([&] { return driver().sees("100个10元"); }));
        return charge;
    }
    // Chooses a package and confirms; waits for the order's answer to be acted on.
    void order(const std::string& package) {
        tap(package);
        tap("确认支付");
        // ASSERT inside a void helper only returns from the helper. The failure still marks the
        // test as failed.
        ASSERT_TRUE(settle());
    }
    bool sheetShown() { return kit::AlipaySimulation::sheet() != nullptr; }
    // The confirm button. Every ending of an order below is checked to leave it enabled.
    bool sureEnabled(const ChargeViewController& charge) { return charge.sureBtn()->isEnabled(); }
};

}  // namespace

TEST_F(ChargeViewControllerTest, PackagesShowTheirPriceAndTheChosenOneSetsTheAmount) {
    // The list mixes forms: "10.00" and "30.00" show as 10元 and 30元, "10.50" keeps its decimals,
    // "8" has none, and the last quantity is a JSON number rather than text.
    script(kPricePath,
           R"({"state":1,"info":[{"price":"10.00","quantity":"100"},{"price":"10.50","quantity":"105"},)"
           R"({"price":"8","quantity":"80"},{"price":"30.00","quantity":300}]})");
    auto charge = open<ChargeViewController>();
    ASSERT_TRUE(waitFor([&] { return driver().sees("100个10元"); }));
    EXPECT_TRUE(driver().sees("105个10.50元"));
    EXPECT_TRUE(driver().sees("80个8元"));
    EXPECT_TRUE(driver().sees("300个30元"));
    EXPECT_FALSE(driver().sees("正在获取价格列表"));
    // With no package chosen yet, the amount row reads 0元.
    EXPECT_TRUE(driver().sees("需要支付现金：0元"));

    // Confirming before choosing sends nothing, whatever the service.
    tap("微信支付");
    // Confirming with no package chosen raises this alert and sends no order, here not even to the
    // WeChat path.
    tap("确认支付");
    EXPECT_EQ(alertMessage(), "请选择购买Ovidra币的数量");
    answer("确定");
    EXPECT_EQ(requestCount(kWeOrderPath), 0u);

    // The amount row shows the price text as the list sent it. "10.50" and "10.00" appear with
    // their decimals, although the package title reads 10元.
    tap("105个10.50元");
    EXPECT_TRUE(driver().sees("需要支付现金：10.50元"));
    tap("100个10元");
    EXPECT_TRUE(driver().sees("需要支付现金：10.00元"));
    // TotalNumber holds the chosen package's quantity as text.
    EXPECT_EQ(charge->TotalNumber(), "100");

    // Back to Alipay: the next order goes to Alipay's order call with the full price text.
    tap("支付宝");
    // Index 0 is Alipay and 1 is WeChat, as the later test sees 1 after tapping 微信支付.
    EXPECT_EQ(charge->currentIndex(), 0);
    tap("确认支付");
    ASSERT_TRUE(waitForRequests(kOrderPath, 1));
    // The order carries exactly these five fields in this order, with the price text exactly as
    // the list gave it.
    const auto sent = server().script().requestsFor(kOrderPath).at(0);
    EXPECT_TRUE(sent.accepted()) << sent.reason;
    EXPECT_EQ(sent.names(),
              (std::vector<std::string>{"verifyString", "idcard", "price", "quantity", "sign"}));
    EXPECT_EQ(sent.value("price"), "10.00");
}

// The chosen package and service stay marked. Choosing a package reloads the amount row only,
// so the package keeps its colour; the services scrolled out of view and back show the one that
// will be paid with (marked as at start, 支付宝 showed chosen while 微信支付 was the choice).
TEST_F(ChargeViewControllerTest, TheChosenPackageAndServiceStayMarked) {
    // Builds 30 packages; for example, i = 2 gives price "2.00" and quantity "20", shown as 20个2元.
    // On a 320x480 screen this pushes the service rows out of view.
    std::string info;
    for (int i = 1; i <= 30; ++i)
        info += (i > 1 ? "," : "") + std::string(R"({"price":")") + std::to_string(i) +
                R"(.00","quantity":")" + std::to_string(i * 10) + R"("})";
    script(kPricePath, R"({"state":1,"info":[)" + info + "]}");
    useDevice("320x480");
    auto charge = open<ChargeViewController>();
    ASSERT_TRUE(waitFor([&] { return driver().sees("20个2元"); }));
    tap("20个2元");
    EXPECT_EQ(charge->TotalNumber(), "20");
    auto* title = driver().findText("20个2元");
    auto* package = title ? dynamic_cast<kit::Button*>(title->superview()) : nullptr;
    ASSERT_TRUE(package);
    // A chosen package is painted this blue. A full table reload would lose the colour.
    EXPECT_EQ(package->backgroundColor(), kit::Color::rgb(72, 139, 251));

    // Section 1 holds the service rows: row 0 is Alipay and row 1 is WeChat.
    auto& table = *charge->ChargetableView();
    auto markOf = [&](int row) {
        auto cell = table.cellForRowAtIndexPath({1, row});
        return cell ? std::optional(cell->accessoryType()) : std::nullopt;
    };
    // The service rows must be in view before tap can find 微信支付.
    table.scrollToRowAtIndexPath({1, 1}, kit::TableViewScrollPosition::Bottom);
    tap("微信支付");
    EXPECT_EQ(markOf(1), kit::TableViewCellAccessoryType::Checkmark);
    // Scrolling to the top takes the service cells out of view. Scrolling back configures them
    // anew, which is where a mark drawn from the wrong index would show.
    table.setContentOffset({0, 0});
    ASSERT_FALSE(markOf(0)) << "the services are out of view";
    table.scrollToRowAtIndexPath({1, 1}, kit::TableViewScrollPosition::Bottom);
    EXPECT_EQ(markOf(0), kit::TableViewCellAccessoryType::None);
    EXPECT_EQ(markOf(1), kit::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(charge->currentIndex(), 1);
}

TEST_F(ChargeViewControllerTest, AnEmptyOrRefusedPriceListKeepsThePlaceholder) {
    // An empty info array leaves the placeholder row, and its cell keeps height 62.
    script(kPricePath, R"({"state":1,"info":[]})");
    open<ChargeViewController>();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(driver().sees("正在获取价格列表"));
    auto* cell = driver().findClass("ChargeTableViewCell");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->frame().height(), 62);

    // A fresh device for the second opening. State 0 puts the server's message in an alert, and
    // the placeholder stays.
    useDevice("375x667");
    script(kPricePath, R"({"state":0,"message":"价格维护中"})");
    open<ChargeViewController>();
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertMessage(), "价格维护中");
    answer("确定");
    EXPECT_TRUE(driver().sees("正在获取价格列表"));
}

TEST_F(ChargeViewControllerTest, PaidAlipayOrderIsCreditedReportedAndReturnsToTheWallet) {
    auto charge = openFromWallet();
    order("100个10元");
    ASSERT_TRUE(waitFor([&] { return sheetShown(); }));
    EXPECT_TRUE(driver().sees("¥10.00"));
    EXPECT_TRUE(driver().sees("pay@sandbox.ovidra.test"));
    EXPECT_TRUE(sureEnabled(*charge));
    // The order number the operator returned, as stored under kUserOrderNo.
    const std::string orderNo = stored(kUserOrderNo);
    ASSERT_EQ(kit::AlipaySimulation::receivedOrders().size(), 1u);
    const std::string& orderString = kit::AlipaySimulation::receivedOrders()[0];
    // rfind(prefix, 0) == 0 checks that the order string starts with these fields. total_fee is
    // the price text "10.00".
    EXPECT_EQ(orderString.rfind(
                  "partner=\"2088000000000001\"&seller_id=\"pay@sandbox.ovidra.test\"&out_trade_no=\"" +
                      orderNo + "\"&subject=\"Ovidra币 \"&body=\"功能币\"&total_fee=\"10.00\"",
                  0),
              0u);

    // Paying on the sheet credits 100 coins and reports state 1, the order number and the whole
    // order string as content.
    tap("确认付款");
    ASSERT_TRUE(waitForRequests(kNoticePath, 1));
    ASSERT_TRUE(settle());
    EXPECT_EQ(balance(), 100);
    const auto notice = server().script().requestsFor(kNoticePath).at(0);
    EXPECT_TRUE(notice.accepted()) << notice.reason;
    EXPECT_EQ(notice.value("state"), "1");
    EXPECT_EQ(notice.value("orderNo"), orderNo);
    EXPECT_EQ(notice.value("content"), orderString);
    EXPECT_EQ(screenClass(), "MyNewWalletViewController");
    // The signature and the order string stay out of the log.
    EXPECT_FALSE(kit::Log::capturedContains("sign=\""));
}

TEST_F(ChargeViewControllerTest, APaidOrderIsReportedAlsoWhenTheUserLeftBeforeAlipayAnswered) {
    auto charge = openFromWallet();
    order("100个10元");
    ASSERT_TRUE(waitFor([&] { return sheetShown(); }));
    const std::string orderNo = stored(kUserOrderNo);
    // Alipay answers the app once the operator has taken its notify; meanwhile the user goes back.
    scriptHeld(kPayNotifyPath, sandbox::ScriptedReply::json("success"));
    tap("确认付款");
    // Waits until the notify is held, so the back tap comes while the app is still waiting for
    // Alipay's answer.
    ASSERT_TRUE(server().script().waitForHeld(1, 60));
    tapBack(*charge);
    driver().runUntilIdle();
    ASSERT_EQ(screenClass(), "MyNewWalletViewController");
    const std::weak_ptr<ChargeViewController> left = charge;
    charge.reset();

    release(kPayNotifyPath);
    ASSERT_TRUE(waitForRequests(kNoticePath, 1));
    ASSERT_TRUE(settle());
    const auto notice = server().script().requestsFor(kNoticePath);
    ASSERT_EQ(notice.size(), 1u);
    EXPECT_TRUE(notice[0].accepted()) << notice[0].reason;
    EXPECT_EQ(notice[0].value("state"), "1");
    EXPECT_EQ(notice[0].value("orderNo"), orderNo);
    EXPECT_EQ(screenClass(), "MyNewWalletViewController");
    EXPECT_TRUE(left.expired());  // kept until the notice went out, not for ever
}

TEST_F(ChargeViewControllerTest, AnOrderReplyWithoutAnOrderNumberSignsAnOrderWithoutOne) {
    // A missing orderNo and a null one are handled alike.
    for (const char* reply : {R"({"state":1})", R"({"state":1,"orderNo":null})"}) {
        SCOPED_TRACE(reply);
        useDevice("375x667");
        storeUser();
        kit::AlipaySimulation::reset();
        // An earlier order number is stored first, so the test can see it removed rather than
        // reused.
        store().set(kUserOrderNo, "OV-EARLIER");
        openFromWallet();
        script(kOrderPath, reply);
        order("100个10元");
        ASSERT_TRUE(waitFor([&] { return sheetShown(); }));
        EXPECT_FALSE(store().has(kUserOrderNo));
        ASSERT_EQ(kit::AlipaySimulation::receivedOrders().size(), 1u);
        const std::string& orderString = kit::AlipaySimulation::receivedOrders()[0];
        EXPECT_EQ(
            orderString.rfind(
                R"(partner="2088000000000001"&seller_id="pay@sandbox.ovidra.test"&subject="Ovidra币 ")", 0),
            0u)
            << orderString;
        // With no order number, the out_trade_no field is left out entirely, not sent empty.
        EXPECT_EQ(orderString.find("out_trade_no"), std::string::npos) << orderString;
        // Cancelling the sheet ends this case's order before the next loop pass.
        tap("取消");
        ASSERT_TRUE(settle());
    }
}

TEST_F(ChargeViewControllerTest, UnpaidAlipayOrdersAreNeitherCreditedNorReported) {
    struct Case {
        const char* name;
        const char* button;  // on the sheet; none: the sheet must not come at all
        bool badKey;
    } cases[] = {
        {"cancelled", "取消", false}, {"failed", "模拟失败", false}, {"badly signed", nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDevice("375x667");
        storeUser();
        kit::AlipaySimulation::reset();
        // Another merchant's key: the service cannot verify our signature.
        if (c.badKey)
            kit::AlipaySimulation::shared().publicKey = "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAK1234567890==";
        auto charge = openFromWallet();
        order("100个10元");
        // With the wrong key the sheet never comes, and the result arrives without any tap.
        if (c.button) {
            ASSERT_TRUE(waitFor([&] { return sheetShown(); }));
            tap(c.button);
        }
        ASSERT_TRUE(waitFor([&] { return kit::Log::capturedContains("支付宝支付结果 resultStatus = "); }));
        // A bad signature and a simulated failure both give 4000; cancelling gives 6001.
        EXPECT_TRUE(kit::Log::capturedContains(c.badKey                             ? "resultStatus = 4000"
                                               : std::string(c.name) == "cancelled" ? "resultStatus = 6001"
                                                                                    : "resultStatus = 4000"));
        // Restarting the capture keeps the next case's wait from matching this case's lines.
        kit::Log::stopCapture();
        kit::Log::startCapture();
        ASSERT_TRUE(settle());
        EXPECT_FALSE(sheetShown());
        EXPECT_TRUE(sureEnabled(*charge));
        // No notice, no coins, and the app stays on the charge screen.
        EXPECT_EQ(requestCount(kNoticePath), 0u);
        EXPECT_EQ(balance(), 0);
        EXPECT_EQ(screenClass(), "ChargeViewController");
    }
}

TEST_F(ChargeViewControllerTest, AFailedOrderGivesTheButtonBackAndSaysWhy) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;
    } cases[] = {
        {"refused", [this] { script(kOrderPath, R"({"state":0,"message":"订单生成失败"})"); },
         "订单生成失败"},
        {"not a dictionary", [this] { script(kOrderPath, "[1]"); }, "网络连接失败，请检查网络"},
        // An order number that would write its own fields into the signed order string.
        {"unsafe order number",
         [this] { script(kOrderPath, R"({"state":1,"orderNo":"OV1\"&total_fee=\"0.01"})"); },
         "获取失败，原因未知"},
        {"no signing key", [] { kit::Config::shared().set("alipayPrivateKey", kit::Value("")); },
         "获取失败，原因未知"},
        {"server gone",
         [this] {
             // The reply is dropped, so the request itself fails instead of returning JSON.
             server().script().queue(kOrderPath, [] {
                 auto r = sandbox::ScriptedReply::json("");
                 r.drop = true;
                 return r;
             }());
         },
         "数据加载失败，请检查网络"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDevice("375x667");
        storeUser();
        // The config is reset for each case because the no-signing-key case clears
        // alipayPrivateKey. The hosts are then pointed at the sandbox server again.
        kit::Config::shared().loadFromArgs(0, nullptr);
        for (const char* host : {"webApiHost", "webAppHost", "accountHistoryHost"})
            kit::Config::shared().set(host, server().host());
        auto charge = openFromWallet();
        c.arrange();
        order("100个10元");
        ASSERT_TRUE(waitForAlert());
        EXPECT_EQ(alertMessage(), c.message);
        answer("确定");
        EXPECT_TRUE(sureEnabled(*charge));
        EXPECT_EQ(hud(), "");
        EXPECT_TRUE(kit::AlipaySimulation::receivedOrders().empty());
        // Only a request that failed writes its error.
        EXPECT_EQ(kit::Log::capturedContains("error="), c.message == "数据加载失败，请检查网络");
        kit::Log::stopCapture();
        kit::Log::startCapture();
    }
}

TEST_F(ChargeViewControllerTest, OfflineSendsNothing) {
    auto charge = openFromWallet();
    tap("100个10元");
    // Reachability is forced off. Any alerts the change raises are dismissed before confirming.
    kit::Reachability::setOverride(kit::Reachability::Status::NotReachable);
    driver().runUntilIdle();
    while (driver().visibleAlert()) answer("好的");
    tap("确认支付");
    // The HUD reports no network, and no order request is made.
    EXPECT_EQ(hud(), "网络无连接，请检查");
    EXPECT_TRUE(sureEnabled(*charge));
    EXPECT_EQ(requestCount(kOrderPath), 0u);
}

TEST_F(ChargeViewControllerTest, WeChatPayGetsTheSignedRequestAndTheDelegateReportsIt) {
    auto charge = openFromWallet();
    tap("微信支付");
    order("200个20元");
    ASSERT_EQ(kit::WeChatSimulation::sentRequests().size(), 1u);
    const auto& request = kit::WeChatSimulation::sentRequests()[0];
    const auto weOrder = server().script().requestsFor(kWeOrderPath).at(0);
    EXPECT_TRUE(weOrder.accepted()) << weOrder.reason;
    // For WeChat, the prepay id is what gets stored as the order number.
    EXPECT_EQ(stored(kUserOrderNo), request.prepayId);
    const std::string timestamp = std::to_string(request.timeStamp);
    // The timestamp is a current time in seconds, so it is above 1700000000.
    EXPECT_GT(request.timeStamp, 1700000000u);
    EXPECT_EQ(request.package, "Sign=WXPay");
    EXPECT_EQ(request.openID, *kit::Config::shared().text("wechatAppId"));
    // nonceStr is the MD5 of the timestamp's decimal text.
    EXPECT_EQ(request.nonceStr, WXUtil::md5(timestamp));
    // The sign is the MD5 of the fields in key order with the API key appended last. The key
    // itself never reaches the log.
    EXPECT_EQ(request.sign, WXUtil::md5("appid=" + request.openID + "&noncestr=" + request.nonceStr +
                                        "&package=Sign=WXPay&partnerid=" + request.partnerId +
                                        "&prepayid=" + request.prepayId + "&timestamp=" + timestamp +
                                        "&key=" + *kit::Config::shared().text("wechatApiKey")));
    EXPECT_TRUE(sureEnabled(*charge));
    // The handler's debug text, sign included, goes to the log; the API key does not.
    EXPECT_TRUE(kit::Log::capturedContains("第二步签名成功，sign＝" + request.sign + "\n\n\n"));
    EXPECT_FALSE(kit::Log::capturedContains(*kit::Config::shared().text("wechatApiKey")));

    // The WeChat client's sheet: paying credits the order through the service's notify, and the
    // application delegate reports it with the stored prepay id.
    ASSERT_TRUE(waitFor([] { return kit::WeChatSimulation::sheet() != nullptr; }));
    EXPECT_TRUE(driver().sees("¥20.00"));
    // The WeChat sheet lies over the app, which stays on the charge screen.
    EXPECT_EQ(screenClass(), "ChargeViewController");  // the app stays in sight under the sheet
    tap("确认付款");
    ASSERT_TRUE(waitForRequests(kNoticePath, 1));
    ASSERT_TRUE(settle());
    EXPECT_EQ(balance(), 200);
    // The notice reports the prepay id as orderNo.
    EXPECT_EQ(server().script().requestsFor(kNoticePath).at(0).value("orderNo"), request.prepayId);
}

TEST_F(ChargeViewControllerTest, WeChatClientRefusesABadSignAndPaysNothing) {
    openFromWallet();
    // The client checks the sign with a different key, so it refuses the request.
    kit::WeChatSimulation::shared().apiKey = "not the merchant's key";
    tap("微信支付");
    order("100个10元");
    // Time is advanced so the client answers; it answers with retcode -1 and shows no sheet.
    driver().advance(kit::WeChatSimulation::shared().answerAfter);
    ASSERT_TRUE(waitFor([] { return kit::Log::capturedContains("支付失败－PayF，retcode = -1"); }));
    EXPECT_EQ(kit::WeChatSimulation::sheet(), nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestCount(kNoticePath), 0u);
    EXPECT_EQ(balance(), 0);
}

// Without a prepay id nothing is signed, nothing reaches the WeChat client and the button comes
// back. An empty one goes to the client like any other, which knows no such order and pays nothing.
TEST_F(ChargeViewControllerTest, WeChatOrderWithoutPrepayIdSendsNothing) {
    auto charge = openFromWallet();
    tap("微信支付");
    // A missing prepayId and a null one are handled alike: nothing is signed or sent.
    for (const char* reply : {R"({"state":1,"timestamp":"1700000000"})",
                              R"({"state":1,"prepayId":null,"timestamp":"1700000000"})"}) {
        SCOPED_TRACE(reply);
        script(kWeOrderPath, reply);
        order("100个10元");
        EXPECT_FALSE(driver().visibleAlert());  // the button only comes back
        EXPECT_TRUE(kit::WeChatSimulation::sentRequests().empty());
        EXPECT_TRUE(kit::Log::capturedContains("获取prepayid失败！"));
        EXPECT_FALSE(kit::Log::capturedContains("第二步签名成功"));
        EXPECT_FALSE(store().has(kUserOrderNo));
        EXPECT_TRUE(sureEnabled(*charge));
    }
    // An empty prepayId is signed and sent like any other. The client knows no such order and pays
    // nothing.
    script(kWeOrderPath, R"({"state":1,"prepayId":"","timestamp":"1700000000"})");
    order("100个10元");
    ASSERT_EQ(kit::WeChatSimulation::sentRequests().size(), 1u);
    EXPECT_EQ(kit::WeChatSimulation::sentRequests()[0].prepayId, "");
    driver().advance(kit::WeChatSimulation::shared().answerAfter);
    ASSERT_TRUE(waitFor([] { return kit::Log::capturedContains("支付失败－PayF，retcode = -1"); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestCount(kNoticePath), 0u);
    EXPECT_EQ(balance(), 0);
    EXPECT_TRUE(sureEnabled(*charge));
}
