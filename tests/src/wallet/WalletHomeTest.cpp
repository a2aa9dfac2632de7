// The wallet home against the sandbox operator: banner, balance and its six buttons.
#include <gtest/gtest.h>

#include "WalletFixture.h"
#include "base/WebViewController.h"
#include "kit/foundation/RunLoop.h"
#include "wallet/MyNewWalletViewController.h"
#include "wallet/WalletPassWordViewController.h"

namespace {

using wallet_test::kId;
using wallet_test::WalletFixture;

constexpr const char* kStockPath = "Appapi/Wallet/getstock";
constexpr const char* kBannerPath = "Appapi/DisplayPic/getWalletPic";
constexpr const char* kBannerPlaceholder = "pic_banner_main_nor_wallet";

class WalletHomeTest : public WalletFixture {
protected:
    std::shared_ptr<MyNewWalletViewController> openWallet() {
        auto wallet = open<MyNewWalletViewController>();
        EXPECT_TRUE(settle());
        return wallet;
    }
};

}  // namespace

TEST_F(WalletHomeTest, ShowsTheStoredBalanceThenTheServers) {
    setBalance(120);
    scriptHeld(kStockPath, sandbox::ScriptedReply::json(R"({"state":1,"stock":"120"})"));
    launch();
    auto wallet = std::make_shared<MyNewWalletViewController>();
    rootStack()->push(wallet, true);
    driver().runUntilIdle();
    ASSERT_TRUE(server().script().waitForHeld(1));
    driver().runUntilIdle();
    EXPECT_TRUE(driver().sees("Ovidra币：0"));  // nothing stored yet
    release(kStockPath);
    EXPECT_TRUE(driver().sees("Ovidra币：120"));
    EXPECT_EQ(stored(kUserMineBalance), "120");
    EXPECT_GE(requestCount("Appapi/DisplayPic/getWalletPic"), 1u);

    // Shown again (back from a screen above): asked again; a number is stored and shown as such.
    scriptHeld(kStockPath, sandbox::ScriptedReply::json(R"({"state":1,"stock":42})"));
    tap("赠币");
    ASSERT_EQ(screenClass(), "GiveEachOtherCoin");
    ASSERT_TRUE(driver().back());
    ASSERT_TRUE(server().script().waitForHeld(1));
    release(kStockPath);
    EXPECT_TRUE(driver().sees("Ovidra币：42"));
    EXPECT_EQ(store().get(kUserMineBalance)->intValue(), 42);

    script(kStockPath, R"({"state":0,"message":"账户异常"})");
    tap("赠币");
    ASSERT_TRUE(driver().back());
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertMessage(), "账户异常");
    answer("确定");
    EXPECT_TRUE(driver().sees("Ovidra币：42"));

    // A refusal without a message shows an empty one; a reply without "state" reads as state 0.
    struct Case {
        const char *reply, *message;
    } cases[] = {{R"({"state":0})", ""}, {R"({"message":"账户冻结"})", "账户冻结"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        script(kStockPath, c.reply);
        tap("赠币");
        ASSERT_TRUE(driver().back());
        ASSERT_TRUE(waitForAlert());
        EXPECT_EQ(alertMessage(), c.message);
        answer("确定");
    }

    tapBack(*wallet);
    driver().runUntilIdle();
    EXPECT_EQ(rootStack()->viewControllers().size(), 1u);
}

// The banner lives as long as its wallet: a new wallet asks the operator again, so a changed
// banner reaches every user, and a failed download shows the placeholder.
TEST_F(WalletHomeTest, EveryNewWalletDownloadsItsBanner) {
    auto first = openWallet();
    ASSERT_TRUE(waitFor([&] {
        return first->bannerView() && first->bannerView()->image() != kit::Image::named(kBannerPlaceholder);
    }));
    EXPECT_EQ(requestCount(kBannerPath), 1u);
    ASSERT_TRUE(first->bannerView()->image());
    EXPECT_GT(first->bannerView()->image()->size().width, 0);

    tapBack(*first);
    server().script().queue(kBannerPath, sandbox::ScriptedReply::json("", 404));
    auto second = std::make_shared<MyNewWalletViewController>();
    rootStack()->push(second, true);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waitForRequests(kBannerPath, 2));
    ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());  // the download's answer is read
    ASSERT_TRUE(settle());
    ASSERT_TRUE(second->bannerView());
    EXPECT_EQ(second->bannerView()->image(), kit::Image::named(kBannerPlaceholder));

    // Shown again without being made anew, the same wallet downloads nothing more.
    tap("赠币");
    ASSERT_TRUE(driver().back());
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestCount(kBannerPath), 2u);
}

TEST_F(WalletHomeTest, ButtonsOpenTheirScreens) {
    auto wallet = openWallet();
    tap("充值");
    EXPECT_EQ(screenClass(), "ChargeViewController");
    ASSERT_TRUE(driver().back());
    ASSERT_TRUE(settle());

    struct Record {
        const char* button;
        const char* path;
    } records[] = {{"购买记录", "Public/getbuylist/idcard/"},
                   {"消费详情", "Public/getconsumelist/idcard/"},
                   {"赠币详情", "Public/getcoinlist/idcard/"}};
    for (const auto& r : records) {
        SCOPED_TRACE(r.button);
        tap(r.button);
        auto* page = dynamic_cast<WebViewController*>(driver().topScreen());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->titleLabel());
        EXPECT_EQ(page->titleLabel()->text(), r.button);
        EXPECT_EQ(page->URLstring(), "http://" + server().host() + "/" + r.path + kId);
        ASSERT_TRUE(driver().back());
        ASSERT_TRUE(settle());
    }

    // Pay security: no password on the server creates one, a password is changed (old one first).
    store().set(kUserPayword, "stale");
    tap("支付安全");
    ASSERT_TRUE(settle());
    auto* create = dynamic_cast<WalletPassWordViewController*>(driver().topScreen());
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->step(), WalletPassWordViewController::Step::CreateFirst);
    EXPECT_FALSE(store().has(kUserPayword));
    ASSERT_TRUE(driver().back());
    ASSERT_TRUE(settle());

    operatorKnowsIdentity(
        [](sandbox::IdentityRecord& r) { r.payPassword = "e10adc3949ba59abbe56e057f20f883e"; });
    tap("支付安全");
    ASSERT_TRUE(settle());
    auto* change = dynamic_cast<WalletPassWordViewController*>(driver().topScreen());
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->step(), WalletPassWordViewController::Step::ChangeOld);
    EXPECT_EQ(stored(kUserPayword), "e10adc3949ba59abbe56e057f20f883e");
}
