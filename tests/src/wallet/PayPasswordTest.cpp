// The pay password where a payment hangs on it: one entry pays once however the user retypes while
// the server's clock is being asked, the try counter locks only when it reads 0, and the back
// button of the old-password step leads only to a wallet home.
#include <gtest/gtest.h>

#include "WalletFixture.h"
#include "wallet/GiveEachOtherCoin.h"
#include "wallet/MyNewWalletViewController.h"
#include "wallet/WalletPassWordViewController.h"

namespace {

using wallet_test::kFriendId;
using wallet_test::WalletFixture;

constexpr const char* kTimePath = "Appapi/Coin/getTime";
constexpr const char* kGiftPath = "Appapi/Coin";
constexpr const char* k123456 = "e10adc3949ba59abbe56e057f20f883e";
// 2024-03-15 12:00 in Shanghai.
constexpr const char* kTimeReply = R"({"state":1,"message":"获取成功","time":1710475200})";

class PayPasswordTest : public WalletFixture {
protected:
    void SetUp() override {
        WalletFixture::SetUp();
        operatorKnowsIdentity([](sandbox::IdentityRecord& r) { r.payPassword = k123456; });
        setBalance(100);
    }
    // A gift of 5 coins confirmed on the gift form: its pay-password check is on top.
    WalletPassWordViewController* openGiftCheck() {
        launch();
        rootStack()->push(std::make_shared<MyNewWalletViewController>(), false);
        rootStack()->push(std::make_shared<GiveEachOtherCoin>(), true);
        EXPECT_TRUE(settle());
        typeInto("填写赠送好友的身份证号", kFriendId);
        typeInto("填写赠送的Ovidra币数量", "5");
        tap("确认赠送");
        EXPECT_TRUE(settle());
        return topPay();
    }
    WalletPassWordViewController* topPay() const {
        return dynamic_cast<WalletPassWordViewController*>(driver().topScreen());
    }
    void enter(const std::string& digits) {
        for (char d : digits) ASSERT_TRUE(driver().type(std::string(1, d))) << driver().lastError();
    }
    // Holds the next time answer, lets the user act meanwhile, then lets it (and any other) arrive.
    void whileTheClockIsAsked(const std::function<void()>& meanwhile) {
        scriptHeld(kTimePath, sandbox::ScriptedReply::json(kTimeReply));
        meanwhile();
        ASSERT_TRUE(server().script().waitForHeld(1));
        release(kTimePath);
    }
    std::size_t giftScreens() const {
        std::size_t count = 0;
        for (const auto& screen : rootStack()->viewControllers())
            count += screen->className() == "GiveEachOtherCoin";
        return count;
    }
};

}  // namespace

TEST_F(PayPasswordTest, RetypingWhileTheServerClockIsAskedChecksAndPaysOnce) {
    auto* check = openGiftCheck();
    ASSERT_TRUE(check);

    // A slip corrected before the answer came: the digits on show when the call went out decide.
    whileTheClockIsAsked([&] {
        enter("123450");
        ASSERT_TRUE(driver().backspace());
        enter("6");
    });
    EXPECT_EQ(requestCount(kTimePath), 1u);
    EXPECT_EQ(alertMessage(), "您还有4次输入机会,密码不正确,请重新输入");
    EXPECT_EQ(stored(kUserPassWrong), "4");
    EXPECT_EQ(requestCount(kGiftPath), 0u);
    answer("确定");

    auto* again = topPay();
    ASSERT_TRUE(again);
    ASSERT_NE(again, check);
    whileTheClockIsAsked([&] {
        enter("123456");
        ASSERT_TRUE(driver().backspace());
        enter("6");
    });
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertMessage(), "赠送成功");
    EXPECT_EQ(requestCount(kTimePath), 2u);
    EXPECT_EQ(requestCount(kGiftPath), 1u);
    EXPECT_EQ(balance(), 95);
    EXPECT_EQ(giftScreens(), 2u);  // the form, and the one that posted
    answer("确定");

    // Once its check passed the step acts no further, even on show again.
    rootStack()->popTo(again, false);
    driver().runUntilIdle();
    ASSERT_TRUE(again->passcodeTextField()->isFirstResponder());
    ASSERT_TRUE(driver().backspace());
    enter("6");
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestCount(kTimePath), 2u);
    EXPECT_EQ(requestCount(kGiftPath), 1u);
    EXPECT_EQ(balance(), 95);
}

// Only a counter that reads 0 locks; any other is compared (and a wrong entry counts on down).
TEST_F(PayPasswordTest, OnlyACounterOfZeroLocks) {
    store().set(kUserCurrentTime, "2024-03-15");
    store().set(kUserPassWrong, "-1");
    openGiftCheck();
    script(kTimePath, kTimeReply);
    enter("000000");
    ASSERT_TRUE(waitForAlert());
    ASSERT_EQ(alertMessage(), "您还有-2次输入机会,密码不正确,请重新输入");
    EXPECT_EQ(stored(kUserPassWrong), "-2");
    answer("确定");

    script(kTimePath, kTimeReply);
    enter("123456");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertMessage(), "赠送成功");
    EXPECT_EQ(balance(), 95);
}

// The old-password step leads back to the wallet home it was opened from; with none below it the
// back button leaves the user where they are.
TEST_F(PayPasswordTest, BackFromTheOldPasswordGoesOnlyToAWalletHome) {
    store().set(kUserPayword, k123456);
    launch();
    auto step = std::make_shared<WalletPassWordViewController>();
    rootStack()->push(step, true);
    driver().runUntilIdle();
    ASSERT_EQ(step->step(), WalletPassWordViewController::Step::ChangeOld);
    tapBack(*step);
    EXPECT_EQ(driver().topScreen(), step.get());
    EXPECT_EQ(rootStack()->viewControllers().size(), 2u);
}

// While the wrong-password alert stands, what the user types goes nowhere: neither the right
// digits nor a second wrong entry is checked behind the alert that still says 4.
TEST_F(PayPasswordTest, KeysTypedWhileTheWrongPasswordAlertStandsGoNowhere) {
    struct Case {
        const char* what;
        const char* typedBehind;
    } cases[] = {
        {"the right digits", "123456"},
        {"a second wrong entry", "000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store().remove(kUserPassWrong);
        store().remove(kUserCurrentTime);
        auto* check = openGiftCheck();
        ASSERT_TRUE(check);
        script(kTimePath, kTimeReply);
        enter("000000");
        ASSERT_TRUE(waitForAlert());
        ASSERT_EQ(alertMessage(), "您还有4次输入机会,密码不正确,请重新输入");

        EXPECT_FALSE(driver().backspace(6));
        for (const char* d = c.typedBehind; *d; ++d) EXPECT_FALSE(driver().type(std::string(1, *d)));
        ASSERT_TRUE(settle());
        EXPECT_EQ(requestCount(kTimePath), 1u);
        EXPECT_EQ(requestCount(kGiftPath), 0u);
        EXPECT_EQ(balance(), 100);
        EXPECT_EQ(stored(kUserPassWrong), "4");
        EXPECT_EQ(kit::AlertView::pendingAlerts().size(), 1u);
        EXPECT_EQ(topPay(), check);

        // Its "确定" opens a fresh check, which pays once for the right digits.
        answer("确定");
        ASSERT_NE(topPay(), check);
        script(kTimePath, kTimeReply);
        enter("123456");
        ASSERT_TRUE(waitForAlert());
        EXPECT_EQ(alertMessage(), "赠送成功");
        EXPECT_EQ(requestCount(kGiftPath), 1u);
        EXPECT_EQ(balance(), 95);
        answer("确定");
        sim_->terminate();
        setBalance(100);
        server().script().clearRequests();
    }
}

// The new password's confirmation sends one change call however the user retypes while it is out,
// and its answer opens one wallet home.
TEST_F(PayPasswordTest, RetypingWhileTheChangeIsSavedChangesOnce) {
    constexpr const char* kEditPath = "Appapi/Password/editPaymentPwd";
    store().set(kUserPayword, k123456);
    launch();
    rootStack()->push(std::make_shared<MyNewWalletViewController>(), false);
    auto old = std::make_shared<WalletPassWordViewController>();
    rootStack()->push(old, true);
    driver().runUntilIdle();
    script(kTimePath, kTimeReply);
    enter("123456");
    ASSERT_TRUE(waitFor([&] { return topPay() && topPay() != old.get(); }));
    enter("222222");
    ASSERT_EQ(topPay()->step(), WalletPassWordViewController::Step::ChangeConfirm);

    scriptHeld(kEditPath, sandbox::ScriptedReply::json(R"({"state":1,"message":"消费密码修改成功"})"));
    enter("222222");
    ASSERT_TRUE(server().script().waitForHeld(1));
    driver().runUntilIdle();
    ASSERT_TRUE(driver().backspace());
    enter("2");
    release(kEditPath);
    while (driver().visibleAlert()) {
        EXPECT_EQ(alertMessage(), "消费密码修改成功");
        answer("确定");
        settle();
    }
    EXPECT_EQ(requestCount(kEditPath), 1u);
    std::size_t walletHomes = 0;
    for (const auto& screen : rootStack()->viewControllers())
        walletHomes += screen->className() == "MyNewWalletViewController";
    EXPECT_EQ(walletHomes, 2u);  // the one the change began on, and the new one
    EXPECT_EQ(screenClass(), "MyNewWalletViewController");
}
