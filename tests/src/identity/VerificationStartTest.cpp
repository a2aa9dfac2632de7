/*
 * Drives the start of identity verification through IdentityFixture. It covers the disclaimer
 * page, the alert that offers a phone number already stored under kUserTelPhone, the page's guide
 * mode, and the screen that confirms an identity the user model already holds. Each test opens a
 * screen, taps by visible label and then reads the navigation stack, the top screen and the store.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IdentityFixture.h"
#include "identity/HasVerifiedViewController.h"
#include "identity/NotifyViewController.h"

namespace {

using identity_test::IdentityFixture;
using identity_test::kId;
using identity_test::kName;
using identity_test::kTel;

class VerificationStartTest : public IdentityFixture {
protected:
    // Class names of the root stack with the root first, so a whole stack can be compared in one
    // expectation.
    std::vector<std::string> stackClasses() {
        std::vector<std::string> names;
        for (const auto& screen : rootStack()->viewControllers()) names.push_back(screen->className());
        return names;
    }
};

}  // namespace

// With a stored number, agreeing pushes the name step and raises the alert over it. Declining adds
// the SMS code step, while accepting keeps the number and stays on the name step.
TEST_F(VerificationStartTest, AVerifiedPhoneIsOfferedOverTheNameStep) {
    for (const char* choice : {"是", "否"}) {
        SCOPED_TRACE(choice);
        useDevice("375x667");
        store().set(kUserTelPhone, kTel);
        auto notify = open<NotifyViewController>();
        tap("同意使用");
        EXPECT_EQ(alertMessage(), kTel + "已经通过手机认证，是否用该号码进行实名认证 。");
        EXPECT_EQ(alertButtons(), (std::vector<std::string>{"否", "是"}));
        EXPECT_EQ(driver().topScreenClass(), "CardNameViewController_02");  // already beneath the alert
        answer(choice);
        if (std::string(choice) == "是") {
            EXPECT_EQ(stackClasses(),
                      (std::vector<std::string>{"QRMainViewController", "NotifyViewController",
                                                "CardNameViewController_02"}));
        } else {
            EXPECT_EQ(stackClasses(),
                      (std::vector<std::string>{"QRMainViewController", "NotifyViewController",
                                                "CardNameViewController_02", "PhoneCodeViewController"}));
        }
    }
}

TEST_F(VerificationStartTest, WithoutAPhoneTheSmsStepComesFirst) {
    auto notify = open<NotifyViewController>();
    // The disclaimer has no way back: its bar holds the title only.
    for (const auto& view : notify->navbgView()->subviews()) EXPECT_NE(view->className(), "Button");
    EXPECT_TRUE(driver().sees("免责声明"));
    tap("同意使用");
    EXPECT_FALSE(driver().visibleAlert());
    EXPECT_EQ(driver().topScreenClass(), "PhoneCodeViewController");
}

// The flag makes the page act as the guide's agreement: agreeing returns to BootScreenController
// with no alert and clears the flag. The next tap from the same page object then takes the normal
// road and raises the phone alert.
TEST_F(VerificationStartTest, AsTheGuidesAgreementItLeadsBackIntoTheGuideOnce) {
    store().set(kUserTelPhone, kTel);
    auto notify = std::make_shared<NotifyViewController>();
    notify->didonlyshowdisclaimer = true;
    open(notify);
    tap("同意使用");
    EXPECT_EQ(driver().topScreenClass(), "BootScreenController");
    EXPECT_FALSE(driver().visibleAlert());
    EXPECT_FALSE(notify->didonlyshowdisclaimer);

    // Back on the page, the button starts a verification like a plain page.
    rootStack()->popTo(notify.get(), false);
    tap("同意使用");
    EXPECT_TRUE(driver().visibleAlert());
}

// The user model already holds a name, an id card, a phone and a photo. Leaving by back writes
// nothing to the store. Confirming copies the photo, name and id card, keeps the SMS-verified
// number over the model's phone, and presents the gesture lock inside a navigation controller.
TEST_F(VerificationStartTest, ConfirmingAKnownIdentityStoresItAndOpensTheLock) {
    auto face =
        kit::LiveDetectSimulation::facePicture(*kit::Bundle::main().pathForResource("sample_face", "png"));
    auto& user = UserModel::sharedInstance();
    user.setName(kName);
    user.setIdCard(kId);
    // A number unlike kTel, so the stored phone shows which of the two sources confirming keeps.
    user.setPhoneNum("13900139000");
    user.setPhotoData(face);
    store().set(kUserTelPhone, kTel);

    auto confirm = open<HasVerifiedViewController>();
    EXPECT_TRUE(driver().sees("您曾经进行过身份认证，直接点击确定即可完成认证"));
    // Back leaves the store as it was.
    tapBack(*confirm);
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
    EXPECT_FALSE(store().has(kUserIdCard));
    EXPECT_FALSE(store().has(kUserPhotoData));

    // Back left QRMainViewController on top, so a new confirmation screen is pushed for the
    // confirming half.
    confirm = std::make_shared<HasVerifiedViewController>();
    rootStack()->push(confirm, true);
    tap("确认认证");
    EXPECT_EQ(store().data(kUserPhotoData), face);
    EXPECT_EQ(stored(kUserName), kName);
    EXPECT_EQ(stored(kUserIdCard), kId);
    EXPECT_EQ(stored(kUserTelPhone), kTel);  // the number verified by SMS stays
    EXPECT_EQ(driver().topScreenClass(), "GesturePasswordController");
    EXPECT_EQ(confirm->presentedViewController()->className(), "NavigationController");
}
