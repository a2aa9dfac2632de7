// The pay password against the sandbox operator: creating, changing, verifying with the daily
// try counter on the server's clock, the lock and the forgotten-password road.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IdentityFixture.h"
#include "identity/NotifyViewController.h"
#include "kit/foundation/RunLoop.h"
#include "venue/TwoCodeResultViewController.h"
#include "wallet/GiveEachOtherCoin.h"
#include "wallet/MyNewWalletViewController.h"
#include "wallet/WalletPassWordViewController.h"

namespace {

using identity_test::IdentityFixture;
using identity_test::kId;
using identity_test::kName;
using identity_test::kTel;
using Step = WalletPassWordViewController::Step;

// Every verification asks this path for the server's clock before comparing digests, so counting
// its requests shows whether a check ran.
constexpr const char* kTimePath = "Appapi/Coin/getTime";
// A new pay password is saved here, and a changed one goes to the edit path below.
constexpr const char* kSetPath = "Appapi/Password/setPaymentPwd";
constexpr const char* kEditPath = "Appapi/Password/editPaymentPwd";
// The venue code handed to verification steps; it must come back unchanged on every fresh step and
// on the result screen.
constexpr const char* kVenueCode = "QZVCODE20240315";
// MD5 of the six digits, as the server and the store keep them.
constexpr const char* k123456 = "e10adc3949ba59abbe56e057f20f883e";
constexpr const char* k111111 = "96e79218965eb72c92a549dd5a330112";
constexpr const char* k222222 = "e3ceb5881a0a1fdaad01296d7554868d";
// 2024-03-15 12:00:00 in Shanghai, the device's zone.
constexpr double kNoon = 1710475200;

// Starts each test with a known identity and a login account in the store, the operator knowing
// that identity, and the log captured so tests can assert the digests never reach it. The helpers
// push pay-password steps, type digits and script the server's clock.
class WalletPassWordTest : public IdentityFixture {
protected:
    void SetUp() override {
        IdentityFixture::SetUp();
        store().set(kUserIdCard, kId);
        store().set(kUserName, kName);
        store().set(kUserTelPhone, kTel);
        store().set(kUserPhotoData, kit::Data{0xff, 0xd8, 0xff, 0xd9});
        // An account already given, so the tab screen under the test raises no account prompt.
        store().set(kUserloginName, "ov00000001");
        store().set(kUserloginPassWord, "kept");
        operatorKnowsIdentity();
        kit::Log::startCapture();
    }
    // Capture stops before the base teardown, the reverse of the order in SetUp.
    void TearDown() override {
        kit::Log::stopCapture();
        IdentityFixture::TearDown();
    }

    // Launches and pushes `below` and then the pay-password step set up by `configure`.
    std::shared_ptr<WalletPassWordViewController> openPay(
        const std::function<void(WalletPassWordViewController&)>& configure,
        const std::vector<std::shared_ptr<kit::ViewController>>& below = {}) {
        // launch() comes first so the root stack exists. `configure` runs before the push, so the
        // flags are in place before the screen is on the stack, and running until idle lets the
        // push finish before the test reads the screen.
        launch();
        for (const auto& screen : below) rootStack()->push(screen, true);
        auto pay = std::make_shared<WalletPassWordViewController>();
        configure(*pay);
        rootStack()->push(pay, true);
        driver().runUntilIdle();
        return pay;
    }
    // A verifying step for a venue payment: not the confirm half of a change, not a coin gift, and
    // carrying kVenueCode for the result screen.
    std::shared_ptr<WalletPassWordViewController> openVerifyForVenue() {
        return openPay([](auto& pay) {
            pay.RePassState = false;
            pay.isVerifyPW = true;
            pay.isGivePW = false;
            pay.QrCode = kVenueCode;
        });
    }

    // Null when the top screen is not a pay step, which stepPrompt and stepTitle turn into a
    // marker text.
    WalletPassWordViewController* topPay() const {
        return dynamic_cast<WalletPassWordViewController*>(driver().topScreen());
    }
    std::size_t stackSize() const { return rootStack()->viewControllers().size(); }

    // Types the digits one key at a time, as the number pad does.
    void enter(const std::string& digits) {
        // An ASSERT inside a void helper ends only the helper, so the calling test goes on after a
        // refused key; the driver's last error gives the reason.
        for (char digit : digits) ASSERT_TRUE(driver().type(std::string(1, digit))) << driver().lastError();
    }
    // The server's clock for the next time request: `kNoon` plus the virtual clock.
    double serverNow() const { return kNoon + kit::RunLoop::main().now(); }
    // The reading goes out as a JSON integer, so any fraction of a virtual second is dropped.
    void scriptServerTime(double unixTime) {
        script(kTimePath, R"({"state":1,"message":"获取成功","time":)" +
                              std::to_string(static_cast<long long>(unixTime)) + "}");
    }
    // Enters six digits on a verification step and waits for what the check shows.
    void verifyWith(const std::string& digits) {
        // Scripted before typing, since the sixth digit sends the request at once.
        scriptServerTime(serverNow());
        const std::size_t before = requestCount(kTimePath);
        auto* step = driver().topScreen();
        enter(digits);
        ASSERT_TRUE(waitForRequests(kTimePath, before + 1));
        ASSERT_TRUE(waitFor([&] { return driver().visibleAlert() || driver().topScreen() != step; }));
    }
    // The reachability override takes effect on a turn of the main loop, hence the run until idle
    // before any notices are dismissed.
    void goOffline() {
        kit::Reachability::setOverride(kit::Reachability::Status::NotReachable);
        driver().runUntilIdle();
        while (driver().visibleAlert()) answer("好的");  // the app's own notice of the lost network
    }
    std::string stepPrompt() const { return topPay() ? topPay()->downlabel()->text() : "(no pay step)"; }
    std::string stepTitle() const { return topPay() ? topPay()->titleLabel()->text() : "(no pay step)"; }
};

}  // namespace

// Follows creation from the first entry, through a mismatch, to a held save. It shows that the
// digest is stored while the request is still unanswered, that the request carries the digest and
// not the digits, and that neither appears in the log.
TEST_F(WalletPassWordTest, CreatingSavesTheDigestAsItIsSent) {
    auto first = openPay([](auto& pay) { pay.FirstPass = std::nullopt; });
    EXPECT_EQ(first->step(), Step::CreateFirst);
    EXPECT_EQ(stepTitle(), "创建消费密码");
    EXPECT_EQ(stepPrompt(), "创建消费密码");
    EXPECT_TRUE(first->forgetButton()->isHidden());
    EXPECT_FALSE(driver().sees("忘记消费密码?"));
    // The passcode field holds the focus while the digit boxes show what it has received.
    EXPECT_TRUE(first->passcodeTextField()->isFirstResponder());

    enter("12345");
    // After five digits the fifth box, index 4, masks its digit, while the sixth box is still
    // empty and unmasked.
    EXPECT_TRUE(first->digitBox(4)->isSecureTextEntry());
    EXPECT_FALSE(first->digitBox(5)->isSecureTextEntry());
    enter("6");
    // Six digits push a new step screen instead of changing the current one, so the top pointer
    // must differ.
    ASSERT_NE(topPay(), first.get());
    EXPECT_EQ(topPay()->step(), Step::CreateConfirm);
    EXPECT_EQ(stepPrompt(), "再次输入密码");

    // A different second entry asks for the confirmation again, with the same first entry.
    auto* confirm = topPay();
    enter("654321");
    EXPECT_EQ(alertMessage(), "两次密码不一致，请重新填写");
    answer("确定");
    ASSERT_NE(topPay(), confirm);
    EXPECT_EQ(topPay()->step(), Step::CreateConfirm);
    // The retry keeps the first entry as plain digits in FirstPass, and no save has been sent yet.
    EXPECT_EQ(topPay()->FirstPass, "123456");
    EXPECT_EQ(requestCount(kSetPath), 0u);

    // The sandbox holds this reply until it is released, which leaves time to read the HUD and the
    // store while the save is in flight.
    server().script().queue(kSetPath, [] {
        auto reply = sandbox::ScriptedReply::json(R"({"state":1,"message":"消费密码设置成功"})");
        reply.hold = true;
        return reply;
    }());
    // Set to YES so the success path can be seen to reset it to NO.
    store().set(kUserforgetPassWordState, kYES);
    enter("123456");
    EXPECT_EQ(hud(), "正在保存密码");
    // The answer is held, so the main loop has nothing to wake it: wait on the server itself.
    ASSERT_TRUE(server().script().waitForHeld(1));
    driver().runUntilIdle();
    EXPECT_EQ(stored(kUserPayword), k123456);  // before the server has answered
    server().script().release(kSetPath);
    // After the release the wallet home replaces the step without animation, the server's message
    // is shown and the HUD is gone.
    ASSERT_TRUE(waitFor([&] { return driver().topScreenClass() == "MyNewWalletViewController"; }));
    EXPECT_EQ(alertMessage(), "消费密码设置成功");
    EXPECT_FALSE(rootStack()->lastTransitionAnimated());
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
    EXPECT_EQ(stored(kUserPayword), k123456);
    EXPECT_EQ(stored(kUserforgetPassWordState), "NO");

    const auto sent = server().script().requestsFor(kSetPath);
    ASSERT_EQ(sent.size(), 1u);
    // The request carries exactly these four fields in this order, with the digest under password,
    // and the sandbox judged it Valid.
    EXPECT_EQ(sent[0].names(), (std::vector<std::string>{"verifyString", "idcard", "password", "sign"}));
    EXPECT_EQ(sent[0].value("idcard"), kId);
    EXPECT_EQ(sent[0].value("password"), k123456);
    EXPECT_EQ(sent[0].verdict, sandbox::Verdict::Valid);
    EXPECT_FALSE(kit::Log::capturedContains(k123456));
}

// A failed save leaves the digest stored and the confirm step on top, whatever the failure. State
// 0 shows the server's message, and another state without a message shows a fixed text. A body
// that is not JSON shows no alert, and a dropped connection shows the load-failure text.
TEST_F(WalletPassWordTest, ARefusedOrFailedSaveLeavesTheDigestStored) {
    struct Case {
        const char* name;
        sandbox::ScriptedReply reply;
        const char* alert;  // nullptr: none
    };
    auto dropped = sandbox::ScriptedReply::json("{}");
    dropped.drop = true;
    const Case cases[] = {
        {"refused", sandbox::ScriptedReply::json(R"({"state":0,"message":"消费密码格式不正确"})"),
         "消费密码格式不正确"},
        {"refused without a message", sandbox::ScriptedReply::json(R"({"state":2})"), "获取失败，原因未知"},
        {"not JSON", sandbox::ScriptedReply::json("<html>502</html>"), nullptr},
        {"connection dropped", dropped, "数据加载失败，请稍后重试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = openPay([](auto& pay) { pay.FirstPass = std::nullopt; });
        server().script().queue(kSetPath, c.reply);
        // Two equal entries move from the first step to the confirm step and send the save.
        enter("123456");
        enter("123456");
        // A hidden HUD marks the end of the request whichever way it failed; running until idle
        // then lets any alert appear.
        ASSERT_TRUE(waitFor([&] { return !kit::ProgressHUD::isVisible(); }));
        driver().runUntilIdle();
        if (c.alert) {
            EXPECT_EQ(alertMessage(), c.alert);
            answer("确定");
        }
        EXPECT_FALSE(driver().visibleAlert());
        EXPECT_EQ(stored(kUserPayword), k123456);
        EXPECT_EQ(topPay()->step(), Step::CreateConfirm);
        // The digest is removed and the app terminated, so the next row starts at the create step
        // with a fresh launch.
        store().remove(kUserPayword);
        sim_->terminate();
    }
}

// With a venue code and isAuthen false, a successful creation offers to pay at once. 支付 opens the
// result screen for kVenueCode without animation, and 取消 leaves only the root screen.
TEST_F(WalletPassWordTest, CreatingBeforeAVenuePaymentOffersToPayAtOnce) {
    for (const char* button : {"支付", "取消"}) {
        SCOPED_TRACE(button);
        // Removed on every pass so the step opens at creation rather than at verification.
        store().remove(kUserPayword);
        openPay([](auto& pay) {
            pay.FirstPass = std::nullopt;
            pay.isVerifyPW = true;
            pay.QrCode = kVenueCode;
            pay.isAuthen = false;
        });
        enter("123456");
        // The venue code is carried over onto the confirm step pushed by the first entry.
        EXPECT_EQ(topPay()->QrCode, kVenueCode);
        enter("123456");
        ASSERT_TRUE(waitForAlert());
        const auto alert = driver().visibleAlert();
        EXPECT_EQ(alert->title, "手机APP支付");
        EXPECT_EQ(alert->message, "消费密码设置成功");
        EXPECT_EQ(alert->buttons, (std::vector<std::string>{"取消", "支付"}));
        EXPECT_EQ(stored(kUserPayword), k123456);
        answer(button);
        if (std::string(button) == "支付") {
            auto* result = dynamic_cast<TwoCodeResultViewController*>(driver().topScreen());
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->isPass, kVenueCode);
            EXPECT_TRUE(result->isSuccessful);
            EXPECT_FALSE(rootStack()->lastTransitionAnimated());
        } else {
            EXPECT_EQ(stackSize(), 1u);
        }
        sim_->terminate();
    }
}

// A change goes old password, new password, confirmation. The old password is checked like any
// verification, against the server's clock. A mismatched confirmation falls back to the
// new-password step, while creation repeats the confirm step instead.
TEST_F(WalletPassWordTest, ChangingChecksTheOldPasswordThenSavesTheNewOne) {
    store().set(kUserPayword, k111111);
    auto wallet = std::make_shared<MyNewWalletViewController>();
    // The wallet home sits below because back on every change step jumps straight to it.
    auto old = openPay([](auto& pay) { pay.RePassState = false; }, {wallet});
    EXPECT_EQ(old->step(), Step::ChangeOld);
    EXPECT_EQ(stepTitle(), "修改消费密码");
    EXPECT_EQ(stepPrompt(), "输入旧的密码");
    EXPECT_TRUE(driver().sees("忘记消费密码?"));

    // The forget link disappears once the old password has passed.
    verifyWith("111111");
    EXPECT_FALSE(driver().visibleAlert());
    EXPECT_EQ(topPay()->step(), Step::ChangeNew);
    EXPECT_EQ(stepPrompt(), "输入新的密码");
    EXPECT_FALSE(driver().sees("忘记消费密码?"));
    enter("222222");
    EXPECT_EQ(topPay()->step(), Step::ChangeConfirm);
    EXPECT_EQ(stepPrompt(), "再次输入密码");

    // A different confirmation starts the new password over.
    enter("333333");
    EXPECT_EQ(alertMessage(), "两次密码不一致，请重新填写");
    answer("确定");
    EXPECT_EQ(topPay()->step(), Step::ChangeNew);
    enter("222222");

    // The back button of the new-password steps leads to the wallet home, second on the stack.
    const std::size_t deep = stackSize();
    // Each step pushed its own screen, so many screens stand above the wallet home and the back
    // jump passes over all of them.
    EXPECT_GT(deep, 5u);
    tapBack(*topPay());
    EXPECT_EQ(driver().topScreen(), wallet.get());
    rootStack()->push(old, false);  // the screen the wallet home opened, again
    driver().runUntilIdle();

    tapBack(*old);
    EXPECT_EQ(driver().topScreen(), wallet.get());  // the old-password step jumps back to it too
    EXPECT_FALSE(rootStack()->lastTransitionAnimated());

    // With no flags set and a digest still stored, the fresh step opens at the old-password check
    // again.
    auto again = std::make_shared<WalletPassWordViewController>();
    rootStack()->push(again, true);
    driver().runUntilIdle();
    verifyWith("111111");
    enter("222222");
    enter("222222");
    // The edit path receives the new digest for the stored id card, and the store now holds it.
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertMessage(), "消费密码修改成功");
    EXPECT_EQ(stored(kUserPayword), k222222);
    const auto sent = server().script().requestsFor(kEditPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("idcard"), kId);
    EXPECT_EQ(sent[0].value("password"), k222222);
    EXPECT_EQ(sent[0].verdict, sandbox::Verdict::Valid);
    answer("确定");
    EXPECT_EQ(driver().topScreenClass(), "MyNewWalletViewController");
    EXPECT_NE(driver().topScreen(), wallet.get());  // a new wallet home
    EXPECT_FALSE(kit::Log::capturedContains(k222222));
    EXPECT_FALSE(kit::Log::capturedContains(k111111));
}

// Starting at the confirm step with FirstPass set, a refused edit shows the server's message, yet
// the store keeps the new digest, as it does after a refused creation.
TEST_F(WalletPassWordTest, ARefusedChangeLeavesTheNewDigestStored) {
    store().set(kUserPayword, k111111);
    openPay([](auto& pay) {
        pay.RePassState = true;
        pay.FirstPass = "222222";
    });
    EXPECT_EQ(topPay()->step(), Step::ChangeConfirm);
    script(kEditPath, R"({"state":0,"message":"身份未认证"})");
    enter("222222");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertMessage(), "身份未认证");
    EXPECT_EQ(stored(kUserPayword), k222222);
}

// Each wrong check spends a try. At zero even the right digits meet the lock, and the tries come
// back only once the server's day, taken from the time reply, differs from the stored day.
TEST_F(WalletPassWordTest, FiveWrongEntriesADayThenTheLockUntilTheNextServerDay) {
    store().set(kUserPayword, k123456);
    openVerifyForVenue();
    EXPECT_EQ(topPay()->step(), Step::Verify);
    EXPECT_EQ(stepTitle(), "验证消费密码");
    EXPECT_EQ(stepPrompt(), "验证消费密码");
    EXPECT_TRUE(driver().sees("忘记消费密码?"));

    // Five wrong checks in a row: each stores the number of tries still left and replaces the step
    // with a fresh copy that keeps the venue code.
    for (int left = 4; left >= 0; --left) {
        SCOPED_TRACE(left);
        auto* step = topPay();
        verifyWith("000000");
        EXPECT_EQ(alertMessage(), "您还有" + std::to_string(left) + "次输入机会,密码不正确,请重新输入");
        EXPECT_EQ(stored(kUserPassWrong), std::to_string(left));
        answer("确定");
        ASSERT_NE(topPay(), step);  // a fresh copy of the step
        EXPECT_EQ(topPay()->step(), Step::Verify);
        EXPECT_EQ(topPay()->QrCode, kVenueCode);
    }
    EXPECT_EQ(stored(kUserCurrentTime), "2024-03-15");

    // Spent: even the right password only meets the lock; "取消" changes nothing.
    verifyWith("123456");
    EXPECT_EQ(alertMessage(), "您因5次错误输入消费密码，请重新进行身份认证，认证成功后可重新设置消费密码");
    EXPECT_EQ(alertButtons(), (std::vector<std::string>{"取消", "确定"}));
    answer("取消");
    // Cancelling the lock leaves the counter at 0 and the digest in place.
    EXPECT_EQ(stored(kUserPassWrong), "0");
    EXPECT_EQ(stored(kUserPayword), k123456);
    EXPECT_EQ(topPay()->step(), Step::Verify);

    // Late the same evening (the server's clock plus 8 seconds is still the 15th): still locked.
    driver().advance(1710518391 - serverNow());
    // Removing the sixth digit lets a single typed digit reach six again and send a new check.
    ASSERT_TRUE(driver().backspace());
    verifyWith("6");
    EXPECT_EQ(alertMessage(), "您因5次错误输入消费密码，请重新进行身份认证，认证成功后可重新设置消费密码");
    answer("取消");

    // One second later the server's day turns: five tries again, and the right one pays.
    driver().advance(1);
    ASSERT_TRUE(driver().backspace());
    verifyWith("6");
    EXPECT_FALSE(driver().visibleAlert());
    auto* result = dynamic_cast<TwoCodeResultViewController*>(driver().topScreen());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->isPass, kVenueCode);
    EXPECT_TRUE(result->isSuccessful);
    EXPECT_TRUE(rootStack()->lastTransitionAnimated());
    EXPECT_EQ(stored(kUserCurrentTime), "2024-03-16");
    EXPECT_EQ(stored(kUserPassWrong), "5");  // a right entry does not spend a try
}

// Each row sets the stored day and the counter, answers the time request with one reading and
// enters the right digits. The lock holds on the stored day while the counter is 0 or unreadable.
// A different or missing stored day refills to 5 and records the server's day, and one try left
// passes without a refill. For the month row, 1713153600 is kNoon plus 2678400 seconds, which is
// 31 days, so noon on 15 April.
TEST_F(WalletPassWordTest, TheServerDayDecidesWhenTheTriesComeBack) {
    struct Case {
        const char* name;
        const char* storedDay;  // nullptr: never set
        const char* triesLeft;
        double serverTime;
        bool locked;
        const char* dayAfter;
        const char* triesAfter;
    };
    const Case cases[] = {
        {"same day", "2024-03-15", "0", kNoon, true, "2024-03-15", "0"},
        {"8 seconds before midnight", "2024-03-15", "0", 1710518391, true, "2024-03-15", "0"},
        {"the 8 seconds reach midnight", "2024-03-15", "0", 1710518392, false, "2024-03-16", "5"},
        {"same day of the next month", "2024-03-15", "0", 1713153600, false, "2024-04-15", "5"},
        {"an old two-digit day", "15", "0", kNoon, false, "2024-03-15", "5"},
        {"first check ever", nullptr, "0", kNoon, false, "2024-03-15", "5"},
        {"one try left", "2024-03-15", "1", kNoon, false, "2024-03-15", "1"},
        {"an unreadable counter", "2024-03-15", "many", kNoon, true, "2024-03-15", "many"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store().set(kUserPayword, k123456);
        store().set(kUserPassWrong, c.triesLeft);
        if (c.storedDay) {
            store().set(kUserCurrentTime, c.storedDay);
        } else {
            store().remove(kUserCurrentTime);
        }
        openVerifyForVenue();
        // Scripted after the step opens and before the sixth digit sends the request.
        scriptServerTime(c.serverTime);
        enter("123456");
        // Either outcome ends the wait: the lock alert, or no pay step on top once the result
        // screen has been pushed.
        ASSERT_TRUE(waitFor([&] { return driver().visibleAlert() || !topPay(); }));
        if (c.locked) {
            EXPECT_EQ(alertMessage(),
                      "您因5次错误输入消费密码，请重新进行身份认证，认证成功后可重新设置消费密码");
        } else {
            EXPECT_EQ(driver().topScreenClass(), "TwoCodeResultViewController");
        }
        EXPECT_EQ(stored(kUserPassWrong), c.triesAfter);
        EXPECT_EQ(stored(kUserCurrentTime), c.dayAfter);
        sim_->terminate();
    }
}

// A time reply that cannot be read shows an alert and leaves both the counter and the day
// unchanged. In the last row, 86400 is one day after the Unix epoch.
TEST_F(WalletPassWordTest, ServerTimeRepliesThatCannotBeReadChangeNoCounter) {
    struct Case {
        const char* name;
        const char* body;
        const char* alert;
    };
    const Case cases[] = {
        {"not JSON", "<html>bad gateway</html>", "网络连接失败，请检查网络"},
        {"refused", R"({"state":0,"message":"服务器维护中"})", "服务器维护中"},
        {"refused without a message", R"({"state":0})", "获取失败，原因未知"},
        {"no time", R"({"state":1})", "获取失败，原因未知"},
        {"time not a number", R"({"state":1,"time":"soon"})", "获取失败，原因未知"},
        // Readings no server clock gives would otherwise format to an empty day and refill the tries.
        {"time far in the future", R"({"state":1,"time":1e300})", "获取失败，原因未知"},
        {"time far in the past", R"({"state":1,"time":-1e300})", "获取失败，原因未知"},
        {"time too long a number", R"({"state":1,"time":"99999999999999999999"})", "获取失败，原因未知"},
        {"time before 2000", R"({"state":1,"time":86400})", "获取失败，原因未知"},
    };
    store().set(kUserPayword, k123456);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store().set(kUserPassWrong, "3");
        store().set(kUserCurrentTime, "2024-03-15");
        openVerifyForVenue();
        script(kTimePath, c.body);
        // Wrong digits would spend a try if the reading were accepted, so a counter still at 3
        // shows that none was.
        enter("000000");
        ASSERT_TRUE(waitForAlert());
        EXPECT_EQ(alertMessage(), c.alert);
        EXPECT_EQ(stored(kUserPassWrong), "3");
        EXPECT_EQ(stored(kUserCurrentTime), "2024-03-15");
        sim_->terminate();
    }
    // A time given as numeric text is read like a number.
    openVerifyForVenue();
    script(kTimePath, R"({"state":1,"time":"1710475200"})");
    enter("123456");
    ASSERT_TRUE(waitFor([&] { return driver().topScreenClass() == "TwoCodeResultViewController"; }));
}

// Only a sixth digit starts a check, and only while online. Letters and return are refused by the
// field. Offline, the sixth digit shows a HUD that is gone within 2.1 seconds and sends no
// request. A seventh digit is ignored, and deleting it back to six checks again.
TEST_F(WalletPassWordTest, OnlySixDigitsActAndRetypingTheLastChecksAgain) {
    store().set(kUserPayword, k123456);
    auto pay = openVerifyForVenue();
    enter("00000");
    ASSERT_TRUE(driver().type("a"));  // no letters: the number pad has none
    EXPECT_EQ(pay->passcodeTextField()->text(), "00000");
    ASSERT_TRUE(driver().type("\n"));
    EXPECT_EQ(pay->passcodeTextField()->text(), "00000");

    // Offline at the sixth digit: nothing is sent and the digits stay.
    goOffline();
    enter("0");
    EXPECT_EQ(hud(), "网络无连接，请检查网络");
    driver().advance(2.1);
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
    EXPECT_EQ(requestCount(kTimePath), 0u);
    EXPECT_EQ(pay->passcodeTextField()->text(), "000000");

    // A seventh digit does nothing; taking it back reaches six again and checks.
    kit::Reachability::setOverride(kit::Reachability::Status::ViaWiFi);
    driver().runUntilIdle();
    enter("0");
    EXPECT_EQ(requestCount(kTimePath), 0u);
    scriptServerTime(kNoon);
    ASSERT_TRUE(driver().backspace());
    ASSERT_TRUE(waitForRequests(kTimePath, 1));
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertMessage(), "您还有4次输入机会,密码不正确,请重新输入");
    // The time request carries only verifyString, neither the digest nor the id card.
    EXPECT_EQ(server().script().requestsFor(kTimePath)[0].names(), std::vector<std::string>{"verifyString"});
}

// In a coin-gift verification, back after a failed check jumps to the gift screen, and a right
// entry pushes a new gift screen marked as passed.
TEST_F(WalletPassWordTest, CoinGiftPassesToTheGiftScreenAndBackLeadsToIt) {
    store().set(kUserPayword, k123456);
    auto middle = std::make_shared<MyNewWalletViewController>();
    auto gift = std::make_shared<GiveEachOtherCoin>();
    openPay(
        [](auto& pay) {
            pay.RePassState = false;
            pay.isVerifyPW = true;
            pay.isGivePW = true;
        },
        {middle, gift});
    // The wrong entry's alert is dismissed so that back can be tapped on the step.
    verifyWith("000000");
    answer("确定");
    tapBack(*topPay());
    EXPECT_EQ(driver().topScreen(), gift.get());  // the third screen of the stack

    auto pay = std::make_shared<WalletPassWordViewController>();
    pay->isVerifyPW = true;
    pay->isGivePW = true;
    rootStack()->push(pay, true);
    driver().runUntilIdle();
    verifyWith("123456");
    auto* passed = dynamic_cast<GiveEachOtherCoin*>(driver().topScreen());
    ASSERT_NE(passed, nullptr);
    EXPECT_NE(passed, gift.get());
    EXPECT_TRUE(passed->isPassGivePW);
}

// Both roads to forgetting, the forget link and the lock alert, lead to the same choice.
// Cancelling changes nothing. Confirming opens the disclaimer again, sets the forget state to YES,
// deletes the digest and the identity from the store, refills the tries to 5 and clears the user
// model's name.
TEST_F(WalletPassWordTest, ForgettingStartsTheVerificationOverAndLocksThePayPassword) {
    struct Case {
        const char* name;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"forget button",
         [this] {
             tap("忘记消费密码?");
             EXPECT_EQ(alertMessage(), "忘记密码，请重新验证身份");
         }},
        {"lock alert",
         [this] {
             store().set(kUserPassWrong, "0");
             store().set(kUserCurrentTime, "2024-03-15");
             // On the second ask the field still holds the six digits of the first, so they are
             // cleared before six more are typed.
             if (topPay()->passcodeTextField()->text().size() == 6) {
                 ASSERT_TRUE(driver().backspace(6));
             }
             verifyWith("123456");
             EXPECT_EQ(alertMessage(),
                       "您因5次错误输入消费密码，请重新进行身份认证，认证成功后可重新设置消费密码");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store().set(kUserPayword, k123456);
        store().set(kUserforgetPassWordState, kNO);
        UserModel::sharedInstance().setName(kName);
        openVerifyForVenue();
        c.ask();
        EXPECT_EQ(alertButtons(), (std::vector<std::string>{"取消", "确定"}));
        answer("取消");
        EXPECT_EQ(stored(kUserPayword), k123456);
        EXPECT_EQ(stored(kUserforgetPassWordState), "NO");

        // Asked again on the same step, this time to confirm.
        c.ask();
        answer("确定");
        EXPECT_EQ(driver().topScreenClass(), "NotifyViewController");
        EXPECT_EQ(stored(kUserforgetPassWordState), "YES");
        for (const char* key : {kUserPayword, kUserIdCard, kUserName, kUserPhotoData, kUserTelPhone})
            EXPECT_FALSE(store().has(key)) << key;
        EXPECT_EQ(stored(kUserPassWrong), "5");
        EXPECT_FALSE(UserModel::sharedInstance().name());
        sim_->terminate();
        // Terminating does not bring back the identity that confirming deleted, so it is written
        // again for the next row.
        store().set(kUserIdCard, kId);
        store().set(kUserName, kName);
        store().set(kUserTelPhone, kTel);
        store().set(kUserPhotoData, kit::Data{0xff, 0xd8, 0xff, 0xd9});
    }
}

// An empty digest counts as none, so a step that is not verifying opens at creation rather than at
// the old-password check.
TEST_F(WalletPassWordTest, AnEmptyStoredPasswordIsNoPassword) {
    store().set(kUserPayword, "");
    openPay([](auto& pay) { pay.isVerifyPW = false; });
    EXPECT_EQ(topPay()->step(), Step::CreateFirst);
    EXPECT_EQ(stepTitle(), "创建消费密码");
}

// Three steps are drawn on two screen sizes, and each drawing goes to expectShotDraws under a name
// made of the step and the device.
TEST_F(WalletPassWordTest, EveryStepDraws) {
    struct Shot {
        const char* name;
        std::function<void()> show;
    } shots[] = {
        {"pay_create",
         [this] {
             openPay([](auto& pay) { pay.FirstPass = std::nullopt; });
             enter("12");
         }},
        {"pay_verify",
         [this] {
             store().set(kUserPayword, k123456);
             openVerifyForVenue();
             enter("1234");
         }},
        {"pay_change_confirm",
         [this] {
             store().set(kUserPayword, k123456);
             openPay([](auto& pay) {
                 pay.RePassState = true;
                 pay.FirstPass = "222222";
             });
         }},
    };
    for (const char* device : {"375x667", "320x480"}) {
        for (const auto& shot : shots) {
            SCOPED_TRACE(std::string(device) + " " + shot.name);
            useDevice(device);
            // Written again before every shot so the tab screen raises no account prompt, as set
            // up in SetUp.
            store().set(kUserIdCard, kId);
            store().set(kUserloginName, "ov00000001");
            store().set(kUserloginPassWord, "kept");
            shot.show();
            expectShotDraws(std::string(shot.name) + "_" + device);
            sim_->terminate();
        }
    }
}
