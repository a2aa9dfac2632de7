/*
 * Tests for the phone verification screens: the one in the identity steps, the stand-alone one and
 * the gesture one. The fixture finds fields by placeholder and buttons by title, and scripts or
 * holds the sandbox replies for Appapi/SmsSendNew and Appapi/BindingTel. It then steps a simulated
 * clock and checks the HUD, alerts, stored keys and the screen on top. Each flow runs in order:
 * ask for a code, wait through the 90-second countdown that locks the code button and the number
 * field, type the code, and bind. Table-driven cases check how each screen handles every kind of
 * reply.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IdentityFixture.h"
#include "identity/GesturePasswordController.h"
#include "identity/PhoneCodeViewController.h"
#include "identity/PhoneGestureViewController.h"
#include "identity/PhoneSelfViewController.h"
#include "identity/UserModel.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"

namespace {

using identity_test::IdentityFixture;
using identity_test::kTel;

// typeInto finds a field by its placeholder, so these strings must match the screens' placeholders
// exactly.
constexpr const char* kPhonePlaceholder = "请输入您的手机号";
constexpr const char* kCodePlaceholder = "请输入验证码";

class PhoneVerificationTest : public IdentityFixture {
protected:
    // Brings a screen to the point where a code has arrived and the countdown runs. The default
    // "55555" is the code the binding cases type later, so the screen's own comparison passes and
    // the bind request goes out.
    template <class Screen>
    std::shared_ptr<Screen> openWithCode(const std::string& scriptedCode = "55555") {
        auto screen = open<Screen>();
        typeInto(kPhonePlaceholder, kTel);
        // The code is spliced in as a JSON number, not a string: "55555" gives
        // {"state":1,"verify":55555}.
        script("Appapi/SmsSendNew", R"({"state":1,"verify":)" + scriptedCode + "}");
        tap("获取验证码");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(waitFor([&] { return hud() == "您的手机将在90秒内收到验证码"; }));
        return screen;
    }
};

}  // namespace

TEST_F(PhoneVerificationTest, CodeByServerThenBindingLeadsToTheNameStep) {
    auto screen = open<PhoneCodeViewController>();
    tap("接收不到短信?");
    EXPECT_EQ(driver().visibleAlert()->title, "原因");
    const std::string help = alertMessage();
    // Pins the exact trailing padding of the help text: 77 spaces here, against 58 on the gesture
    // screen.
    EXPECT_TRUE(help.ends_with("问题。" + std::string(77, ' '))) << help;
    answer("好的");

    // Ten digits: the length check alerts before any request, yet the number has already been
    // written to kUserMutabkephone.
    typeInto(kPhonePlaceholder, "1380013800");
    tap("获取验证码");
    EXPECT_EQ(alertMessage(), "手机号必须为11位");
    EXPECT_EQ(stored(kUserMutabkephone), "1380013800");  // written whatever the number
    answer("确定");
    EXPECT_EQ(requestCount("Appapi/SmsSendNew"), 0u);

    // Tapping the field by its current text focuses it. The appended "0" makes the eleven digits
    // of kTel, and the field's limit drops the following "1", while type() still reports success.
    tap("1380013800");
    ASSERT_TRUE(driver().type("0"));
    ASSERT_TRUE(driver().type("1"));  // a twelfth digit is refused
    EXPECT_EQ(screen->phoneField()->text(), kTel);

    tap("获取验证码");
    ASSERT_TRUE(waitFor([&] { return hud() == "您的手机将在90秒内收到验证码"; }));
    const auto sent = server().script().requestsFor("Appapi/SmsSendNew");
    ASSERT_EQ(sent.size(), 1u);
    // The form fields must go out in this order, and the sandbox must judge the signature valid.
    EXPECT_EQ(sent[0].names(), (std::vector<std::string>{"verifyString", "idcard", "tel", "sign"}));
    EXPECT_EQ(sent[0].value("tel"), kTel);
    EXPECT_EQ(sent[0].value("idcard"), "");  // no ID number stored yet
    EXPECT_EQ(sent[0].verdict, sandbox::Verdict::Valid);

    // The countdown: the number cannot change while it runs.
    driver().advance(1);
    EXPECT_EQ(screen->getCodeBtn()->title(), "89 秒");
    EXPECT_FALSE(screen->getCodeBtn()->isUserInteractionEnabled());
    EXPECT_FALSE(screen->phoneField()->isEnabled());
    driver().advance(88);
    EXPECT_EQ(screen->getCodeBtn()->title(), "1 秒");
    EXPECT_FALSE(screen->phoneField()->isEnabled());

    // The code comes from the sandbox operator's own record of what it sent to kTel, so binding
    // with it succeeds.
    const std::string code = server().admin({"sms", kTel})["code"];
    typeInto(kCodePlaceholder, code);
    ASSERT_TRUE(driver().type("9"));  // a sixth character is refused
    EXPECT_EQ(screen->codeField()->text(), code);
    tap("下一步");
    // A successful bind on this screen pushes the card-and-name step.
    ASSERT_TRUE(waitFor([&] { return driver().topScreenClass() == "CardNameViewController_02"; }));
    EXPECT_EQ(hud(), "验证成功");
    EXPECT_EQ(stored(kUserTelPhone), kTel);
    const auto bound = server().script().requestsFor("Appapi/BindingTel");
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].value("tel"), kTel);
    EXPECT_EQ(bound[0].value("idcard"), "");

    // 1 + 88 + 1 seconds is past the 90-second countdown, so the button and the number field are
    // released even though the screen is no longer on top.
    driver().advance(1);
    EXPECT_EQ(screen->getCodeBtn()->title(), "重新获取");
    EXPECT_TRUE(screen->getCodeBtn()->isUserInteractionEnabled());
    EXPECT_TRUE(screen->phoneField()->isEnabled());
}

// Covers the local checks before any binding: the code must equal the one that arrived, and the
// number must equal the one it was sent to.
TEST_F(PhoneVerificationTest, TheTypedCodeMustBeTheOneThatCameBackForTheSameNumber) {
    auto screen = open<PhoneCodeViewController>();
    // A stored number from an earlier visit does not count as a received code on this screen.
    store().set(kUserMutabkephone, kTel);  // requested on an earlier visit
    typeInto(kPhonePlaceholder, kTel);
    typeInto(kCodePlaceholder, "0");
    tap("下一步");
    EXPECT_EQ(alertMessage(), "验证码不正确");  // no code has arrived on this screen
    answer("确定");

    script("Appapi/SmsSendNew", R"({"state":1,"verify":123})");
    tap("获取验证码");
    ASSERT_TRUE(waitFor([&] { return hud() == "您的手机将在90秒内收到验证码"; }));
    // 124 is not the scripted 123, so the screen refuses it without a request.
    retype("0", "124");
    tap("下一步");
    EXPECT_EQ(alertMessage(), "验证码不正确");
    answer("确定");

    // After the countdown a changed number no longer matches the one the code was sent to.
    driver().advance(90);
    // The countdown has ended and the field is free again, so the number can be changed.
    retype(kTel, "13900139000");
    retype("124", "00123");
    tap("下一步");
    EXPECT_EQ(alertMessage(), "您输入的手机号码有变化，请修改为原手机号码或重新获取验证码");
    answer("确定");
    // Both local refusals stop the screen before any bind request.
    EXPECT_EQ(requestCount("Appapi/BindingTel"), 0u);

    // Back to the number the code went to; leading zeros do not matter.
    retype("13900139000", kTel);
    // "00123" now matches 123 numerically and the number is the original one, so the bind request
    // is sent.
    tap("下一步");
    ASSERT_TRUE(waitForRequests("Appapi/BindingTel", 1));
    // The demo operator never sent that scripted code, so it refuses with its own message.
    ASSERT_TRUE(waitForAlert());
    // The alert is the sandbox operator's own refusal message, and the phone is not stored after a
    // refused bind.
    EXPECT_EQ(alertMessage(), "请先获取验证码");
    EXPECT_FALSE(store().has(kUserTelPhone));
    (void)screen;
}

// Each case picks a screen, a request path and a reply body, then checks the HUD while the reply
// is held, the alert after its release, and whether the screen is popped.
TEST_F(PhoneVerificationTest, RepliesAreHandledPerScreen) {
    struct Case {
        const char* name;
        // True opens the stand-alone screen, false the screen in the identity steps.
        bool standAlone;
        const char* path;
        std::string body;   // "drop": no answer at all
        std::string alert;  // empty: none
        // Whether another screen is on top 2.5 s after the reply is handled.
        bool popsAfterwards;
    } cases[] = {
        {"code reply not JSON", false, "Appapi/SmsSendNew", "<html>", "网络无连接,请检查网络", false},
        {"code reply not JSON, stand-alone", true, "Appapi/SmsSendNew", "<html>", "", false},
        {"code refused without message", false, "Appapi/SmsSendNew", R"({"state":0})", "获取失败，原因未知",
         false},
        {"code refused", true, "Appapi/SmsSendNew", R"({"state":0,"message":"发送过于频繁"})", "发送过于频繁",
         false},
        {"code request fails", false, "Appapi/SmsSendNew", "drop", "验证失败，请稍后重试", false},
        {"bind refused", false, "Appapi/BindingTel", R"({"state":0,"message":"号码已被占用"})",
         "号码已被占用", false},
        {"bind refused without message", true, "Appapi/BindingTel", R"({"state":0,"message":""})",
         "验证失败，请重新认证", true},
        {"bind state 2", false, "Appapi/BindingTel", R"({"state":2})", "验证失败，请重新认证", true},
        {"bind state 2, stand-alone", true, "Appapi/BindingTel", R"({"state":2})", "", false},
        {"bind reply not JSON", false, "Appapi/BindingTel", "[]", "", false},
        {"bind request fails", true, "Appapi/BindingTel", "drop", "验证失败，请稍后重试", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDevice("375x667");
        std::shared_ptr<PhoneVerificationScreen> screen;
        // Compared as std::string because == on two const char* would compare addresses, not text.
        const bool codeStep = std::string(c.path) == "Appapi/SmsSendNew";
        // The code step only needs a number typed. The bind step first gets a code through
        // openWithCode and types the matching "55555".
        if (codeStep) {
            screen = c.standAlone
                         ? std::static_pointer_cast<PhoneVerificationScreen>(open<PhoneSelfViewController>())
                         : open<PhoneCodeViewController>();
            typeInto(kPhonePlaceholder, kTel);
        } else {
            screen = c.standAlone ? std::static_pointer_cast<PhoneVerificationScreen>(
                                        openWithCode<PhoneSelfViewController>())
                                  : openWithCode<PhoneCodeViewController>();
            typeInto(kCodePlaceholder, "55555");
        }
        sandbox::ScriptedReply reply = sandbox::ScriptedReply::json(c.body);
        // A dropped reply never answers, whatever body it was built with.
        reply.drop = c.body == "drop";
        // Counting from the current total keeps the wait correct even though requests accumulate
        // over the loop.
        const std::size_t before = requestCount(c.path);
        // Holding the reply keeps the request in flight, so the HUD shown during it can be checked
        // before release().
        scriptHeld(c.path, reply);
        tap(codeStep ? "获取验证码" : "下一步");
        ASSERT_TRUE(waitForRequests(c.path, before + 1));
        EXPECT_EQ(hud(), codeStep ? "正在获取验证码，请稍候..." : "正在绑定，请稍候...");
        release(c.path);
        // With no alert expected, 3 s must pass without one appearing.
        if (c.alert.empty()) {
            driver().advance(3);
            EXPECT_FALSE(driver().visibleAlert()) << alertMessage();
        } else {
            ASSERT_TRUE(waitForAlert());
            EXPECT_EQ(alertMessage(), c.alert);
            if (c.body == "drop") {
                // The request's own HUD runs its course: a failure does not cut it short.
                EXPECT_EQ(hud(), codeStep ? "正在获取验证码，请稍候..." : "正在绑定，请稍候...");
                // A failure gives the code button and the number back (a running countdown takes
                // them again at its next tick).
                EXPECT_TRUE(screen->getCodeBtn()->isUserInteractionEnabled());
                EXPECT_TRUE(screen->phoneField()->isEnabled());
            }
            // Answers with the alert's first button, whatever its title.
            answer(alertButtons().front());
        }
        // No outcome in the table, successful or not, stores the bound number.
        EXPECT_FALSE(store().has(kUserTelPhone));
        driver().advance(2.5);
        // Comparing pointers tells whether the screen was popped; "bind state 2" pops the step
        // screen but leaves the stand-alone one.
        EXPECT_EQ(driver().topScreen() != screen.get(), c.popsAfterwards);
    }
}

// The stand-alone screen, once bound, presents a navigation controller that shows the main screen,
// rather than pushing the next identity step.
TEST_F(PhoneVerificationTest, StandAloneScreenShowsTheMainScreenOnceBound) {
    auto screen = open<PhoneSelfViewController>();
    EXPECT_TRUE(driver().sees("手机验证"));
    typeInto(kPhonePlaceholder, kTel);
    tap("获取验证码");
    ASSERT_TRUE(waitFor([&] { return hud() == "您的手机将在90秒内收到验证码"; }));
    typeInto(kCodePlaceholder, server().admin({"sms", kTel})["code"]);
    tap("下一步");
    ASSERT_TRUE(waitFor([&] { return driver().topScreenClass() == "QRMainViewController"; }));
    EXPECT_EQ(hud(), "绑定成功");
    EXPECT_EQ(stored(kUserTelPhone), kTel);
    EXPECT_EQ(screen->presentedViewController()->className(), "NavigationController");
}

// Two code requests overlap, and the answers arrive in reverse order.
TEST_F(PhoneVerificationTest, TwoRequestsBeforeTheFirstReplyLeaveOneCountdown) {
    auto screen = open<PhoneCodeViewController>();
    typeInto(kPhonePlaceholder, kTel);
    sandbox::ScriptedReply first = sandbox::ScriptedReply::json(R"({"state":1,"verify":111})");
    // The first queued reply is held, so the second tap is answered by the scripted 222 first.
    first.hold = true;
    server().script().queue("Appapi/SmsSendNew", first);
    script("Appapi/SmsSendNew", R"({"state":1,"verify":222})");
    tap("获取验证码");
    ASSERT_TRUE(waitForRequests("Appapi/SmsSendNew", 1));
    driver().advance(1.1);  // the request's HUD has gone; the first answer has not come
    tap("获取验证码");
    ASSERT_TRUE(waitFor([&] { return screen->verifyCode() == 222; }));
    driver().advance(5);  // still within the first request's time-out
    // 5 s after the second answer started its countdown: 90 - 5 = 85.
    EXPECT_EQ(screen->getCodeBtn()->title(), "85 秒");
    server().script().release("Appapi/SmsSendNew");
    ASSERT_TRUE(waitFor([&] { return screen->verifyCode() == 111; }));
    // The late answer starts the countdown anew instead of adding a second one.
    driver().advance(1);
    // The late answer replaces the code with 111 and restarts at 90, so one second later shows 89,
    // not 84.
    EXPECT_EQ(screen->getCodeBtn()->title(), "89 秒");
    driver().advance(89);
    // 1 + 89 = 90 s after the restart. Five more seconds must leave the title unchanged, which
    // shows no second timer is still ticking.
    EXPECT_EQ(screen->getCodeBtn()->title(), "重新获取");
    driver().advance(5);
    EXPECT_EQ(screen->getCodeBtn()->title(), "重新获取");
    EXPECT_TRUE(screen->phoneField()->isEnabled());
}

// On a 320x480 screen a focused number field lifts the background view by 35 points while the
// keyboard is up, and drops it back when focus goes.
TEST_F(PhoneVerificationTest, OnASmallScreenTheKeyboardLiftsTheFields) {
    useDevice("320x480");
    auto screen = open<PhoneCodeViewController>();
    EXPECT_EQ(screen->bgView()->frame().y(), 84);
    tap(kPhonePlaceholder);
    EXPECT_EQ(screen->keyHeight(), kit::Window::kKeyboardHeight);
    EXPECT_EQ(screen->bgView()->frame().y(), 84 - 35);
    screen->phoneField()->resignFirstResponder();
    EXPECT_EQ(screen->keyHeight(), 0);
    EXPECT_EQ(screen->bgView()->frame().y(), 84);
}

// Run on both device sizes. The gesture screen binds the name, ID and photo already held in
// UserModel, and clears the stored gesture so a new one is asked for.
TEST_F(PhoneVerificationTest, GestureScreenBindsTheHeldIdentityAndAsksForANewGesture) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        auto& user = UserModel::sharedInstance();
        user.setName(identity_test::kName);
        user.setIdCard(identity_test::kId);
        user.setPhotoData(kit::Data{1, 2, 3});
        auto screen = open<PhoneGestureViewController>();
        // Stored once the app runs: a gesture stored at launch puts the gesture lock first.
        store().set(kUserGesturePassword, "old gesture");
        store().set(kUserMutabkephone, "13900139000");
        EXPECT_EQ(screen->titleLabel()->text(), "手机验证");
        // block() is false here, meaning the screen has no back button.
        EXPECT_FALSE(screen->block()) << "no back button";
        expectShotDraws(std::string("phone_gesture_") + device);
        tap("接收不到短信?");
        EXPECT_TRUE(alertMessage().ends_with("问题。" + std::string(58, ' ')));
        answer("好的");

        // The code request's HUD stays until the answer; the requested number is not kept.
        typeInto(kPhonePlaceholder, kTel);
        // Held so the code request's HUD can be checked after 3 s, while the request is still
        // unanswered.
        scriptHeld("Appapi/SmsSendNew", sandbox::ScriptedReply::json(R"({"state":1,"verify":4321})"));
        tap("获取验证码");
        ASSERT_TRUE(waitForRequests("Appapi/SmsSendNew", 1));
        ASSERT_TRUE(server().script().waitForHeld(1));
        driver().advance(3);
        EXPECT_EQ(hud(), "正在获取验证码，请稍候...");
        release("Appapi/SmsSendNew");
        EXPECT_EQ(hud(), "您的手机将在90秒内收到验证码");
        // Unlike the step screen, this screen does not write the requested number to
        // kUserMutabkephone.
        EXPECT_EQ(stored(kUserMutabkephone), "13900139000");

        // That HUD has no duration: a request that fails takes it away, so the screen goes on.
        {
            // A dropped request shows an alert and clears the HUD, so the screen is not left
            // waiting behind a HUD with no duration.
            sandbox::ScriptedReply dropped = sandbox::ScriptedReply::json("");
            dropped.drop = true;
            scriptHeld("Appapi/SmsSendNew", dropped);
            tap("获取验证码");
            ASSERT_TRUE(server().script().waitForHeld(1));
            release("Appapi/SmsSendNew");
            ASSERT_TRUE(waitForAlert());
            EXPECT_EQ(alertMessage(), "验证失败，请稍后重试");
            EXPECT_EQ(hud(), "");
            answer("确定");
        }

        // A mistyped code leaves the gesture as it was.
        typeInto(kCodePlaceholder, "1234");
        tap("下一步");
        // "1234" is not the 4321 that arrived, so the screen refuses it before any bind request
        // and the stored gesture is untouched.
        EXPECT_EQ(alertMessage(), "验证码不正确");
        answer("确定");
        EXPECT_EQ(stored(kUserGesturePassword), "old gesture");

        // The number differs from the one last kept: this screen does not compare them.
        script("Appapi/BindingTel", R"({"state":1})");
        retype("1234", "4321");
        tap("下一步");
        ASSERT_TRUE(waitFor([&] { return driver().topScreenClass() == "GesturePasswordController"; }));
        EXPECT_EQ(hud(), "验证成功");
        EXPECT_EQ(stored(kUserTelPhone), kTel);
        EXPECT_EQ(stored(kUserIdCard), identity_test::kId);
        EXPECT_EQ(stored(kUserName), identity_test::kName);
        EXPECT_EQ(store().data(kUserPhotoData), (kit::Data{1, 2, 3}));
        // The old gesture is removed, so the gesture screen asks for a new one.
        EXPECT_FALSE(store().has(kUserGesturePassword));
        // Clears the user for the next device.
        resetUser();
    }
}

// A number already held in UserModel, together with setHasVerified(true) before opening, fills in
// and disables the number field and requests a code at once.
TEST_F(PhoneVerificationTest, AKnownNumberIsFilledInAskedForAtOnceAndConfirmedPerScreen) {
    struct Case {
        const char* name;
        bool standAlone;
        std::string bindReply;
        std::string alert;          // empty: none
        const char* topAfterwards;  // the screen on top once the reply is handled
    } cases[] = {
        {"phone step, bound", false, R"({"state":1})", "", "PhoneCodeViewController"},
        {"stand-alone, bound", true, R"({"state":1})", "", "QRMainViewController"},
        {"phone step, refused", false, R"({"state":0,"message":"号码已被占用"})", "绑定失败，原因未知",
         "PhoneCodeViewController"},
        {"phone step, state 2", false, R"({"state":2})", "绑定失败，原因未知", "PhoneCodeViewController"},
        {"stand-alone, refused", true, R"({"state":0})", "绑定失败，原因未知", "PhoneSelfViewController"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDevice("320x480");
        UserModel::sharedInstance().setPhoneNum(kTel);
        script("Appapi/SmsSendNew", R"({"state":1,"verify":777})");
        std::shared_ptr<PhoneVerificationScreen> screen;
        if (c.standAlone) {
            screen = std::make_shared<PhoneSelfViewController>();
        } else {
            screen = std::make_shared<PhoneCodeViewController>();
        }
        // Must be set before open(), since the code request is made when the screen opens.
        screen->setHasVerified(true);
        open(screen);
        EXPECT_EQ(screen->phoneField()->text(), kTel);
        EXPECT_FALSE(screen->phoneField()->isEnabled());
        // The 777 arrives with no tap, proving the request was made on opening.
        ASSERT_TRUE(waitFor([&] { return screen->verifyCode() == 777; }));
        EXPECT_EQ(server().script().requestsFor("Appapi/SmsSendNew").back().value("tel"), kTel);
        if (std::string(c.name) == "phone step, bound") expectShotDraws("phone_known_number_320x480");

        // The countdown's end gives the number field free, as on every screen.
        driver().advance(90);
        EXPECT_EQ(screen->getCodeBtn()->title(), "重新获取");
        EXPECT_TRUE(screen->phoneField()->isEnabled());
        EXPECT_EQ(screen->phoneField()->text(), kTel);

        // Any refusal here shows the fixed "绑定失败，原因未知" even when the reply carries a message. The
        // step screen stays on top whether or not the bind succeeded.
        script("Appapi/BindingTel", c.bindReply);
        typeInto(kCodePlaceholder, "777");
        tap("下一步");
        ASSERT_TRUE(waitForRequests("Appapi/BindingTel", 1));
        // settle() waits until the bind reply has been acted on, so the alert or HUD can be read.
        ASSERT_TRUE(settle());
        if (c.alert.empty()) {
            EXPECT_FALSE(driver().visibleAlert()) << alertMessage();
            EXPECT_EQ(hud(), "绑定成功");
            EXPECT_EQ(stored(kUserTelPhone), kTel);
        } else {
            EXPECT_EQ(alertMessage(), c.alert);
            answer("确定");
        }
        driver().advance(3);
        EXPECT_EQ(driver().topScreenClass(), c.topAfterwards);
        // Clears the held number and identity for the next case.
        resetUser();
    }
}
