// The coin gift against the sandbox operator: the form's checks, the pay password and the post.
#include <gtest/gtest.h>

#include "WalletFixture.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"
#include "wallet/GiveEachOtherCoin.h"
#include "wallet/MyNewWalletViewController.h"
#include "wallet/WalletPassWordViewController.h"

namespace {

using wallet_test::kFriendId;
using wallet_test::kId;
using wallet_test::WalletFixture;

// The endpoint the gift posts to; the tests count requests for it and read back the form fields it
// carried.
constexpr const char* kGiftPath = "Appapi/Coin";
// Installed as the identity's pay password in SetUp; the tests treat typing "123456" as the right
// password and "654321" as a wrong one.
constexpr const char* k123456 = "e10adc3949ba59abbe56e057f20f883e";
// The driver finds the two fields by these placeholder texts, so they must match the screen's own.
constexpr const char* kIdPlaceholder = "填写赠送好友的身份证号";
constexpr const char* kCountPlaceholder = "填写赠送的Ovidra币数量";

class GiveEachOtherCoinTest : public WalletFixture {
protected:
    // Every test starts from a known identity and a balance of 50; the successful gift of 20 then
    // leaves 30.
    void SetUp() override {
        WalletFixture::SetUp();
        operatorKnowsIdentity([](sandbox::IdentityRecord& r) { r.payPassword = k123456; });
        setBalance(50);
    }
    // The gift screen above the wallet home, as the wallet's button opens it.
    std::shared_ptr<GiveEachOtherCoin> openGift() {
        launch();
        // The wallet home goes underneath without animation, so the back navigation in the second
        // test has a screen to return past; only the gift push animates, and settle waits for it.
        rootStack()->push(std::make_shared<MyNewWalletViewController>(), false);
        auto gift = std::make_shared<GiveEachOtherCoin>();
        rootStack()->push(gift, true);
        EXPECT_TRUE(settle());
        return gift;
    }
    void fill(GiveEachOtherCoin& gift, const std::string& id, const std::string& count) {
        // Both fields are emptied directly first because typing appends, and an empty argument
        // then leaves its field blank, which is how the cases reach the empty-field messages.
        gift.FriendIDField()->setText("");
        gift.CionField()->setText("");
        if (!id.empty()) typeInto(kIdPlaceholder, id);
        if (!count.empty()) typeInto(kCountPlaceholder, count);
    }
    void enterPayPassword(const std::string& digits) {
        // Digits go in one at a time, as the pay-password screen takes them; a failed type ends
        // only this helper, with the driver's error.
        for (char d : digits) ASSERT_TRUE(driver().type(std::string(1, d))) << driver().lastError();
    }
};

}  // namespace

// The cases run in the order the form checks: count first (both blank gives the count message),
// then a missing ID, its length, the user's own ID with a lower-case check character, and finally
// a well-formed but invalid number.
TEST_F(GiveEachOtherCoinTest, TheFormRefusesWhatCannotBeGiven) {
    auto gift = openGift();
    struct Case {
        std::string id, count, message;
    } cases[] = {
        {"", "", "数量不能为空"},
        {"", "5", "身份证号码不能为空"},
        {"4403011990", "5", "身份证号码应该为15位或18位"},
        {"11010519491231002x", "5", "不能赠币给自己"},
        {"440301199001011235", "5", "请输入正确的身份证号码"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fill(*gift, c.id, c.count);
        tap("确认赠送");
        EXPECT_EQ(alertMessage(), c.message);
        answer("确定");
    }
    // The self case is repeated outside the loop so the field can be inspected after the refusal.
    fill(*gift, "11010519491231002x", "5");
    tap("确认赠送");
    EXPECT_EQ(alertMessage(), "不能赠币给自己");
    answer("确定");
    EXPECT_EQ(gift->FriendIDField()->text(), kId);  // the check character shown upper-case
    // No password fetch means each refusal happened before the pay-password step began.
    EXPECT_EQ(requestCount("Appapi/Password/getPwd"), 0u);
    EXPECT_FALSE(store().has(kUserFriendID));  // a refused gift keeps nothing
    EXPECT_FALSE(store().has(kUserCoinNum));

    // What cannot be typed: a leading 0, letters in the count, a 19th character.
    fill(*gift, "", "");
    // What cannot be typed: a leading 0, letters in the count, or a 19th character.
    ASSERT_TRUE(driver().tap(kCountPlaceholder));
    EXPECT_TRUE(driver().type("0"));
    EXPECT_TRUE(driver().type("a"));
    EXPECT_EQ(gift->CionField()->text(), "");
    // Nineteen digits are typed, but only the first 18 are kept.
    for (char digit : std::string("1234567890123456789")) driver().type(std::string(1, digit));
    EXPECT_EQ(gift->CionField()->text(), "123456789012345678");
}

TEST_F(GiveEachOtherCoinTest, TheRightPayPasswordPostsTheKeptGift) {
    auto gift = openGift();
    // A previous gift's values are overwritten by the next valid confirm.
    store().set(kUserFriendID, "110101199003070011");
    store().set(kUserCoinNum, "49");
    fill(*gift, "44030119900101123x", "20");
    tap("确认赠送");
    EXPECT_EQ(alertMessage(), "请输入正确的身份证号码");
    answer("确定");
    EXPECT_EQ(stored(kUserCoinNum), "49");
    fill(*gift, kFriendId, "20");
    tap("确认赠送");
    ASSERT_TRUE(settle());
    EXPECT_EQ(stored(kUserFriendID), kFriendId);
    EXPECT_EQ(stored(kUserCoinNum), "20");
    auto* check = dynamic_cast<WalletPassWordViewController*>(driver().topScreen());
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isGivePW);
    // The button stays enabled while the password screen is on top.
    EXPECT_TRUE(gift->GiveBtn()->isEnabled());

    enterPayPassword("123456");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertMessage(), "赠送成功");
    const auto posted = server().script().requestsFor(kGiftPath);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].accepted()) << posted[0].reason;
    // Both the order of the form fields and their names are part of what is checked.
    EXPECT_EQ(posted[0].names(), (std::vector<std::string>{"verifyString", "fromIdcard", "quantity",
                                                           "toIdcard", "type", "sign"}));
    EXPECT_EQ(posted[0].value("toIdcard"), kFriendId);
    EXPECT_EQ(posted[0].value("quantity"), "20");
    // Sender 50 − 20 = 30; the friend starts from zero here and ends with 20.
    EXPECT_EQ(balance(), 30);
    EXPECT_EQ(balance(kFriendId), 20);
    answer("确定");

    // Back from the posting screen puts a new wallet home on top, which asks for the balance.
    auto* poster = dynamic_cast<GiveEachOtherCoin*>(driver().topScreen());
    ASSERT_NE(poster, nullptr);
    // Back is expected to push a new wallet home rather than pop, so the stack grows by one and
    // one more balance request is made.
    const std::size_t depth = rootStack()->viewControllers().size();
    const std::size_t stockAsked = requestCount("Appapi/Wallet/getstock");
    tapBack(*poster);
    ASSERT_TRUE(settle());
    EXPECT_EQ(screenClass(), "MyNewWalletViewController");
    EXPECT_EQ(rootStack()->viewControllers().size(), depth + 1);
    EXPECT_EQ(requestCount("Appapi/Wallet/getstock"), stockAsked + 1);
    EXPECT_TRUE(driver().sees("Ovidra币：30"));
}

TEST_F(GiveEachOtherCoinTest, WrongLockedOrMissingPayPasswordPostsNothing) {
    auto gift = openGift();
    fill(*gift, kFriendId, "5");
    tap("确认赠送");
    ASSERT_TRUE(settle());
    enterPayPassword("654321");
    ASSERT_TRUE(waitForAlert());
    // Five tries minus the failed one leaves 4, which the message must show.
    EXPECT_NE(alertMessage().find("4"), std::string::npos) << alertMessage();  // tries left
    answer("确定");
    driver().runUntilIdle();
    // The retry is still the gift's verification.
    auto* again = dynamic_cast<WalletPassWordViewController*>(driver().topScreen());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVerifyPW);
    EXPECT_TRUE(again->isGivePW);
    EXPECT_EQ(requestCount(kGiftPath), 0u);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;
    } cases[] = {
        {"locked", [this] { store().set(kUserforgetPassWordState, kYES); }, "消费密码已锁定"},
        {"none", [this] { operatorKnowsIdentity(); }, "您尚未设置消费密码"},
        // Not even an empty one: the pay-password screen must not open with nothing to compare.
        {"no password in the reply",
         [this] { script("Appapi/Password/getPwd", R"({"state":1,"message":"获取成功"})"); },
         "您尚未设置消费密码"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDevice("375x667");
        storeUser();
        operatorKnowsIdentity([](sandbox::IdentityRecord& r) { r.payPassword = k123456; });
        auto fresh = openGift();
        c.arrange();
        fill(*fresh, kFriendId, "5");
        tap("确认赠送");
        ASSERT_TRUE(waitForAlert());
        EXPECT_NE(alertMessage().find(c.message), std::string::npos) << alertMessage();
        answer("确定");
        EXPECT_EQ(screenClass(), "GiveEachOtherCoin");
        EXPECT_TRUE(fresh->GiveBtn()->isEnabled());
    }
    // None of the refused paths, across all cases, may reach the gift endpoint.
    EXPECT_EQ(requestCount(kGiftPath), 0u);
}

// The ID number cannot be encrypted: it goes out empty, the operator refuses the signature, and its
// answer gives the button back.
TEST_F(GiveEachOtherCoinTest, AnIdTheCipherCannotTakeIsRefusedAndTheButtonComesBack) {
    auto gift = openGift();
    // A non-numeric value here breaks the cipher setup used for the ID.
    kit::Config::shared().set("cipherIvHigh", "not a number");
    fill(*gift, kFriendId, "5");
    tap("确认赠送");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertMessage(), "签名错误");
    answer("确定");
    EXPECT_TRUE(gift->GiveBtn()->isEnabled());
    // One password fetch means the request did reach the operator, and the refusal came back from
    // it.
    EXPECT_EQ(requestCount("Appapi/Password/getPwd"), 1u);
    EXPECT_EQ(screenClass(), "GiveEachOtherCoin");
}
