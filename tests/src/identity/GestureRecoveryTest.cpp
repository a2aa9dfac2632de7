// The three recovery screens of a forgotten gesture pattern, reached from the lock as a user
// reaches them, against the stored identity.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "IdentityFixture.h"
#include "identity/CodeViewController.h"
#include "identity/GesturePasswordHash.h"
#include "identity/IDCardViewController_01.h"
#include "identity/IPCodeGestureViewController.h"
#include "ui/QQField.h"
#include "wallet/WalletPassWordViewController.h"

namespace {

using identity_test::IdentityFixture;
using identity_test::kId;
using identity_test::kIdLower;
using identity_test::kName;
using identity_test::kTel;

// A 15-digit number of the same person (area 110105, born 1949-12-31, sequence 002).
const std::string kId15 = "110105491231002";

// Helpers shared by the recovery tests; every route starts from a lock holding the hash of 1478.
class GestureRecoveryTest : public IdentityFixture {
protected:
    // idNumber lets a test store another form of the number, such as the 15-digit one.
    void storeIdentity(bool phone, bool id, bool name, const std::string& idNumber = kId) {
        if (phone) store().set(kUserTelPhone, kTel);
        if (id) store().set(kUserIdCard, idNumber);
        if (name) store().set(kUserName, kName);
    }
    void launchLocked() {
        store().set(kUserGesturePassword, *GesturePasswordHash::make("1478"));
        launch();
        ASSERT_EQ(driver().topScreenClass(), "GesturePasswordController");
    }
    void forgetPattern() {
        tap("忘记手势密码?");
        // Forgetting asks for confirmation first; answering it opens the recovery screen the
        // stored identity selects.
        answer("确定");
    }
    void threeWrongTries() {
        // 4567 never matches 1478, so the third drawing brings the alert that this confirms.
        for (int i = 0; i < 3; ++i) drawPattern("4567");
        answer("确定");
    }
    // Types into the screen's one field (empty: leaves it empty) and presses "下一步".
    void submit(const std::string& placeholder, const std::string& typed) {
        // An empty `typed` skips the typing, so the field keeps whatever it already shows.
        if (!typed.empty()) typeInto(placeholder, typed);
        tap("下一步");
    }
    void goOffline() {
        kit::Reachability::setOverride(kit::Reachability::Status::NotReachable);
        driver().runUntilIdle();
        while (driver().visibleAlert()) answer("好的");  // the app's own notice of the lost network
    }
    void expectNewPatternAsked() {
        // A passed check removes the stored pattern and leaves the lock asking for a new one.
        EXPECT_FALSE(store().has(kUserGesturePassword));
        ASSERT_EQ(driver().topScreenClass(), "GesturePasswordController");
        EXPECT_EQ(lockStatus(), "请输入新的手势密码");
    }
};

}  // namespace

TEST_F(GestureRecoveryTest, TheIdNumberTypedAgainGivesUpThePatternAndANewOneIsSet) {
    storeIdentity(true, true, true);
    launchLocked();
    threeWrongTries();
    ASSERT_EQ(driver().topScreenClass(), "IPCodeGestureViewController");
    auto* check = dynamic_cast<IPCodeGestureViewController*>(driver().topScreen());
    EXPECT_EQ(check->titleLabel()->text(), "验证身份证");

    submit("请输入身份证号", kId);
    // A matching number passes with no alert, and the shared user record keeps it.
    EXPECT_FALSE(driver().visibleAlert()) << alertMessage();
    EXPECT_EQ(UserModel::sharedInstance().idCard(), kId);
    expectNewPatternAsked();

    drawPattern("2587");
    drawPattern("2587");
    EXPECT_EQ(lockStatus(), "已保存手势密码");
    EXPECT_TRUE(GesturePasswordHash::matches("2587", *store().text(kUserGesturePassword)));
    driver().advance(1.0);
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
    // The recovery touched nothing else of the identity.
    EXPECT_EQ(stored(kUserIdCard), kId);
    EXPECT_EQ(stored(kUserTelPhone), kTel);
}

TEST_F(GestureRecoveryTest, ThePhoneNumberTypedAgainGivesUpThePattern) {
    storeIdentity(true, false, false);
    launchLocked();
    forgetPattern();
    ASSERT_EQ(driver().topScreenClass(), "CodeViewController");
    auto* check = dynamic_cast<CodeViewController*>(driver().topScreen());
    EXPECT_EQ(check->titleLabel()->text(), "手机号");
    // A null block means the phone screen has no way back to the lock.
    EXPECT_FALSE(check->block());  // no way back

    typeInto("请输入手机号", "13800138001");
    // Typing succeeds but the field stops at 11 digits.
    ASSERT_TRUE(driver().type("9"));  // a 12th digit does not go in
    EXPECT_EQ(check->textField()->text(), "13800138001");
    tap("下一步");
    EXPECT_EQ(alertMessage(), "手机号码验证失败，请重新输入");
    // The refused number stays in the shared record.
    EXPECT_EQ(UserModel::sharedInstance().phoneNum(), "13800138001");
    answer("确定");
    EXPECT_TRUE(store().has(kUserGesturePassword));

    retype("13800138001", kTel);
    goOffline();
    tap("下一步");
    // With no network the check is refused even though the comparison is made on the device.
    EXPECT_EQ(alertMessage(), "网络无连接，请检查");  // although nothing would be sent
    answer("确定");
    EXPECT_TRUE(store().has(kUserGesturePassword));

    kit::Reachability::setOverride(kit::Reachability::Status::ViaWWAN);
    // Back online over WWAN, the loop runs so the app sees the change before the next tap.
    driver().runUntilIdle();
    ASSERT_FALSE(driver().visibleAlert()) << alertMessage();
    tap("下一步");
    expectNewPatternAsked();
}

TEST_F(GestureRecoveryTest, PhoneRefusals) {
    struct Case {
        const char* typed;
        const char* alert;
    } cases[] = {
        {"", "请请填写手机号码进行验证"},
        {"1380013800", "手机号码格式不正确"},
    };
    storeIdentity(true, false, false);
    launchLocked();
    forgetPattern();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* check = dynamic_cast<CodeViewController*>(driver().topScreen());
        ASSERT_NE(check, nullptr);
        // setText bypasses typing, so the field holds exactly the case's text, empty included.
        check->textField()->setText(c.typed);
        tap("下一步");
        EXPECT_EQ(alertMessage(), c.alert);
        answer("确定");
        EXPECT_TRUE(store().has(kUserGesturePassword));
    }
    // Without a stored phone the right length passes every check and nothing happens.
    store().remove(kUserTelPhone);
    // With no stored phone the eleven-digit number passes every format check, yet no alert
    // appears, the screen stays and the pattern is kept.
    dynamic_cast<CodeViewController*>(driver().topScreen())->textField()->setText(kTel);
    tap("下一步");
    EXPECT_FALSE(driver().visibleAlert()) << alertMessage();
    EXPECT_EQ(driver().topScreenClass(), "CodeViewController");
    EXPECT_TRUE(store().has(kUserGesturePassword));
}

TEST_F(GestureRecoveryTest, IdNumberRefusalsOnBothScreens) {
    struct Case {
        const char* name;
        std::string typed;
        const char* afterThirdTry;  // IPCodeGestureViewController
        const char* afterForget;    // IDCardViewController_01
    } cases[] = {
        {"empty", "", "请填写身份证号码进行验证", "身份证号不能为空"},
        {"16 characters", "1101051949123100", "身份证号码应该为15位或18位", "身份证号码应该为15位或18位"},
        {"letter inside", "11010519491231A02X", "提示身份证无效，不是合法的身份证号码", "身份证号码格式不对"},
        {"wrong check character", "110105194912310021", "身份证号错误", "身份证号错误"},
        {"another person", "110105194912310038", "身份验证失败，请重新输入", "身份证号错误，请重新输入"},
        // Valid, but the stored number ends in "X": the texts differ.
        {"lower-case x", kIdLower, "身份验证失败，请重新输入", "身份证号错误，请重新输入"},
    };
    // Each route gets a fresh install and a reset shared user, so neither pass sees the other's
    // typed numbers or removed keys.
    for (bool forgotten : {false, true}) {
        useDevice("375x667");
        resetUser();
        storeIdentity(true, true, true);
        launchLocked();
        if (forgotten) {
            forgetPattern();
        } else {
            threeWrongTries();
        }
        // Both recovery screens share GestureRecoveryScreen, so one pointer serves each pass; the
        // expected texts differ by screen.
        auto* check = dynamic_cast<GestureRecoveryScreen*>(driver().topScreen());
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(driver().topScreenClass(),
                  forgotten ? "IDCardViewController_01" : "IPCodeGestureViewController");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (forgotten ? " after forgetting" : " after three tries"));
            check->textField()->setText(c.typed);
            tap("下一步");
            EXPECT_EQ(alertMessage(), forgotten ? c.afterForget : c.afterThirdTry);
            answer("确定");
            EXPECT_TRUE(store().has(kUserGesturePassword));
            // The shared record takes each refused number as typed, the empty one included.
            EXPECT_EQ(UserModel::sharedInstance().idCard(), c.typed);
        }
        // A 19th character does not go in.
        check->textField()->setText("");
        typeInto("请输入身份证号", kId);
        // The 19th character is typed but the field stops at 18.
        ASSERT_TRUE(driver().type("1"));
        EXPECT_EQ(check->textField()->text(), kId);
    }
}

TEST_F(GestureRecoveryTest, AForgottenPatternIsGivenUpInAStackOfItsOwnAlsoForA15DigitNumber) {
    storeIdentity(false, true, true, kId15);
    launchLocked();
    forgetPattern();
    auto* check = dynamic_cast<IDCardViewController_01*>(driver().topScreen());
    // The forget route presents the check on a navigation stack of its own, not the root stack.
    ASSERT_NE(check, nullptr);
    auto checkStack = check->navigationController();
    ASSERT_NE(checkStack, rootStack());
    submit("请输入身份证号", kId15);
    expectNewPatternAsked();
    // The new lock stands on the check's own stack, over the lock it was presented on.
    EXPECT_EQ(checkStack->viewControllers().size(), 2u);
    EXPECT_EQ(checkStack->topViewController()->className(), "GesturePasswordController");
}

TEST_F(GestureRecoveryTest, WithoutAStoredIdNumberTheThirdTryScreenSaysNothingAndTheOtherRefuses) {
    for (bool forgotten : {false, true}) {
        SCOPED_TRACE(forgotten ? "after forgetting" : "after three tries");
        useDevice("375x667");
        storeIdentity(true, true, true);
        launchLocked();
        if (forgotten) {
            forgetPattern();
        } else {
            threeWrongTries();
        }
        // The stored ID goes away after the check screen is shown, so the screen compares against
        // nothing.
        store().remove(kUserIdCard);
        submit("请输入身份证号", kId);
        if (forgotten) {
            EXPECT_EQ(alertMessage(), "身份证号错误，请重新输入");
            answer("确定");
        } else {
            // The third-try screen then stays silent; either way the pattern is kept and no lock
            // returns.
            EXPECT_FALSE(driver().visibleAlert()) << alertMessage();
        }
        EXPECT_TRUE(store().has(kUserGesturePassword));
        EXPECT_NE(driver().topScreenClass(), "GesturePasswordController");
    }
}

TEST_F(GestureRecoveryTest, ForAPaymentTheIdNumberGivesUpThePayPasswordInstead) {
    store().set(kUserIdCard, kId);
    store().set(kUserPayword, "0123456789abcdef0123456789abcdef");
    store().set(kUserGesturePassword, *GesturePasswordHash::make("1478"));
    auto check = std::make_shared<IPCodeGestureViewController>();
    // In consumption mode the same ID check serves a payment.
    check->isConsumption = true;
    open(check);
    submit("请输入身份证号", kId);
    // The pay password key is removed while the gesture hash stays.
    EXPECT_FALSE(store().has(kUserPayword));
    EXPECT_TRUE(store().has(kUserGesturePassword));
    auto* create = dynamic_cast<WalletPassWordViewController*>(driver().topScreen());
    ASSERT_NE(create, nullptr);
    // The pay-password screen opens with both FirstPass and isVerifyPW false.
    EXPECT_FALSE(create->FirstPass);
    EXPECT_FALSE(create->isVerifyPW);
}

TEST_F(GestureRecoveryTest, ScreensDraw) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        open<CodeViewController>();
        typeInto("请输入手机号", "1380013");
        expectShotDraws(std::string("gesture_recovery_phone_") + device);
        // open launches again, so the device is set afresh before the second screen is shown.
        useDevice(device);
        open<IDCardViewController_01>();
        expectShotDraws(std::string("gesture_recovery_id_") + device);
    }
}
