// The phone change: unbinding the old phone with its three wrong numbers a day (counted on the
// virtual clock across midnight and across a month), then the real-name check again and its routes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "IdentityFixture.h"
#include "identity/ChangePhoneViewController.h"
#include "kit/foundation/RunLoop.h"
#include "net/QRBase64Code.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"

namespace {

using identity_test::IdentityFixture;
using identity_test::kId;
using identity_test::kName;
using identity_test::kTel;

// Only a successful unbinding leads on to the check request. Each unbinding refusal stops the flow
// before the check is sent.
const std::string kUnbindPath = "Appapi/UnbundingTel";
const std::string kCheckPath = "Appapi/CheckAllParams";
// The phone held by the identity's server record; only this number unbinds.
const std::string kOldTel = "13900139000";
// Any number that differs from the record counts as a wrong try.
const std::string kOtherTel = "13700137000";
const std::string kServiceTel = "4001234567";
// Shown after the third wrong number and while blocked. It ends with the service number that SetUp
// puts into Config, so the two must match.
const std::string kThreeErrors = "手机号码错误，您已经3次错误，如需帮助请使用在线客服或拔打" + kServiceTel;
// The first part of the wrong-number alert; triesLeft adds the remaining count.
const std::string kWrongNumber = "手机号码与原绑定手机号不一致";

// 10:00 on 5 January 2026 in Shanghai, the device's zone.
constexpr double kJan5 = 1767578400;
constexpr double kHour = 3600;
// 31 kDay from kJan5 reaches the same day of the next month, and 365 kDay reaches the same day and
// month one year on.
constexpr double kDay = 24 * kHour;

class ChangePhoneTest : public IdentityFixture {
protected:
    // The identity was verified with an old phone; this device has verified kTel since.
    void SetUp() override {
        // The virtual clock starts after the base SetUp. The day the screen stores and compares is
        // then derived from kJan5.
        IdentityFixture::SetUp();
        kit::RunLoop::main().useVirtualClock(kJan5);
        kit::Config::shared().set("customerServiceTel", kServiceTel);
        photo_ = *kit::LiveDetectSimulation::facePicture(
            *kit::Bundle::main().pathForResource("sample_face", "png"));
        const std::string photo = QRBase64Code::encodeBase64WithData(photo_);
        // The server model is seeded with a verified identity bound to kOldTel and carrying the
        // photo, and with kTel as a bound phone that has had a code sent.
        server().withModel([&](sandbox::OperatorModel& model) {
            auto& record = model.identities[kId];
            record.idcard = kId;
            record.name = kName;
            record.tel = kOldTel;
            record.photo = photo;
            record.verified = true;
            auto& phone = model.phones[kTel];
            phone.tel = kTel;
            phone.codesSent = 1;
            phone.bound = true;
            return 0;
        });
        // The device's verified phone, which the later check sends as tel.
        store().set(kUserTelPhone, kTel);
    }

    // Pushes a fresh screen with idCard and Name set, as the name-and-ID screen does on 9037.
    // runUntilIdle lets it load before anything is typed.
    ChangePhoneViewController& openChange() {
        launch();
        // Kept as a member so the returned reference stays valid and submit can reach phoneField.
        change_ = std::make_shared<ChangePhoneViewController>();
        change_->idCard = kId;
        change_->Name = kName;
        rootStack()->push(change_, false);
        driver().runUntilIdle();
        return *change_;
    }
    // Types `tel` into the emptied field, presses "确认提交" and waits for what it leads to.
    void submit(const std::string& tel) {
        // Every call starts from an empty field, whatever an earlier call typed.
        change_->phoneField()->setText("");
        // An empty tel leaves the field blank, which gives the empty-number alert.
        if (!tel.empty()) typeInto("请输入原绑定手机号验证", tel);
        const std::size_t before = server().script().requestCount();
        tap("确认提交");
        // No request and no HUD means the device refused on its own: a bad number, the day's block
        // or no network. The alert is already up, so there is nothing to wait for.
        if (server().script().requestCount() == before && !kit::ProgressHUD::isVisible()) return;
        // The HUD stays, passed from the unbinding to the check, until the last answer arrived.
        ASSERT_TRUE(waitFor([] { return !kit::ProgressHUD::isVisible(); }));
    }
    // The override reports no network, and runUntilIdle delivers the change. The loop then
    // dismisses every notice the app raises about it.
    void goOffline() {
        kit::Reachability::setOverride(kit::Reachability::Status::NotReachable);
        driver().runUntilIdle();
        while (driver().visibleAlert()) answer("好的");  // the app's own notice of the lost network
    }
    // For example, triesLeft(2) gives kWrongNumber followed by ",您还有2次验证机会".
    std::string triesLeft(int n) const { return kWrongNumber + ",您还有" + std::to_string(n) + "次验证机会"; }

    std::shared_ptr<ChangePhoneViewController> change_;
    kit::Data photo_;
};

}  // namespace

TEST_F(ChangePhoneTest, ThreeWrongNumbersADayThenOnlyTheNextDayTriesAgain) {
    auto& change = openChange();
    EXPECT_EQ(change.titleLabel()->text(), "手机号验证");
    // Three wrong numbers give two tries left, then one, then the block message. The button is
    // enabled again after each one.
    for (const std::string& expected : {triesLeft(2), triesLeft(1), kThreeErrors}) {
        SCOPED_TRACE(expected);
        submit(kOtherTel);
        EXPECT_EQ(alertMessage(), expected);
        answer("确定");
        EXPECT_TRUE(change.enterBtn()->isEnabled());
    }
    // kUserPhoneWrong holds the tries left, and kUserSystemTime holds the day that count belongs
    // to.
    EXPECT_EQ(stored(kUserPhoneWrong), "0");
    EXPECT_EQ(stored(kUserSystemTime), "2026-01-05");
    EXPECT_EQ(requestCount(kUnbindPath), 3u);

    // Blocked on the device for the rest of the day, even for the right number.
    driver().advance(13 * kHour);  // 23:00
    submit(kOldTel);
    EXPECT_EQ(alertMessage(), kThreeErrors);
    answer("确定");
    EXPECT_EQ(requestCount(kUnbindPath), 3u);

    // After midnight the count starts again from three.
    driver().advance(1 * kHour + 30);
    submit(kOtherTel);
    EXPECT_EQ(alertMessage(), triesLeft(2));
    answer("确定");
    EXPECT_EQ(stored(kUserSystemTime), "2026-01-06");
    EXPECT_EQ(requestCount(kUnbindPath), 4u);
}

TEST_F(ChangePhoneTest, ABlockedCountIsFreedOnTheSameDayOfTheNextMonth) {
    struct Case {
        const char* name;
        const char* storedDay;  // kUserSystemTime of the block
        double moveBy;          // from 10:00 on 5 January
        bool blocked;
    } cases[] = {
        {"same date", "2026-01-05", 2 * kHour, true},
        {"next month, same day", "2026-01-05", 31 * kDay, false},
        {"next year, same day and month", "2026-01-05", 365 * kDay, false},
        {"a day of the month stored by an older version", "05", 0, false},
    };
    // TearDown and SetUp rebuild the fixture for each case, resetting the store, the model and the
    // clock before the stored block is written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        store().set(kUserPhoneWrong, "0");
        store().set(kUserSystemTime, c.storedDay);
        // Replaces the clock SetUp started. With a move of 0, the "05" stored value is compared on
        // kJan5 itself and still frees the count.
        kit::RunLoop::main().useVirtualClock(kJan5 + c.moveBy);
        openChange();
        submit(kOtherTel);
        EXPECT_EQ(alertMessage(), c.blocked ? kThreeErrors : triesLeft(2));
        EXPECT_EQ(requestCount(kUnbindPath), c.blocked ? 0u : 1u);
        // Every case rewrites the stored day to today's value, blocked or not.
        EXPECT_EQ(stored(kUserSystemTime), ChangePhoneViewController::today());
    }
}

TEST_F(ChangePhoneTest, TheRightNumberFreesTheIdentityAndTheKnownIdentityIsConfirmed) {
    store().set(kUserMac, "AA-BB-CC-DD-EE-FF");  // the venue log-in's MAC is not sent
    openChange();
    submit(kOldTel);
    EXPECT_FALSE(driver().visibleAlert()) << alertMessage();
    EXPECT_EQ(driver().topScreenClass(), "HasVerifiedViewController");

    // The unbinding sends only the ID and the number typed, with no name and no MAC.
    const auto unbind = server().script().requestsFor(kUnbindPath).back();
    EXPECT_EQ(unbind.names(), (std::vector<std::string>{"verifyString", "idcard", "tel", "sign"}));
    EXPECT_EQ(unbind.value("tel"), kOldTel);
    EXPECT_EQ(unbind.value("idcard"), kId);
    EXPECT_TRUE(unbind.accepted());
    const auto check = server().script().requestsFor(kCheckPath).back();
    EXPECT_EQ(check.value("idcard"), kId);
    EXPECT_EQ(check.value("name"), kName);
    EXPECT_EQ(check.value("tel"), kTel);  // the phone verified on this device
    EXPECT_EQ(check.value("telPromptType"), "1");
    EXPECT_EQ(check.value("mac"), "");
    EXPECT_TRUE(check.accepted());

    // The device's phone kTel, not kOldTel, ends up on UserModel, together with the photo from the
    // server record.
    auto& user = UserModel::sharedInstance();
    EXPECT_EQ(user.name(), kName);
    EXPECT_EQ(user.idCard(), kId);
    EXPECT_EQ(user.phoneNum(), kTel);
    EXPECT_EQ(user.photoData(), photo_);
    EXPECT_EQ(stored(kUserPhoneWrong), "3");  // a right number costs no try
}

TEST_F(ChangePhoneTest, TheCheckAgainRoutesAsTheNameAndIdScreen) {
    struct Case {
        const char* name;
        std::string body;    // the check's answer; "drop": none
        std::string button;  // the alert button pressed; empty: no alert expected
        const char* alert;   // the alert's message when one is expected
        const char* screen;  // the top screen afterwards
    } cases[] = {
        {"new identity", R"({"state":1,"result":0})", "", "", "PhotoVerifyViewController"},
        {"uploaded before", R"({"state":1,"result":"2"})", "", "", "PhotoVerifyViewController"},
        {"known identity without phone", R"({"state":1,"result":1,"tel":""})", "", "",
         "PhotoVerifyViewController"},
        {"unknown result", R"({"state":1,"result":3})", "", "", "ChangePhoneViewController"},
        {"not JSON", "<html>502</html>", "", "", "ChangePhoneViewController"},
        {"phone not verified", R"({"state":0,"error":9011,"message":"手机号尚未验证"})", "确定",
         "手机号尚未验证", "PhoneCodeViewController"},
        {"phone taken, yes", R"({"state":0,"error":9026,"message":"该手机号已绑定其他身份证"})", "是",
         "该手机号已绑定其他身份证", "PhoneCodeViewController"},
        {"phone taken, no", R"({"state":0,"error":9026,"message":"该手机号已绑定其他身份证"})", "否",
         "该手机号已绑定其他身份证", "QRMainViewController"},
        {"identity on another phone, change", R"({"state":0,"error":9037,"message":"是否变更手机号？"})",
         "确定", "是否变更手机号？", "ChangePhoneViewController"},
        {"identity on another phone, cancel", R"({"state":0,"error":9037,"message":"是否变更手机号？"})",
         "取消", "是否变更手机号？", "PhoneCodeViewController"},
        {"other refusal", R"({"state":0,"error":9002,"message":"姓名与身份证号码不一致"})", "确定",
         "姓名与身份证号码不一致", "ChangePhoneViewController"},
        {"refusal without message", R"({"state":0,"error":9002})", "确定", "验证失败，原因未知",
         "ChangePhoneViewController"},
        {"no answer", "drop", "确定", "验证失败，请稍后重试", "ChangePhoneViewController"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Clears UserModel so the identity checks below reflect only this case's answer.
        resetUser();
        openChange();
        // The unbinding succeeds in every case, so only the queued check reply differs.
        script(kUnbindPath, R"({"state":1,"message":"解绑成功"})");
        auto reply = sandbox::ScriptedReply::json(c.body);
        reply.drop = c.body == "drop";
        server().script().queue(kCheckPath, reply);
        submit(kOldTel);
        // The HUD carried over from the unbinding must be gone once the check answer is handled.
        EXPECT_FALSE(kit::ProgressHUD::isVisible()) << hud();
        if (c.button.empty()) {
            EXPECT_FALSE(driver().visibleAlert()) << alertMessage();
        } else {
            EXPECT_EQ(alertMessage(), c.alert);
            answer(c.button);
        }
        EXPECT_EQ(driver().topScreenClass(), c.screen);
        auto& user = UserModel::sharedInstance();
        // Refusals leave both fields empty. Any JSON answer with state 1 stores the entered
        // identity, even when the screen stays put.
        if (c.body.find(R"("state":0)") != std::string::npos) {
            EXPECT_FALSE(user.idCard());
            EXPECT_FALSE(user.name());
        } else if (c.body.front() == '{') {
            EXPECT_EQ(user.idCard(), kId);
            EXPECT_EQ(user.name(), kName);
        }
        if (std::string(c.screen) == "PhotoVerifyViewController") {
            // Presented over the stack, which went back to its root beneath.
            EXPECT_EQ(rootStack()->viewControllers().size(), 1u);
        }
    }
}

// Only the "wrong number" case lowers the count. Its error is the string "9038" with a message,
// and the alert appends the tries left to that message. A numeric 9038 without a message leaves 3.
// No case sends the check.
TEST_F(ChangePhoneTest, AnswersOfTheUnbinding) {
    struct Case {
        const char* name;
        std::string body;  // "drop": none
        const char* alert;
        const char* triesLeft;
    } cases[] = {
        {"not a dictionary", "[1,2]", "网络连接失败，请检查网络", "3"},
        {"refused without message", R"({"state":0,"error":9038})", "获取失败，原因未知", "3"},
        {"refused otherwise", R"({"state":0,"error":9039,"message":"该身份证尚未认证"})", "该身份证尚未认证",
         "3"},
        {"wrong number", R"({"state":0,"error":"9038","message":"号码不对"})", "号码不对,您还有2次验证机会",
         "2"},
        {"no answer", "drop", "验证失败，请稍后重试", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto& change = openChange();
        auto reply = sandbox::ScriptedReply::json(c.body);
        reply.drop = c.body == "drop";
        server().script().queue(kUnbindPath, reply);
        // Capture makes it possible to assert that no "error=" line is written for any of these
        // answers.
        kit::Log::startCapture();
        submit(kOldTel);
        EXPECT_EQ(alertMessage(), c.alert);
        EXPECT_FALSE(kit::ProgressHUD::isVisible()) << hud();
        EXPECT_TRUE(change.enterBtn()->isEnabled());
        EXPECT_EQ(stored(kUserPhoneWrong), c.triesLeft);
        EXPECT_EQ(requestCount(kCheckPath), 0u);
        // The screen writes no "error=" line for a failed request.
        EXPECT_FALSE(kit::Log::capturedContains("error="));
        kit::Log::stopCapture();
    }
}

TEST_F(ChangePhoneTest, WithoutNetworkAfterTheUnbindingTheCheckIsNotSent) {
    openChange();
    auto held = sandbox::ScriptedReply::json(R"({"state":1,"message":"解绑成功"})");
    // The unbinding reply is held, so the network can be lost between the unbinding and the check.
    held.hold = true;
    server().script().queue(kUnbindPath, held);
    typeInto("请输入原绑定手机号验证", kOldTel);
    tap("确认提交");
    EXPECT_EQ(hud(), "正在提交，请稍后...");
    // Waits until the unbinding request is actually pending at the server before going offline.
    ASSERT_TRUE(server().script().waitForHeld(1));
    goOffline();
    server().script().release(kUnbindPath);
    // The same HUD switches to error mode with the no-network text, instead of the check being
    // sent.
    ASSERT_TRUE(waitFor([] { return kit::ProgressHUD::currentText() == "网络无连接，请检查"; }));
    EXPECT_EQ(kit::ProgressHUD::currentMode(), kit::HUDMode::Error);
    // After three seconds of driver time the error HUD must be hidden.
    driver().advance(3);
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
    EXPECT_EQ(requestCount(kCheckPath), 0u);
}

TEST_F(ChangePhoneTest, TheDeviceRefusesWhatCannotBeAPhoneNumber) {
    auto& change = openChange();
    struct Case {
        std::string typed;
        const char* alert;
    } cases[] = {
        {"", "手机号不能为空"},
        {"1390013900", "手机号必须为11位"},
        {"139001390001", "手机号必须为11位"},  // the field takes any length
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each number is refused before any request, and the field keeps exactly what was typed.
        submit(c.typed);
        EXPECT_EQ(change.phoneField()->text(), c.typed);
        EXPECT_EQ(alertMessage(), c.alert);
        answer("确定");
        EXPECT_TRUE(change.enterBtn()->isEnabled());
    }
    // Offline, this screen shows an alert with a 确定 button rather than an error HUD.
    goOffline();
    submit(kOldTel);
    EXPECT_EQ(alertMessage(), "网络无连接，请检查");
    answer("确定");
    EXPECT_EQ(requestCount(kUnbindPath), 0u);
    // The first press of the day set the count.
    EXPECT_EQ(stored(kUserPhoneWrong), "3");
    EXPECT_EQ(stored(kUserSystemTime), "2026-01-05");
}

TEST_F(ChangePhoneTest, BackReturnsToTheRootAndTheScreenDraws) {
    // Both screen sizes must draw the partly typed number and must return to the main screen on
    // back.
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        // The store is set again on every pass, because openChange launches the app afresh.
        store().set(kUserTelPhone, kTel);
        auto& change = openChange();
        typeInto("请输入原绑定手机号验证", "1390013");
        // Draws with a seven-digit partial number in the field.
        expectShotDraws(std::string("change_phone_") + device);
        tapBack(change);
        EXPECT_EQ(driver().topScreenClass(), "QRMainViewController");
    }
}

TEST_F(ChangePhoneTest, OnAnIPhone4ThePhotoStepIsPushedAsTheNameAndIdScreenDoes) {
    useDevice("320x480");
    store().set(kUserTelPhone, kTel);
    openChange();
    script(kUnbindPath, R"({"state":1,"message":"解绑成功"})");
    script(kCheckPath, R"({"state":1,"result":0})");
    submit(kOldTel);
    EXPECT_EQ(driver().topScreenClass(), "PhotoVerifyViewController");
    // On the stack, so that its back button and its return to the card screen find one.
    EXPECT_EQ(rootStack()->topViewController()->className(), "PhotoVerifyViewController");
    // The stack holds three screens: the root, the change screen and the photo screen on top.
    EXPECT_EQ(rootStack()->viewControllers().size(), 3u);
}
