/*
 * Drives the gesture lock screen inside the fixture's simulated app through four flows: setting a
 * new pattern in two matching entries, unlocking with counted wrong tries, the recovery screen
 * chosen from whichever identity fields are stored, and the account-password button on a lock
 * opened from inside the app. Each test seeds the settings store, then launches or pushes the lock
 * and draws patterns by dot index. It then reads the status label, the HUD, alerts, the top screen
 * and the stored hash. The last test checks GesturePasswordHash alone, against freshly salted and
 * malformed stored strings.
 */
#include "identity/GesturePasswordController.h"

#include <gtest/gtest.h>

#include <string>

#include "IdentityFixture.h"
#include "identity/GesturePasswordHash.h"
#include "identity/IDCardViewController_01.h"
#include "identity/IPCodeGestureViewController.h"

namespace {

using identity_test::IdentityFixture;

// Every helper reads through the fixture's current simulator, so it acts on whichever install sim_
// holds at the moment of the call.
class GesturePasswordControllerTest : public IdentityFixture {
protected:
    // Starts the app with `pattern` as the stored lock, as a user who set it earlier.
    void launchLocked(const std::string& pattern) {
        // The store gets a salted hash from make, never the pattern; make's result is dereferenced
        // unchecked, so the pattern passed must be one make accepts.
        store().set(kUserGesturePassword, *GesturePasswordHash::make(pattern));
        launch();
        // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
        // after a failure here.
        ASSERT_EQ(driver().topScreenClass(), "GesturePasswordController");
    }
    // A false flag leaves the key absent rather than empty; the routing cases below rely on
    // presence or absence alone.
    void storeIdentity(bool phone, bool id, bool name) {
        if (phone) store().set(kUserTelPhone, identity_test::kTel);
        if (id) store().set(kUserIdCard, identity_test::kId);
        if (name) store().set(kUserName, identity_test::kName);
    }
    // Main tab screens presented over the lock.
    int mainTabsOnShow() {
        int count = 0;
        // Follows the presented-screen chain from the window's root; a second QRMainViewController
        // stack on top would count 2, which the tests use to catch a doubled opening.
        for (auto screen = sim_->window()->rootViewController()->presentedViewController(); screen;
             screen = screen->presentedViewController()) {
            auto nav = std::dynamic_pointer_cast<kit::NavigationController>(screen);
            if (nav && nav->rootViewController()->className() == "QRMainViewController") ++count;
        }
        return count;
    }
    bool inSetUpMode() {
        auto* lock = topLock();
        // The tentacle view in kStyleReset style marks the set-up flow; when no lock is on top
        // this answers false.
        return lock && lock->gesturePasswordView()->tentacleView()->style() == TentacleView::kStyleReset;
    }
};

}  // namespace

TEST_F(GesturePasswordControllerTest, SetUpAsksTwiceStoresAHashAndOpensTheMainScreen) {
    open<GesturePasswordController>();
    EXPECT_EQ(lockStatus(), "请输入新的手势密码");
    EXPECT_TRUE(topLock()->gesturePasswordView()->forgetButton()->isHidden());
    EXPECT_TRUE(topLock()->gesturePasswordView()->changeButton()->isHidden());

    // The empty pattern is one touch on dot 0, and set-up refuses it as too short, like the
    // three-dot entry after it.
    drawPattern("");  // a touch without a move
    EXPECT_EQ(kit::ProgressHUD::currentText(), "密码至少四位");
    drawPattern("012");
    EXPECT_EQ(kit::ProgressHUD::currentText(), "密码至少四位");
    // Four dots is the shortest accepted first entry; after it every dot is cleared for the second
    // entry.
    drawPattern("0125");
    EXPECT_EQ(lockStatus(), "请再次输入手势密码");
    for (const auto& dot : topLock()->gesturePasswordView()->buttonArray()) EXPECT_FALSE(dot->selected());

    drawPattern("0126");
    EXPECT_EQ(lockStatus(), "两次密码不一致，请重新输入");
    // A mismatch shows the status in red.
    EXPECT_EQ(topLock()->gesturePasswordView()->state()->textColor(), kit::Color::red());
    // The set-up starts over: a short entry is a short first entry again.
    driver().advance(2.5);
    drawPattern("345");
    EXPECT_EQ(kit::ProgressHUD::currentText(), "密码至少四位");
    EXPECT_FALSE(store().has(kUserGesturePassword));

    drawPattern("036785");
    drawPattern("036785");
    EXPECT_EQ(lockStatus(), "已保存手势密码");
    const std::string stored = *store().text(kUserGesturePassword);
    // The stored text must not contain the pattern's digits and must verify only against the exact
    // pattern, not one differing in the last dot.
    EXPECT_EQ(stored.find("036785"), std::string::npos) << stored;
    EXPECT_TRUE(GesturePasswordHash::matches("036785", stored));
    EXPECT_FALSE(GesturePasswordHash::matches("036784", stored));

    // The pad still answers until the main screen covers it, which comes once.
    drawPattern("0125");
    // During the second before the main screen appears, the pad still takes input: a differing
    // drawing shows the mismatch text and a matching pair saves again.
    EXPECT_EQ(lockStatus(), "两次密码不一致，请重新输入");
    drawPattern("036785");
    drawPattern("036785");
    EXPECT_EQ(lockStatus(), "已保存手势密码");
    // The main screen comes only after a one-second delay, and once even though the pattern was
    // saved twice.
    EXPECT_EQ(mainTabsOnShow(), 0);
    driver().advance(1.0);
    EXPECT_EQ(mainTabsOnShow(), 1);
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
}

TEST_F(GesturePasswordControllerTest, WrongTriesCountAndTheThirdOffersTheRecheck) {
    storeIdentity(true, true, true);
    launchLocked("1478");
    EXPECT_EQ(lockStatus(), "请输入手势密码");
    EXPECT_TRUE(topLock()->gesturePasswordView()->changeButton()->isHidden());
    EXPECT_FALSE(topLock()->gesturePasswordView()->forgetButton()->isHidden());

    // On an unlock, unlike set-up, the single touch is counted as a wrong try, not refused as
    // short.
    drawPattern("");  // an empty drawing is a wrong try too
    EXPECT_EQ(lockStatus(), "第1次密码错误");
    drawPattern("1475");
    EXPECT_EQ(lockStatus(), "第2次密码错误");
    EXPECT_FALSE(driver().visibleAlert());
    drawPattern("14785");
    EXPECT_EQ(lockStatus(), "第3次密码错误");
    // The alert appears on the third wrong try, with a single confirming button.
    EXPECT_EQ(alertMessage(), "您因三次错误输入登陆密码，请先进行信息校验，校验成功后可重新设置登录密码");
    EXPECT_EQ(alertButtons(), std::vector<std::string>{"确定"});
    answer("确定");
    EXPECT_EQ(driver().topScreenClass(), "IPCodeGestureViewController");
    // Reached from the wrong tries, the check screen is not in consumption mode.
    EXPECT_FALSE(dynamic_cast<IPCodeGestureViewController*>(driver().topScreen())->isConsumption);

    // Going back to the lock keeps the counter, which goes on to 4 without a new alert.
    ASSERT_TRUE(driver().back());
    drawPattern("2587");
    EXPECT_EQ(lockStatus(), "第4次密码错误");
    EXPECT_FALSE(driver().visibleAlert());  // only the third try brings the alert

    // The right pattern still opens the app after any number of wrong ones, once.
    drawPattern("1478");
    EXPECT_EQ(lockStatus(), "输入正确");
    // A second correct drawing within the delay still yields a single main screen.
    drawPattern("1478");
    driver().advance(1.0);
    EXPECT_EQ(mainTabsOnShow(), 1);
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
}

TEST_F(GesturePasswordControllerTest, APatternStoredInTheClearOpensNothing) {
    // The raw pattern is not a hash GesturePasswordHash accepts, so drawing it counts as a wrong
    // try.
    store().set(kUserGesturePassword, "1478");
    launch();
    drawPattern("1478");
    EXPECT_EQ(lockStatus(), "第1次密码错误");
}

TEST_F(GesturePasswordControllerTest, RecoveryRoutesFollowTheStoredIdentity) {
    enum class Via { Forget, ThirdTry };
    // Each case gives the route into recovery, the identity fields stored, the screen on top after
    // confirming, and whether the lock beneath switched to set-up; e.g. phone and ID without a
    // name leaves the lock on top and not in set-up.
    struct Case {
        const char* name;
        Via via;
        bool phone, id, name_;
        const char* screen;  // the top screen afterwards
        bool setUp;          // the lock beneath is in set-up mode
    } cases[] = {
        {"forgotten, ID and name stored", Via::Forget, false, true, true, "IDCardViewController_01", true},
        {"forgotten, phone only", Via::Forget, true, false, false, "CodeViewController", true},
        {"forgotten, nothing stored", Via::Forget, false, false, false, "GesturePasswordController", true},
        {"forgotten, phone and ID without name", Via::Forget, true, true, false, "GesturePasswordController",
         false},
        {"third try, everything stored", Via::ThirdTry, true, true, true, "IPCodeGestureViewController",
         false},
        {"third try, phone only", Via::ThirdTry, true, false, false, "CodeViewController", false},
        {"third try, nothing stored", Via::ThirdTry, false, false, false, "GesturePasswordController", true},
        {"third try, ID and name without phone", Via::ThirdTry, false, true, true,
         "GesturePasswordController", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh simulator drops the previous case's settings; version and build are stored again
        // so launch starts as the fixture describes.
        sim_.reset();  // each case on a fresh install
        sim_ = std::make_unique<kit::testing::Simulator>();
        store().set(kUserversion, kit::Bundle::main().shortVersion());
        store().set(kUserbuild, kit::Bundle::main().build());
        storeIdentity(c.phone, c.id, c.name_);
        launchLocked("0123");
        // Kept so the checks below can read the lock while a recovery screen covers it.
        auto lock = std::dynamic_pointer_cast<GesturePasswordController>(rootStack()->rootViewController());
        if (c.via == Via::Forget) {
            ASSERT_TRUE(driver().tap("忘记手势密码?")) << driver().lastError();
            EXPECT_EQ(alertMessage(), "忘记密码，请重新验证身份");
        } else {
            for (int i = 0; i < 3; ++i) drawPattern("4567");
        }
        answer("确定");
        EXPECT_EQ(driver().topScreenClass(), c.screen);
        if (auto* check = dynamic_cast<IDCardViewController_01*>(driver().topScreen())) {
            // Only when the ID-card check screen is on top must its PassWordModel be set.
            EXPECT_TRUE(check->PassWordModel);
        }
        EXPECT_EQ(lock->gesturePasswordView()->tentacleView()->style() == TentacleView::kStyleReset, c.setUp);
        // Set-up mode replaces the pad: only one pad stands in the lock's view.
        int pads = 0;
        for (const auto& view : lock->view()->subviews()) pads += view->className() == "GesturePasswordView";
        // Exactly one GesturePasswordView must stand in the lock's view, whether or not set-up
        // mode replaced the pad.
        EXPECT_EQ(pads, 1);
        // The pattern itself stays until a recovery screen's check passes.
        EXPECT_TRUE(store().has(kUserGesturePassword));
    }
}

TEST_F(GesturePasswordControllerTest, FromThePersonalCentreTheAccountPasswordIsOffered) {
    store().set(kUserGesturePassword, *GesturePasswordHash::make("0123"));
    auto lock = std::make_shared<GesturePasswordController>();
    // isNotStart is set before the push, when the lock is opened from inside the app rather than
    // at start; only then is the change button shown.
    lock->isNotStart = true;
    launch();
    rootStack()->push(lock, true);
    ASSERT_FALSE(lock->gesturePasswordView()->changeButton()->isHidden());
    tap("修改账号密码");
    EXPECT_EQ(driver().topScreenClass(), "AccountPasswordController");
}

TEST(GesturePasswordHashTest, OnlyAWellFormedHashOfThePatternMatches) {
    const std::string stored = *GesturePasswordHash::make("01258");
    // Two hashes of the same pattern differ, so a salt is drawn for each call.
    EXPECT_NE(stored, *GesturePasswordHash::make("01258"));  // a new salt each time
    struct Case {
        std::string pattern, stored;
        bool matches;
    } cases[] = {
        {"01258", stored, true},
        {"0125", stored, false},
        {"", stored, false},
        {"01258", "01258", false},
        {"", "", false},
        {"01258", "pbkdf2-sha256$0$00$00", false},
        {"01258", "pbkdf2-sha256$99999999999$00$00", false},
        {"01258", stored.substr(0, stored.size() - 2), false},
        {"01258", "md5$1$00$" + std::string(64, '0'), false},
        {"01258", stored + "$", false},
    };
    // Each malformed case varies the $-separated stored form (zero or overflowing count, truncated
    // end, another scheme name, trailing separator) and must fail rather than match.
    for (const auto& c : cases)
        EXPECT_EQ(GesturePasswordHash::matches(c.pattern, c.stored), c.matches) << c.stored;
}
