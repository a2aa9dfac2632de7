/*
 * Drives CardNameViewController_02, the name-and-ID screen, on the IdentityFixture's simulated
 * device against a scripted server. The tests check which entries the device refuses before
 * sending, what Appapi/CheckAllParams receives, and which screen each answer leads to. openCard
 * and submit wrap the shared steps: open the screen, type into fields found by their placeholder,
 * tap 下一步, then wait until the request count at the check path grows by one and the UI settles.
 * Held replies let a test look at the progress HUD before the answer arrives.
 * UserModel::sharedInstance outlives single cases, so the routing loop resets the user before each
 * one.
 */
#include "identity/CardNameViewController_02.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "IdentityFixture.h"
#include "identity/ChangePhoneViewController.h"
#include "identity/PhotoVerifyViewController.h"
#include "kit/foundation/NotificationCenter.h"
#include "net/QRBase64Code.h"
#include "ui/QQField.h"

namespace {

using identity_test::IdentityFixture;
using identity_test::kId;
using identity_test::kIdLower;
using identity_test::kName;
using identity_test::kTel;

// Fields are found by their placeholder text, so these must match what the screen shows.
constexpr const char* kNamePlaceholder = "请输入姓名";
constexpr const char* kIdPlaceholder = "请输入身份证号";
// The request path counted and inspected throughout. A count taken before a tap lets a wait target
// exactly that tap's request.
constexpr const char* kCheckPath = "Appapi/CheckAllParams";

class CardNameViewControllerTest : public IdentityFixture {
protected:
    // An empty string skips typing, which leaves the field blank and produces the empty-field
    // alerts.
    std::shared_ptr<CardNameViewController_02> openCard(const std::string& name, const std::string& id) {
        auto card = open<CardNameViewController_02>();
        if (!name.empty()) typeInto(kNamePlaceholder, name);
        if (!id.empty()) typeInto(kIdPlaceholder, id);
        return card;
    }
    // Sends the entry and waits until the answer was acted on.
    void submit() {
        // Counting first makes the wait depend on this tap's request, not on one left over from an
        // earlier case.
        const std::size_t before = requestCount(kCheckPath);
        tap("下一步");
        // An ASSERT inside this void helper only returns from submit. The calling test goes on, so
        // its later expectations report the failure again.
        ASSERT_TRUE(waitForRequests(kCheckPath, before + 1));
        ASSERT_TRUE(settle());
    }
};

}  // namespace

// Only lengths 15 and 18 pass the length check. The last three cases have an allowed length and
// are refused by the check on the number's content.
TEST_F(CardNameViewControllerTest, EntriesAreCheckedOnTheDeviceFirst) {
    struct Case {
        const char* name;
        std::string person, id, alert;
    } cases[] = {
        {"both empty", "", "", "姓名不能为空"},
        {"no ID number", kName, "", "身份证号码不能为空"},
        {"17 characters", kName, "11010519491231002", "身份证号码应该为15位或18位"},
        {"16 characters", kName, "1101051949123100", "身份证号码应该为15位或18位"},
        {"wrong check character", kName, "110105194912310021", "请输入正确的身份证号码"},
        {"15 characters ending in X", kName, "11010549123100X", "请输入正确的身份证号码"},
        {"30 February", kName, "110105199002300010", "请输入正确的身份证号码"},
    };
    // Each case reopens the screen on a fresh 375x667 device, so every alert comes from that
    // case's own entry.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDevice("375x667");
        openCard(c.person, c.id);
        tap("下一步");
        EXPECT_EQ(alertMessage(), c.alert);
    }
    // Covers all seven cases together: no refused entry may reach the server.
    EXPECT_EQ(requestCount(kCheckPath), 0u);

    // A 19th character is refused, typed or pasted.
    useDevice("375x667");
    // kId fills the field to its limit, so the extra typed "1" must leave the text unchanged.
    auto card = openCard(kName, kId);
    ASSERT_TRUE(driver().type("1"));
    EXPECT_EQ(card->idCardField()->text(), kId);
    // Without network nothing is sent.
    app_->setNetStatus(0);
    tap("下一步");
    EXPECT_EQ(hud(), "网络无连接，请检查");
    // Just over three seconds of driver time; by then the HUD must have hidden itself.
    driver().advance(3.1);
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
    EXPECT_EQ(requestCount(kCheckPath), 0u);
}

TEST_F(CardNameViewControllerTest, SendsTheCorrectedNumberWithTheBoundPhone) {
    // The bound phone is sent as tel, and kUserMutableMac is sent as mac.
    store().set(kUserTelPhone, kTel);
    store().set(kUserMutableMac, "11-22-33-44-55-66");
    store().set(kUserMac, "AA-BB-CC-DD-EE-FF");  // the venue log-in's MAC stays on the device
    // The lower-case ID is entered. The field is rewritten to kId, and kId is what the server
    // receives.
    auto card = openCard(kName, kIdLower);
    submit();
    EXPECT_EQ(card->idCardField()->text(), kId);
    const auto sent = server().script().requestsFor(kCheckPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].verdict, sandbox::Verdict::Valid);
    // The names are compared in order, with verifyString first and sign last, so reordering the
    // parameters fails this test.
    EXPECT_EQ(sent[0].names(), (std::vector<std::string>{"verifyString", "idcard", "mac", "name", "tel",
                                                         "telPromptType", "sign"}));
    EXPECT_EQ(sent[0].value("idcard"), kId);
    EXPECT_EQ(sent[0].value("name"), kName);
    EXPECT_EQ(sent[0].value("tel"), kTel);
    EXPECT_EQ(sent[0].value("telPromptType"), "1");
    EXPECT_EQ(sent[0].value("mac"), "11-22-33-44-55-66");

    // The demo operator never saw this phone verified: 9011 sends the user to the SMS step.
    EXPECT_EQ(alertMessage(), "手机号尚未验证，请先进行手机验证");
    // The 9011 alert offers one button and stores neither the ID nor the name on UserModel.
    EXPECT_EQ(alertButtons(), std::vector<std::string>{"确定"});
    EXPECT_FALSE(UserModel::sharedInstance().idCard());
    EXPECT_FALSE(UserModel::sharedInstance().name());
    answer("确定");
    EXPECT_EQ(driver().topScreenClass(), "PhoneCodeViewController");
    // The push to the SMS step is not animated.
    EXPECT_FALSE(rootStack()->lastTransitionAnimated());
}

TEST_F(CardNameViewControllerTest, TheAnswerRoutesTheUser) {
    // The photo is base64-encoded the way a known identity's answer carries it.
    const std::string photo = QRBase64Code::encodeBase64WithData(
        *kit::LiveDetectSimulation::facePicture(*kit::Bundle::main().pathForResource("sample_face", "png")));
    struct Case {
        const char* name;
        std::string body;    // "drop": no answer
        std::string button;  // the alert button pressed; empty: no alert expected
        const char* screen;  // the top screen afterwards
    } cases[] = {
        {"known identity", R"({"state":1,"result":1,"tel":"13900139000","photo":")" + photo + R"("})", "",
         "HasVerifiedViewController"},
        {"new identity", R"({"state":1,"result":0})", "", "PhotoVerifyViewController"},
        {"uploaded before", R"({"state":1,"result":"2"})", "", "PhotoVerifyViewController"},
        {"known identity without phone", R"({"state":1,"result":1,"tel":""})", "",
         "PhotoVerifyViewController"},
        {"unknown result", R"({"state":1,"result":3})", "", "CardNameViewController_02"},
        {"not JSON", "Internal Server Error", "", "CardNameViewController_02"},
        {"phone taken, yes", R"({"state":0,"error":9026,"message":"该手机号已绑定其他身份证"})", "是",
         "PhoneCodeViewController"},
        {"phone taken, no", R"({"state":0,"error":9026,"message":"该手机号已绑定其他身份证"})", "否",
         "QRMainViewController"},
        {"identity on another phone, change", R"({"state":0,"error":9037,"message":"是否变更手机号？"})",
         "确定", "ChangePhoneViewController"},
        {"identity on another phone, cancel", R"({"state":0,"error":9037,"message":"是否变更手机号？"})",
         "取消", "PhoneCodeViewController"},
        {"other refusal", R"({"state":0,"error":9002,"message":"姓名与身份证号码不一致"})", "确定",
         "CardNameViewController_02"},
        {"refusal without message", R"({"state":0,"error":9002})", "确定", "CardNameViewController_02"},
        {"no answer", "drop", "确定", "CardNameViewController_02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDevice("375x667");
        // Clears UserModel so the identity checks at the end of the case reflect only this answer.
        resetUser();
        store().set(kUserTelPhone, kTel);
        openCard(kName, kId);
        auto reply = sandbox::ScriptedReply::json(c.body);
        // With drop set, the server gives no answer. The screen then shows an alert with a 确定
        // button and stays where it is.
        reply.drop = c.body == "drop";
        const std::size_t before = requestCount(kCheckPath);
        // The reply is held so that the waiting HUD can be checked while the request is still
        // open.
        scriptHeld(kCheckPath, reply);
        tap("下一步");
        ASSERT_TRUE(waitForRequests(kCheckPath, before + 1));
        EXPECT_EQ(hud(), "正在验证，请稍候...");
        // Releasing delivers the reply; the HUD must already be gone when this returns.
        release(kCheckPath);
        EXPECT_FALSE(kit::ProgressHUD::isVisible());
        if (c.button.empty()) {
            EXPECT_FALSE(driver().visibleAlert()) << alertMessage();
        } else {
            ASSERT_TRUE(driver().visibleAlert());
            answer(c.button);
        }
        EXPECT_EQ(driver().topScreenClass(), c.screen);
        auto& user = UserModel::sharedInstance();
        // Any body with "state":0 counts as a refusal, and refusals store nothing. A JSON body
        // with state 1 stores the entered identity even when the screen stays put, as with result
        // 3. Plain text and a dropped answer are checked for neither.
        const bool refused = c.body.find(R"("state":0)") != std::string::npos;
        if (refused) {
            EXPECT_FALSE(user.idCard());
        } else if (c.body != "drop" && c.body.front() == '{') {
            EXPECT_EQ(user.idCard(), kId);
            EXPECT_EQ(user.name(), kName);
        }
    }
}

// The answer's own idCard "x" and name "y" are ignored. The entered values are kept, while the
// photo and phone come from the answer.
TEST_F(CardNameViewControllerTest, AKnownIdentityBringsItsPhotoAndPhone) {
    const kit::Data png =
        *kit::LiveDetectSimulation::facePicture(*kit::Bundle::main().pathForResource("sample_face", "png"));
    store().set(kUserTelPhone, kTel);
    openCard(kName, kId);
    script(kCheckPath, R"({"state":1,"result":1,"tel":"13900139000","photo":")" +
                           QRBase64Code::encodeBase64WithData(png) + R"(","idCard":"x","name":"y"})");
    submit();
    auto& user = UserModel::sharedInstance();
    // The base64 photo is decoded back to the same PNG bytes.
    EXPECT_EQ(user.photoData(), png);
    EXPECT_EQ(user.phoneNum(), "13900139000");
    EXPECT_EQ(user.idCard(), kId);
    EXPECT_EQ(user.name(), kName);
}

// Answering 确定 to the 9037 alert hands the normalised ID and the name to the
// ChangePhoneViewController fields idCard and Name.
TEST_F(CardNameViewControllerTest, RoutesToThePhoneChangeWithTheEnteredIdentity) {
    store().set(kUserTelPhone, kTel);
    openCard(kName, kIdLower);
    script(kCheckPath, R"({"state":0,"error":9037,"message":"是否变更手机号？"})");
    submit();
    answer("确定");
    auto* change = dynamic_cast<ChangePhoneViewController*>(driver().topScreen());
    ASSERT_NE(change, nullptr);
    // kIdLower was typed, but the uppercase kId is what the next screen receives.
    EXPECT_EQ(change->idCard, kId);
    EXPECT_EQ(change->Name, kName);
    EXPECT_FALSE(rootStack()->lastTransitionAnimated());
}

TEST_F(CardNameViewControllerTest, BackOpensTheSmsStepOrAfterARefusedPhotoTheMainScreen) {
    auto card = open<CardNameViewController_02>();
    // With no refused photo, back pushes the SMS step instead of popping.
    tapBack(*card);
    EXPECT_EQ(driver().topScreenClass(), "PhoneCodeViewController");
    EXPECT_EQ(rootStack()->viewControllers().size(), 3u);  // the card screen stays beneath

    // After a refused photo the application delegate opens the card screen on its own, filled.
    auto& user = UserModel::sharedInstance();
    user.setName(kName);
    user.setIdCard(kId);
    // kNotificationFail is posted with a name and ID already on UserModel. runUntilIdle lets the
    // delegate react and open the filled screen.
    kit::NotificationCenter::defaultCenter().post(kNotificationFail);
    driver().runUntilIdle();
    auto* refused = dynamic_cast<CardNameViewController_02*>(driver().topScreen());
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->nameField()->text(), kName);
    EXPECT_EQ(refused->idCardField()->text(), kId);
    // From the screen opened this way, back goes to the main screen instead.
    tapBack(*refused);
    EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
}

TEST_F(CardNameViewControllerTest, ThePhotoScreensBackButtonPopsEveryCardScreenToItsRoot) {
    auto card = openCard(kName, kId);
    // The stack now holds the root and two card screens. The notification must pop both card
    // screens, not just the top one.
    rootStack()->push(std::make_shared<CardNameViewController_02>(), false);
    EXPECT_EQ(rootStack()->viewControllers().size(), 3u);
    kit::NotificationCenter::defaultCenter().post("gobacktoroot");
    EXPECT_EQ(rootStack()->viewControllers().size(), 1u);
    (void)card;
}

// On a 320x480 device the photo screen goes onto the navigation stack rather than over it, so
// rootStack's top is that screen.
TEST_F(CardNameViewControllerTest, OnAnIPhone4ThePhotoStepIsPushed) {
    useDevice("320x480");
    store().set(kUserTelPhone, kTel);
    openCard(kName, kId);
    script(kCheckPath, R"({"state":1,"result":0})");
    submit();
    EXPECT_EQ(driver().topScreenClass(), "PhotoVerifyViewController");
    EXPECT_EQ(rootStack()->topViewController()->className(), "PhotoVerifyViewController");
    // The photo screen's 拍照 control must be visible, not just present on the stack.
    EXPECT_TRUE(driver().sees("拍照"));
}
