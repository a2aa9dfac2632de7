// The universal-account password: the check against the server's answer with its five tries and
// lock, the recovery by verifying the identity again, and the change.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "IdentityFixture.h"
#include "identity/AccountPasswordController.h"
#include "identity/GesturePasswordHash.h"
#include "identity/ModifyAcPassWord.h"
#include "kit/foundation/Format.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"

namespace {

using identity_test::IdentityFixture;
using identity_test::kId;
using identity_test::kName;
using identity_test::kTel;

const std::string kCreatePath = "Appapi/UserManage/createUser";
const std::string kEditPath = "Appapi/UserManage/editPassword";
const std::string kAccount = "ov00000007";
// Six characters, the shortest entry the check lets through; the rules test shows five are
// refused.
const std::string kPassword = "abc123";
// A printf-style template whose %d is filled by wrongAlert with the tries left.
const char* const kWrongAlert = "密码错误，还可以输入%d次,连续五次错误只能重新认证找回密码";

class AccountPasswordTest : public IdentityFixture {
protected:
    // A verified user whose universal account the operator and the device both know.
    void SetUp() override {
        IdentityFixture::SetUp();
        // The operator's record gets the same login name and password the device stores, so the
        // server's answer to a typed kPassword matches it.
        operatorKnowsIdentity([](sandbox::IdentityRecord& record) {
            record.loginName = kAccount;
            record.loginPassword = kPassword;
        });
        store().set(kUserTelPhone, kTel);
        store().set(kUserIdCard, kId);
        store().set(kUserName, kName);
        store().set(kUserPhotoData, kit::Data{0xFF, 0xD8, 0xFF});
        store().set(kUserloginName, kAccount);
        // A placeholder, not a password; the change test checks that a salted hash of the new
        // password replaces it.
        store().set(kUserloginPassWord, "(kept by the main tab screen)");
    }

    AccountPasswordController& openCheck() {
        // Each call replaces check_, so later steps reach the newest screen's buttons through it.
        check_ = open<AccountPasswordController>();
        return *check_;
    }
    // Presses "确认" and waits until the answer, or the failure of a request that got none, has
    // been acted on.
    void confirm() {
        // The count from before the press lets the wait below look for this press's own request,
        // not an earlier one.
        const std::size_t before = requestCount(kCreatePath);
        tap("确认");
        // A local refusal shows an alert or a HUD and sends nothing, so waiting for a request here
        // would only time out.
        if (driver().visibleAlert() || kit::ProgressHUD::isVisible()) return;  // refused on the device
        ASSERT_TRUE(waitForRequests(kCreatePath, before + 1));
        ASSERT_TRUE(settle());
    }
    void goOffline() {
        // Forces reachability to report no network; runUntilIdle lets the app act on the change.
        kit::Reachability::setOverride(kit::Reachability::Status::NotReachable);
        driver().runUntilIdle();
        while (driver().visibleAlert()) answer("好的");  // the app's own notice of the lost network
    }
    // For example, wrongAlert(4) gives the template with 4 in place of %d.
    std::string wrongAlert(int left) const { return kit::format(kWrongAlert, left); }

    // Shared ownership keeps the screen alive; the lock test swaps in a new controller through it.
    std::shared_ptr<AccountPasswordController> check_;
};

}  // namespace

TEST_F(AccountPasswordTest, TheRightPasswordLeadsToTheChangeWhichServerAndDeviceKeep) {
    auto& check = openCheck();
    EXPECT_EQ(check.titleLabel()->text(), "验证密码");
    EXPECT_EQ(check.AccountFld()->text(), kAccount);
    // The account field shows the stored login name and can't be edited on this screen.
    EXPECT_FALSE(check.AccountFld()->isEnabled());

    typeInto("请输入原账号密码", kPassword);  // exactly 6 characters
    confirm();
    EXPECT_FALSE(driver().visibleAlert()) << alertMessage();
    ASSERT_EQ(driver().topScreenClass(), "ModifyAcPassWord");
    EXPECT_FALSE(store().has(kUserLoginWrong));  // a right entry leaves the count alone
    const auto asked = server().script().requestsFor(kCreatePath).back();
    // The check sends exactly these three fields in this order, and the typed password is not one
    // of them.
    EXPECT_EQ(asked.names(), (std::vector<std::string>{"verifyString", "idcard", "sign"}));
    EXPECT_EQ(asked.value("idcard"), kId);
    EXPECT_TRUE(asked.accepted());

    // Twelve characters with symbols, inside the allowed length.
    const std::string fresh = "New-pass_1@&";
    typeInto("请输入账号密码", fresh);
    typeInto("请再次输入账号密码", fresh);
    tap("确认");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertMessage(), "密码修改成功");
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
    const auto edited = server().script().requestsFor(kEditPath).back();
    EXPECT_EQ(edited.names(), (std::vector<std::string>{"verifyString", "idcard", "password", "sign"}));
    EXPECT_EQ(edited.value("password"), fresh);
    // The operator's model now holds the new password for this identity, so server and device
    // agree.
    EXPECT_EQ(
        server().withModel([](sandbox::OperatorModel& model) { return model.identities[kId].loginPassword; }),
        fresh);
    // The device keeps only a salted hash of the new password.
    const std::string kept = stored(kUserloginPassWord);
    // The plain new password must not appear anywhere in the stored value.
    EXPECT_EQ(kept.find(fresh), std::string::npos) << kept;
    EXPECT_TRUE(GesturePasswordHash::matches(fresh, kept));
    answer("确定");
}

TEST_F(AccountPasswordTest, FiveWrongEntriesLockTheCheckUntilTheIdentityIsVerifiedAgain) {
    openCheck();
    typeInto("请输入原账号密码", "wrong-one");
    // Each wrong press lowers the stored count by one: the first shows and stores 4, the fifth 0.
    // The button comes back after every answer.
    for (int left = 4; left >= 0; --left) {
        SCOPED_TRACE(left);
        confirm();
        EXPECT_EQ(alertMessage(), wrongAlert(left));
        EXPECT_EQ(stored(kUserLoginWrong), std::to_string(left));
        answer("确定");
        EXPECT_TRUE(check_->enterBtn()->isEnabled());
    }
    EXPECT_EQ(requestCount(kCreatePath), 5u);

    // Locked: the sixth press asks nothing of the server.
    tap("确认");
    // With the count at 0, the press gives the lock alert at once and sends nothing, so the total
    // stays at five.
    EXPECT_EQ(alertMessage(), "您的Ovidra通用账号密码已经锁定，请重新认证找回密码");
    EXPECT_EQ(alertButtons(), (std::vector<std::string>{"取消", "确定"}));
    EXPECT_EQ(requestCount(kCreatePath), 5u);
    EXPECT_TRUE(check_->enterBtn()->isEnabled());
    answer("取消");
    // "取消" only closes the check; the identity stays on the device.
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
    EXPECT_EQ(stored(kUserIdCard), kId);

    // The count survives: a new check screen is still locked, and its "确定" starts the recovery.
    check_ = std::make_shared<AccountPasswordController>();
    rootStack()->push(check_, true);
    typeInto("请输入原账号密码", kPassword);
    tap("确认");
    // Confirming the lock alert starts the recovery, which sends no request and puts the count
    // back to 5.
    answer("确定");
    EXPECT_EQ(driver().topScreenClass(), "NotifyViewController");
    EXPECT_EQ(stored(kUserLoginWrong), "5");
    EXPECT_EQ(requestCount(kCreatePath), 5u);
}

TEST_F(AccountPasswordTest, WithOneTryLeftTheEntryIsStillChecked) {
    // A count of 1 does not block the check; a right answer then leaves the count at "1"
    // untouched.
    store().set(kUserLoginWrong, "1");
    openCheck();
    typeInto("请输入原账号密码", kPassword);
    confirm();
    EXPECT_EQ(driver().topScreenClass(), "ModifyAcPassWord");
    EXPECT_EQ(stored(kUserLoginWrong), "1");
}

TEST_F(AccountPasswordTest, TheRecoveryRunsAtOnceFromForgetAndAfterTheLockAlertIsConfirmed) {
    struct Case {
        const char* name;
        bool locked;  // through the lock alert, else through "忘记密码?"
    } cases[] = {
        {"forgotten", false},
        {"locked", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh fixture so store, server and model state don't leak
        // between cases.
        TearDown();
        SetUp();
        // A gesture password is set so the case can show that recovery keeps it while clearing the
        // identity.
        store().set(kUserGesturePassword, *GesturePasswordHash::make("1478"));
        // A count of 0 makes the next press show the lock alert without asking the server.
        if (c.locked) store().set(kUserLoginWrong, "0");
        UserModel::sharedInstance().setName(kName);
        UserModel::sharedInstance().setIdCard(kId);
        openCheck();
        if (c.locked) {
            typeInto("请输入原账号密码", kPassword);
            tap("确认");
            answer("确定");
        } else {
            // The finger coming down is enough, and nothing asks first.
            auto& forget = *check_->forgetBtn();
            // Converts the button's center from its superview into the coordinates sendTouch
            // takes.
            const kit::Point at = forget.superview()->convertPoint(forget.center(), nullptr);
            sim_->window()->sendTouch(kit::TouchPhase::Began, at);
            driver().runUntilIdle();
            EXPECT_FALSE(driver().visibleAlert()) << alertMessage();
            // The recovery screen is already on top after the touch-down, before the touch ends.
            EXPECT_EQ(driver().topScreenClass(), "NotifyViewController");
            sim_->window()->sendTouch(kit::TouchPhase::Ended, at);
        }
        EXPECT_EQ(requestCount(kCreatePath), 0u);
        EXPECT_EQ(driver().topScreenClass(), "NotifyViewController");
        // The recovery screen is pushed without animation.
        EXPECT_FALSE(rootStack()->lastTransitionAnimated());
        EXPECT_EQ(stored(kUserloginState), "YES");
        // Recovery removes every stored identity key, resets the count to 5, keeps the gesture
        // password and login state, and clears the name and ID card in UserModel.
        for (const char* key :
             {kUserIdCard, kUserName, kUserTelPhone, kUserPhotoData, kUserloginName, kUserloginPassWord}) {
            EXPECT_FALSE(store().has(key)) << key;
        }
        EXPECT_EQ(stored(kUserLoginWrong), "5");
        EXPECT_TRUE(store().has(kUserGesturePassword));
        EXPECT_FALSE(UserModel::sharedInstance().name());
        EXPECT_FALSE(UserModel::sharedInstance().idCard());
    }
}

TEST_F(AccountPasswordTest, TheDeviceRefusesAPasswordOutsideTheRules) {
    auto& check = openCheck();
    // An empty field is refused before any length check.
    tap("确认");
    EXPECT_EQ(alertMessage(), "密码不能为空");
    answer("确定");

    typeInto("请输入原账号密码", "abc12");
    // Neither the blank nor the Chinese character enters the field, so the text stays "abc12".
    ASSERT_TRUE(driver().type(" "));  // a blank does not go in
    ASSERT_TRUE(driver().type("中"));
    EXPECT_EQ(check.OrPassFld()->text(), "abc12");
    tap("确认");
    // Five characters are refused with the length alert, and the button comes back.
    EXPECT_EQ(alertMessage(), "密码大于6位小于18位");
    answer("确定");
    EXPECT_TRUE(check.enterBtn()->isEnabled());

    // 5 + 13 = 18 characters go in; the field takes no 19th.
    ASSERT_TRUE(driver().type("3456789012345"));  // 18 characters
    ASSERT_TRUE(driver().type("9"));              // a 19th does not go in
    EXPECT_EQ(check.OrPassFld()->text(), "abc123456789012345");

    goOffline();
    tap("确认");
    // Offline, the press shows an error HUD instead of sending; the HUD is gone after two seconds
    // and no request was made.
    EXPECT_EQ(kit::ProgressHUD::currentText(), "网络无连接，请检查");
    EXPECT_EQ(kit::ProgressHUD::currentMode(), kit::HUDMode::Error);
    EXPECT_TRUE(check.enterBtn()->isEnabled());
    driver().advance(2);
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
    EXPECT_EQ(requestCount(kCreatePath), 0u);
}

TEST_F(AccountPasswordTest, ServerAnswersOfTheCheck) {
    const std::string longPassword = "abcdefghij12345678";  // 18 characters
    struct Case {
        const char* name;
        // The body "drop" makes the sandbox send no answer at all.
        std::string body;  // "drop": no answer at all
        std::string typed;
        const char* alert;   // empty: none
        const char* screen;  // the top screen afterwards
        // "(none)" where no count should be written, as after a right entry in the first test.
        const char* triesLeft;
    } cases[] = {
        {"right, 18 characters",
         R"({"state":1,"result":2,"userName":"ov00000007","password":")" + longPassword + "\"}", longPassword,
         "", "ModifyAcPassWord", "(none)"},
        {"right, as a number", R"({"state":"1","userName":"ov00000007","password":123456})", "123456", "",
         "ModifyAcPassWord", "(none)"},
        {"wrong", R"({"state":1,"userName":"ov00000007","password":"other1"})", kPassword, "wrong",
         "AccountPasswordController", "4"},
        {"no password in the answer", R"({"state":1,"userName":"ov00000007"})", kPassword, "wrong",
         "AccountPasswordController", "4"},
        {"refused", R"({"state":0,"message":"身份未认证，无法分配通用账号"})", kPassword,
         "身份未认证，无法分配通用账号", "AccountPasswordController", "(none)"},
        {"refused without message", R"({"state":0,"message":""})", kPassword, "获取失败，原因未知",
         "AccountPasswordController", "(none)"},
        {"not a dictionary", "[]", kPassword, "网络连接失败，请检查网络", "AccountPasswordController",
         "(none)"},
        // Nothing is said or logged, but the button comes back.
        {"no answer", "drop", kPassword, "", "AccountPasswordController", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto& check = openCheck();
        auto reply = sandbox::ScriptedReply::json(c.body);
        // Only the "drop" case sets drop, so its body is never delivered.
        reply.drop = c.body == "drop";
        server().script().queue(kCreatePath, reply);
        typeInto("请输入原账号密码", c.typed);
        // The log is captured around the press to check that no case logs "error=".
        kit::Log::startCapture();
        confirm();
        EXPECT_FALSE(kit::Log::capturedContains("error="));
        kit::Log::stopCapture();
        // "wrong" is a marker that stands for the four-tries-left alert.
        const std::string alert = std::string(c.alert) == "wrong" ? wrongAlert(4) : c.alert;
        if (alert.empty()) {
            EXPECT_FALSE(driver().visibleAlert()) << alertMessage();
        } else {
            EXPECT_EQ(alertMessage(), alert);
        }
        EXPECT_EQ(driver().topScreenClass(), c.screen);
        EXPECT_EQ(stored(kUserLoginWrong), c.triesLeft);
        // The button is enabled again after every outcome, including no answer.
        EXPECT_TRUE(check.enterBtn()->isEnabled());
    }
}

TEST_F(AccountPasswordTest, AnotherAccountNameInTheAnswerShowsTheStoredNameAgain) {
    auto& check = openCheck();
    // The stored name changes after the screen opens, and the answer names a third account. The
    // field then shows the stored name, not the one from the answer or the one shown on open.
    store().set(kUserloginName, "ov00000008");
    script(kCreatePath, R"({"state":1,"userName":"ov00000009","password":"other1"})");
    typeInto("请输入原账号密码", kPassword);
    confirm();
    EXPECT_EQ(check.AccountFld()->text(), "ov00000008");
}

TEST_F(AccountPasswordTest, TheChangeRefusesLocallyAndKeepsNothingTheServerRefused) {
    auto change = open<ModifyAcPassWord>();
    EXPECT_EQ(change->titleLabel()->text(), "修改密码");
    // The stored value from before any attempt, to show that failed changes keep it.
    const std::string before = stored(kUserloginPassWord);
    struct Step {
        const char* first;
        const char* again;
        const char* alert;
    } steps[] = {
        {"", "abcdefg", "密码不能为空"},
        {"abcdefg", "abcde", "密码大于6位小于18位"},
        {"abcdefg", "abcdefh", "两次密码不一致，请重新填写"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.alert);
        change->MfPassFld()->setText(s.first);
        change->RePassFld()->setText(s.again);
        tap("确认");
        EXPECT_EQ(alertMessage(), s.alert);
        answer("确定");
    }
    // None of the local refusals reached the server.
    EXPECT_EQ(requestCount(kEditPath), 0u);

    change->MfPassFld()->setText("abcdefg");
    change->RePassFld()->setText("abcdefg");
    // The server refuses; its message is shown, the screen stays, and the stored password is
    // unchanged.
    script(kEditPath, R"({"state":0,"message":"通用账号不存在"})");
    tap("确认");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertMessage(), "通用账号不存在");
    answer("确定");
    EXPECT_EQ(driver().topScreenClass(), "ModifyAcPassWord");
    EXPECT_EQ(stored(kUserloginPassWord), before);

    // A request that gets no answer passes without a word.
    auto dropped = sandbox::ScriptedReply::json("");
    dropped.drop = true;
    server().script().queue(kEditPath, dropped);
    tap("确认");
    // Two requests in all: the refused one and this unanswered one.
    ASSERT_TRUE(waitForRequests(kEditPath, 2));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(driver().visibleAlert()) << alertMessage();
    EXPECT_EQ(driver().topScreenClass(), "ModifyAcPassWord");
    EXPECT_EQ(stored(kUserloginPassWord), before);

    goOffline();
    tap("确认");
    EXPECT_EQ(kit::ProgressHUD::currentText(), "网络无连接，请检查");
    // Offline, the press shows the HUD and sends no third request.
    EXPECT_EQ(requestCount(kEditPath), 2u);
}

TEST_F(AccountPasswordTest, ScreensDraw) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        TearDown();
        SetUp();
        useDevice(device);
        // These values are stored again after SetUp so both screens draw an account name.
        store().set(kUserloginName, kAccount);
        store().set(kUserloginPassWord, "(kept)");
        openCheck();
        typeInto("请输入原账号密码", kPassword);
        expectShotDraws(std::string("account_password_check_") + device);
        // The change screen is pushed over the check screen, which still holds the typed password.
        rootStack()->push(std::make_shared<ModifyAcPassWord>(), true);
        expectShotDraws(std::string("account_password_change_") + device);
    }
}
