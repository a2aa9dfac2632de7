// Every wallet screen drawn at both phone sizes (kept with OVIDRA_KEEP_SHOTS=DIR to look at).
#include <gtest/gtest.h>

#include "WalletFixture.h"
#include "base/WebViewController.h"
#include "wallet/ChargeViewController.h"
#include "wallet/GiveEachOtherCoin.h"
#include "wallet/MyNewWalletViewController.h"

namespace {

class WalletScreensDrawTest : public wallet_test::WalletFixture {};

}  // namespace

// Each shot sets up one screen state, and the loop below draws it at each device size under the
// name wallet_<shot>_<device>, for example "wallet_charge_375x667".
TEST_F(WalletScreensDrawTest, EveryScreenDraws) {
    struct Shot {
        const char* name;
        std::function<void()> show;
    } shots[] = {
        {"charge",
         [this] {
             open<ChargeViewController>();
             // The tap only finds its button once the product list is on screen, so the lambda
             // waits for that list first.
             ASSERT_TRUE(waitFor([this] { return driver().sees("100个10元"); }));
             tap("200个20元");
         }},
        {"alipay_sheet",
         [this] {
             open<ChargeViewController>();
             ASSERT_TRUE(waitFor([this] { return driver().sees("100个10元"); }));
             tap("100个10元");
             tap("确认支付");
             // The shot is taken only after the simulated payment sheet exists.
             ASSERT_TRUE(waitFor([] { return kit::AlipaySimulation::sheet() != nullptr; }));
             driver().advance(1);
         }},
        {"wechat_sheet",
         [this] {
             open<ChargeViewController>();
             ASSERT_TRUE(waitFor([this] { return driver().sees("100个10元"); }));
             tap("微信支付");
             tap("200个20元");
             tap("确认支付");
             ASSERT_TRUE(waitFor([] { return kit::WeChatSimulation::sheet() != nullptr; }));
             driver().advance(1);
         }},
        {"wallet",
         [this] {
             // The balance is set on the operator before the wallet opens, so the stock request
             // answers 1200 and the wait below can see it.
             setBalance(1200);
             open<MyNewWalletViewController>();
             ASSERT_TRUE(waitFor([this] { return driver().sees("Ovidra币：1200"); }));
             driver().advance(1);
             settle();
         }},
        {"records",
         [this] {
             // A charge paid now and one paid before times were kept, as the purchase page lists them.
             server().withModel([](sandbox::OperatorModel& model) {
                 for (auto [number, paidAt] : {std::pair{"OV1700000000000123", 1700000000LL},
                                               std::pair{"OV1600000000000045", 0LL}}) {
                     sandbox::CoinOrder order;
                     order.orderNo = number;
                     order.idcard = wallet_test::kId;
                     order.price = "100.00";
                     order.quantity = "1000";
                     order.paid = true;
                     order.paidAt = paidAt;
                     model.wallet.orders[number] = order;
                 }
                 return 0;
             });
             open<MyNewWalletViewController>();
             ASSERT_TRUE(settle());
             tap("购买记录");
             auto* page = dynamic_cast<WebViewController*>(driver().topScreen());
             ASSERT_NE(page, nullptr);
             // Without this wait, the record page might be drawn before its content has loaded.
             ASSERT_TRUE(waitFor([&] { return !page->webView()->isLoading(); }));
             settle();
         }},
        {"gift",
         [this] {
             open<GiveEachOtherCoin>();
             typeInto("填写赠送好友的身份证号", wallet_test::kFriendId);
             typeInto("填写赠送的Ovidra币数量", "20");
         }},
    };
    // Two devices and six shots make twelve images.
    for (const char* device : {"375x667", "320x480"}) {
        for (const auto& shot : shots) {
            SCOPED_TRACE(std::string(device) + " " + shot.name);
            useDevice(device);
            // Every shot starts from the same stored user and from empty payment simulations, so
            // no sheet or state from the shot before carries into this one.
            storeUser();
            kit::AlipaySimulation::reset();
            kit::WeChatSimulation::reset();
            shot.show();
            expectShotDraws(std::string("wallet_") + shot.name + "_" + device);
        }
    }
}
