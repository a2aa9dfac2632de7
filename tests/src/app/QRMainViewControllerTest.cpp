/*
 * Tests the tab screen on TabScreenFixture, which runs the app against a scripted operator server
 * and a fresh store per device. Each test seeds the store with helpers such as storeIdentity and
 * storeAccount, launches, then waits for requests by path and checks what was sent, what was
 * stored and what is on show. script(path, body) sets the server's next reply for a path. prompt()
 * finds the open account prompt among the tab screen's children, and confirmWith types into it as
 * a person would. The tests cover page switching, the mailbox check made on each appearance,
 * remote wipes, the proposed account and its password change, and the pay-password reminder.
 */
#include "app/QRMainViewController.h"

#include <gtest/gtest.h>

#include "identity/GesturePasswordHash.h"

#include "app/FirstViewController.h"
#include "app/SecondViewController.h"
#include "app/ThirdTableViewCell.h"
#include "app/ThirdViewController.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/TextField.h"
#include "support/FourthViewController.h"
#include "ui/TavroAlertView.h"
#include "wallet/WalletPassWordViewController.h"

#include "src/app/TabScreenFixture.h"

using namespace tab_test;

namespace {

// Request paths used both to count requests and to script replies.
constexpr const char* kCheck = "Appapi/Security/checkEmailStatus";
constexpr const char* kCreateUser = "Appapi/UserManage/createUser";
constexpr const char* kEditPassword = "Appapi/UserManage/editPassword";

class TabScreenTest : public TabScreenFixture {
protected:
    // The account prompt on show over the tab screen, if any.
    TavroAlertView* prompt() const {
        // Null when no tab screen is up; otherwise the first child prompt that is still open.
        auto* screen = tabs();
        if (!screen) return nullptr;
        for (const auto& child : screen->childViewControllers()) {
            auto* alert = dynamic_cast<TavroAlertView*>(child.get());
            if (alert && !alert->isClosed()) return alert;
        }
        return nullptr;
    }
    // Replaces the prompt's password with `text` as a person would, then presses "确认".
    void confirmWith(const std::string& text) {
        auto* alert = prompt();
        ASSERT_NE(alert, nullptr) << "no account prompt";
        // The tap focuses the password field so the key presses that follow reach it.
        ASSERT_TRUE(driver().tap(alert->txt().get())) << driver().lastError();
        // Forty backspaces clear whatever is there, such as a proposed password; the longest case
        // typed is 19 characters.
        ASSERT_TRUE(driver().backspace(40));
        // Nothing is typed for an empty string, leaving the field cleared.
        if (!text.empty()) {
            ASSERT_TRUE(driver().type(text));
        }
        // Checks that the field holds exactly the text before confirming.
        ASSERT_EQ(alert->txt()->text(), text);
        tap("确认");
    }
    // Launches with an identity the operator knows and gets its account proposal.
    void launchToAccountPrompt() {
        storeIdentity();
        // With the identity known to the operator, the account request at launch returns a
        // proposal, which opens the prompt.
        operatorKnowsIdentity();
        launch();
        ASSERT_TRUE(waitFor([&] { return prompt() != nullptr; }));
    }
    // Pushes a screen from the home tab and comes back: one more appearance of the tab screen.
    void visitNearbyAndReturn() {
        kit::Settings::standard().set(CityPickerCommonCityArray,
                                      kit::Value::Array{"299"});  // the list has a city
        tap("附近");
        ASSERT_EQ(top(), "NetBarViewController");
        // Coming back makes the tab screen appear again, which sends another mailbox check.
        ASSERT_TRUE(driver().back());
        ASSERT_EQ(top(), "QRMainViewController");
    }
};

}  // namespace

namespace {
// The device keeps only a salted hash of the account password.
bool keptAccountPassword(const std::string& password) {
    auto kept = kit::Settings::standard().text(kUserloginPassWord);
    // True only when a value is stored, it differs from the plain password, and the hash check
    // accepts it; with nothing stored the answer is false.
    return kept && *kept != password && GesturePasswordHash::matches(password, *kept);
}
}  // namespace

TEST_F(TabScreenTest, NarrowScreensOverlapTheItemsWhichStillReportTheirOwnPage) {
    newDevice("320x480");
    launch();
    auto& items = tabs()->tabBar()->tabBarItems();
    ASSERT_EQ(items.size(), 4u);
    // Drawn left to right as 首页, 应用, 关于, 我的; items are kept by page index.
    EXPECT_NEAR(items[0]->frame().x(), -20.8, 1e-9);
    EXPECT_NEAR(items[1]->frame().x(), 64.4, 1e-9);
    EXPECT_NEAR(items[3]->frame().x(), 149.6, 1e-9);
    EXPECT_NEAR(items[2]->frame().x(), 234.8, 1e-9);
    // The first appearance moves the bar to its full 49 points at the bottom.
    EXPECT_EQ(tabs()->tabBar()->frame(), kit::Rect(0, 480 - 49, 320, 49));

    tap("关于");
    // The state follows the page index, not the drawing order: "关于" gives 3 and "我的" gives 2.
    EXPECT_EQ(tabs()->curState(), 3);
    EXPECT_NE(tabs()->fourthVC(), nullptr);
    tap("我的");
    EXPECT_EQ(tabs()->curState(), 2);
    EXPECT_EQ(tabs()->tabBar()->activeIndex(), 2u);
}

TEST_F(TabScreenTest, SwitchingPagesKeepsThreeAndRemakesThePersonalCentreWithOneMailboxCheck) {
    launch();
    // Launch sends one mailbox check; waiting for its answer means any later count comes from the
    // taps.
    ASSERT_TRUE(waitForAnswered(kCheck, 1));
    auto* screen = tabs();
    ASSERT_NE(screen, nullptr);
    auto home = screen->firstVC();
    EXPECT_EQ(screen->curState(), 0);

    tap("我的");
    // Opening the personal centre sends a second check.
    ASSERT_TRUE(waitForRequests(kCheck, 2));
    auto centre = screen->thirdVC();
    ASSERT_NE(centre, nullptr);
    EXPECT_TRUE(centre->SurePut());
    // The page on show is the newest child.
    EXPECT_EQ(screen->childViewControllers().back(), centre);

    // The active item does nothing: no new page, no request.
    tap("我的");
    // After things settle there are still two checks, proving the repeat tap sent none.
    EXPECT_TRUE(waitForQuiet());
    EXPECT_EQ(screen->thirdVC(), centre);
    EXPECT_EQ(requests(kCheck).size(), 2u);

    tap("首页");
    EXPECT_EQ(screen->firstVC(), home);
    // preState records the page that was left, here the personal centre.
    EXPECT_EQ(screen->preState(), 2);
    tap("我的");
    ASSERT_TRUE(waitForRequests(kCheck, 3));
    // A later visit builds a new personal centre page.
    EXPECT_NE(screen->thirdVC(), centre);

    tap("应用");
    auto web = screen->secondVC();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(screen->curState(), 1);
    // An inline entry's notice while the web-app page is on show changes nothing.
    kit::NotificationCenter::defaultCenter().post(kOpenSecondVC);
    EXPECT_EQ(screen->curState(), 1);
    EXPECT_EQ(screen->secondVC(), web);
    EXPECT_EQ(screen->tabBar()->activeIndex(), 1u);

    tap("关于");
    EXPECT_EQ(screen->childViewControllers().back(), screen->fourthVC());
    EXPECT_EQ(screen->tabBar()->activeIndex(), 3u);
    EXPECT_EQ(requests(kCheck).size(), 3u);
    // Only the page on show is a child of the tab screen.
    EXPECT_EQ(screen->childViewControllers().size(), 1u);
}

// Each visit of the personal centre makes a new page, and the last visit's page goes only after
// the new one has filled its menu: the pictures both show pass to the new page as they are (the
// same decoded pictures, their pixels kept), not read from disk again once the old page let go.
TEST_F(TabScreenTest, ARepeatVisitOfThePersonalCentreTakesOverThePicturesTheLastPageShowed) {
    storePhone();
    storeIdentity();                   // two stars on the star-level row
    storeAccount();                    // no account step at launch
    store().set(kUserEmilState, "1");  // the menu shows on the first visit
    launch();
    tap("我的");
    ASSERT_TRUE(waitForQuiet());
    // Collects the icon of each row in section 0, then the star image if there is one, in that
    // order.
    auto pictures = [](ThirdViewController& page) {
        std::vector<std::shared_ptr<kit::Image>> out;
        auto& table = *page.homeTableView();
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            auto cell = std::dynamic_pointer_cast<ThirdTableViewCell>(table.cellForRowAtIndexPath({0, row}));
            if (cell) out.push_back(cell->cellImage()->image());
        }
        if (page.imagelittlestar4()) out.push_back(page.imagelittlestar4()->image());
        return out;
    };
    // Weak, so the test does not keep the old page alive and can see it go.
    std::weak_ptr<ThirdViewController> lastPage = tabs()->thirdVC();
    std::vector<std::weak_ptr<kit::Image>> shown;
    // Weak pointers only: the images stay alive afterwards only if the new page holds them, and
    // lock succeeds only then.
    for (const auto& picture : pictures(*tabs()->thirdVC())) shown.push_back(picture);
    ASSERT_EQ(shown.size(), 8u);  // seven row icons and the star

    tap("首页");
    tap("我的");
    ASSERT_TRUE(waitForQuiet());
    // The old page is gone once the new one has filled its menu.
    EXPECT_TRUE(lastPage.expired());
    const auto now = pictures(*tabs()->thirdVC());
    ASSERT_EQ(now.size(), shown.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        SCOPED_TRACE(now[i]->name());
        // The same image objects, not equal copies.
        EXPECT_EQ(now[i].get(), shown[i].lock().get());
    }
}

TEST_F(TabScreenTest, TheMailboxCheckSendsTheStoredGuidOrNullAndTheIdNumberOrNothing) {
    launch();
    ASSERT_TRUE(waitForRequests(kCheck, 1));
    auto first = requests(kCheck)[0];
    EXPECT_TRUE(first.accepted()) << first.reason;
    // With no GUID stored the check sends "(null)"; with no ID it sends an empty idcard.
    EXPECT_EQ(first.value("GUID"), "(null)");
    EXPECT_EQ(first.value("idcard"), "");
    // Without an identity no account request is made.
    EXPECT_TRUE(requests(kCreateUser).empty());

    storeIdentity();
    storeAccount();
    store().set(kUserIdtimea, "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // Another appearance after the GUID and identity are stored sends them in the next check.
    visitNearbyAndReturn();
    ASSERT_TRUE(waitForRequests(kCheck, 2));
    auto second = requests(kCheck)[1];
    EXPECT_TRUE(second.accepted()) << second.reason;
    EXPECT_EQ(second.value("GUID"), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(second.value("idcard"), kId);
}

TEST_F(TabScreenTest, EveryReturnFromAPushedScreenStoresTheMailboxStateTheServerReports) {
    storeAccount();  // no account step: only the mailbox reaches the server
    launch();
    ASSERT_TRUE(waitForAnswered(kCheck, 1));
    EXPECT_EQ(stored(kUserEmilState), "2");  // the demo operator knows no mailbox for this install

    // Each case gives the reply, the state expected in the store afterwards and a log line
    // expected, if any.
    struct Case {
        const char* reply;
        const char* state;
        const char* logLine;
    } cases[] = {
        {R"({"state":1,"result":0})", "0", "安全信箱尚未激活"},
        {R"({"state":1,"result":1})", "1", "此APP可以使用"},
        {R"({"state":1,"result":2})", "2", "此APP未绑定信箱"},
        {R"({"state":1,"result":"1"})", "1", "此APP可以使用"},
        {R"({"state":1,"result":3})", "1", nullptr},  // unknown: unchanged
        {R"({"state":0,"result":0,"message":"x"})", "1", nullptr},
        {R"(["state",1])", "1", nullptr},
        {"<html>busy</html>", "1", nullptr},
    };
    // The one check launch already sent.
    std::size_t sent = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Restarting capture means any log line found must come from this case.
        kit::Log::stopCapture();
        kit::Log::startCapture();
        script(kCheck, c.reply);
        visitNearbyAndReturn();
        ASSERT_TRUE(waitForAnswered(kCheck, ++sent));
        EXPECT_EQ(stored(kUserEmilState), c.state);
        if (c.logLine) {
            EXPECT_TRUE(kit::Log::capturedContains(c.logLine));
        }
        // The answer is silent whatever it says.
        EXPECT_FALSE(driver().visibleAlert());
        EXPECT_EQ(top(), "QRMainViewController");
    }
}

TEST_F(TabScreenTest, ARemoteWipeEmptiesTheStoreAndLeavesTheScreenAsItIs) {
    storePhone();
    storeIdentity();
    storeAccount();
    store().set(kUserEmilState, "1");
    store().set(kUserMac, "00:11:22:33:44:55");
    launch();
    ASSERT_TRUE(waitForAnswered(kCheck, 1));
    store().set(kUserGesturePassword, "digest");  // set later: stored at launch it opens the lock
    // Result -1 triggers the wipe that the checks below expect.
    script(kCheck, R"({"state":1,"result":-1,"message":"此APP已通过安全邮箱锁定"})");
    visitNearbyAndReturn();
    ASSERT_TRUE(waitForAnswered(kCheck, 2));

    // Every personal key, credential and stored state is removed.
    for (const char* key : {kUserIdCard, kUserName, kUserTelPhone, kUserPhotoData, kUserloginName,
                            kUserloginPassWord, kUserGesturePassword, kUserEmilState, kUserMac}) {
        EXPECT_FALSE(store().has(key)) << key;
    }
    // The two error counters are written with the values shown rather than removed.
    EXPECT_EQ(stored(kUserPassWrong), "5");
    EXPECT_EQ(stored(kUserPhoneWrong), "3");
    EXPECT_TRUE(kit::Log::capturedContains("此APP已通过安全邮箱进行锁定"));
    EXPECT_FALSE(driver().visibleAlert());
    EXPECT_EQ(top(), "QRMainViewController");
    // The screen stays on the home page with no alert.
    EXPECT_EQ(tabs()->curState(), 0);
}

TEST_F(TabScreenTest, AnInstallTheOperatorLockedThroughTheMailboxIsWipedAtLaunch) {
    const std::string guid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    operatorKnowsIdentity();
    // The operator model links the stored GUID to the identity and marks its mailbox bound before
    // the lock.
    server_->withModel([&](sandbox::OperatorModel& model) {
        model.identities[kId].guid = guid;
        model.identities[kId].mailbox = sandbox::MailboxState::Bound;
        return 0;
    });
    // The admin lock must succeed before launch, or the test proves nothing.
    ASSERT_TRUE(server_->admin({"email", kId, "lock"}).value("ok", true));
    storePhone();
    storeIdentity();
    storeAccount();
    // Storing the same GUID lets the launch check match the locked install.
    store().set(kUserIdtimea, guid);
    launch();
    ASSERT_TRUE(waitForAnswered(kCheck, 1));
    EXPECT_FALSE(store().has(kUserIdCard));
    EXPECT_FALSE(store().has(kUserTelPhone));
    EXPECT_FALSE(store().has(kUserIdtimea));
    EXPECT_EQ(top(), "QRMainViewController");
}

TEST_F(TabScreenTest, WithoutNetworkAUserWithoutAccountGetsAPromptThatCannotBeClosed) {
    storeIdentity();
    // No network at launch, for a user who has no account yet.
    kit::Reachability::setOverride(kit::Reachability::Status::NotReachable);
    launch();
    auto* alert = prompt();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->labelTitle()->text(), "网络连接失败");
    EXPECT_EQ(alert->viewText()->text(), "网络连接失败，请检查网络后，重新启动程序");
    // With no buttons and no inputs the prompt offers no way to close it.
    EXPECT_TRUE(alert->buttons().empty());
    EXPECT_TRUE(alert->inputs().empty());
    EXPECT_EQ(alert->labelText()->text(), "");
    EXPECT_TRUE(driver().sees("网络连接失败，请检查网络后，重新启动程序"));
    // An hour of simulated time later the same prompt is still open.
    driver().advance(3600);
    EXPECT_EQ(prompt(), alert);
    // No account request was tried while offline.
    EXPECT_TRUE(requests(kCreateUser).empty());
}

TEST_F(TabScreenTest, TheProposedAccountIsOfferedAndKeptUnchangedWithoutARequest) {
    launchToAccountPrompt();
    auto created = requests(kCreateUser);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].value("idcard"), kId);
    // Reads the proposed name and password from the server's model, so the test does not have to
    // know them in advance.
    const auto [name, password] = server_->withModel([](sandbox::OperatorModel& model) {
        return std::make_pair(model.identities[kId].loginName, model.identities[kId].loginPassword);
    });

    auto* alert = prompt();
    EXPECT_EQ(alert->labelTitle()->text(), "账号设置");
    EXPECT_EQ(alert->viewText()->text(), "Ovidra平台为您分配了登录用户名及密码，为了安全使用请尽快修改密码");
    EXPECT_EQ(alert->labelText()->text(), "登录账号：" + name);
    EXPECT_EQ(alert->labelPassWord()->text(), "登录密码：");
    EXPECT_EQ(alert->txt()->text(), password);
    EXPECT_EQ(alert->txt()->placeholder(), "输入您的账号密码");
    // Not stored before the user answers, and never written to the log.
    EXPECT_FALSE(store().has(kUserloginName));
    // No captured log line contains the proposed password.
    for (const auto& line : kit::Log::captured()) EXPECT_EQ(line.find(password), std::string::npos) << line;

    // Confirming the password unchanged stores the name and a hash of the password.
    tap("确认");
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(stored(kUserloginName), name);
    EXPECT_TRUE(keptAccountPassword(password));
    EXPECT_TRUE(waitForQuiet());
    // An unchanged password sends no edit request.
    EXPECT_TRUE(requests(kEditPassword).empty());
}

TEST_F(TabScreenTest, ThePasswordMustHaveSixToEighteenCharactersAndIsSentWhenChanged) {
    launchToAccountPrompt();
    struct Case {
        std::string typed;
        const char* refusal;  // nullptr: sent to the server
    } cases[] = {
        {"", "密码不能为空"},
        {"abcde", "密码大于6位小于18位"},
        {"abcdefghij123456789", "密码大于6位小于18位"},
        {"abc-_@", nullptr},
        {"abcdefghij12345678", nullptr},
    };
    // Edit requests sent so far; a refused case must not add one.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_NE(prompt(), nullptr);
        confirmWith(c.typed);
        if (c.refusal) {
            EXPECT_EQ(alertMessage(), c.refusal);
            answer("确定");
            // The prompt again, with what was typed.
            ASSERT_NE(prompt(), nullptr);
            EXPECT_EQ(prompt()->txt()->text(), c.typed);
            EXPECT_TRUE(waitForQuiet());
            EXPECT_EQ(requests(kEditPassword).size(), sent);
            continue;
        }
        ASSERT_TRUE(waitForAnswered(kEditPassword, ++sent));
        auto edit = requests(kEditPassword).back();
        EXPECT_TRUE(edit.accepted()) << edit.reason;
        EXPECT_EQ(edit.value("idcard"), kId);
        EXPECT_EQ(edit.value("password"), c.typed);
        EXPECT_EQ(alertMessage(), "密码修改成功");
        answer("确定");
        EXPECT_TRUE(keptAccountPassword(c.typed));
        // Offer the prompt again for the next case, as a later run would.
        tabs()->showEdit(stored(kUserloginName), c.typed,
                         "Ovidra平台为您分配了登录用户名及密码，为了安全使用请尽快修改密码");
    }
}

TEST_F(TabScreenTest, ARefusedPasswordChangeShowsTheReasonAndOffersThePromptAgain) {
    launchToAccountPrompt();
    // A refusal shows the server's message and opens the prompt again with the typed text.
    script(kEditPassword, R"({"state":0,"message":"密码过于简单"})");
    confirmWith("qwerty12");
    ASSERT_TRUE(waitForAnswered(kEditPassword, 1));
    EXPECT_EQ(alertMessage(), "密码过于简单");
    answer("确定");
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->txt()->text(), "qwerty12");
    // A refused change stores no password.
    EXPECT_FALSE(store().has(kUserloginPassWord));

    // A success reply without a message.
    script(kEditPassword, R"({"state":1})");
    confirmWith("qwerty34");
    ASSERT_TRUE(waitForAnswered(kEditPassword, 2));
    // The server's message is shown even when it has none.
    ASSERT_TRUE(driver().visibleAlert());
    EXPECT_EQ(alertMessage(), "");
    EXPECT_TRUE(keptAccountPassword("qwerty34"));
}

TEST_F(TabScreenTest, TheAccountAnswerIsStoredOrShownByItsResult) {
    struct Case {
        const char* name;
        const char* reply;
        const char* loginState;
        bool prompt;
        const char* promptName;
        const char* storedName;
        const char* alert;
    } cases[] = {
        {"existing account", R"({"state":1,"result":2,"userName":"ov7","password":"pw123456"})", nullptr,
         false, "", "ov7", nullptr},
        {"existing account after re-verification",
         R"({"state":1,"result":2,"userName":"ov7","password":"pw123456"})", "YES", true, "ov7", "ov7",
         nullptr},
        {"new account", R"({"state":1,"result":1,"userName":"ov8","password":"pw123456"})", nullptr, true,
         "ov8", "(none)", nullptr},
        {"unknown result", R"({"state":1,"result":5,"userName":"ov8","password":"pw123456"})", nullptr, false,
         "", "(none)", nullptr},
        {"refused", R"({"state":0,"message":"身份未认证"})", nullptr, false, "", "(none)", "身份未认证"},
        {"refused without message", R"({"state":0})", nullptr, false, "", "(none)", "获取失败，原因未知"},
        {"not a dictionary", "[1]", nullptr, false, "", "(none)", "网络连接失败，请检查网络"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device per case, so the store and the screens start empty.
        newDevice("375x667");
        storeIdentity();
        if (c.loginState) store().set(kUserloginState, c.loginState);
        script(kCreateUser, c.reply);
        launch();
        ASSERT_TRUE(waitForAnswered(kCreateUser, 1));
        // Cleared so the next case's wait counts from one again.
        server_->script().clearRequests();
        EXPECT_EQ(prompt() != nullptr, c.prompt);
        EXPECT_EQ(stored(kUserloginName), c.storedName);
        if (c.loginState) {
            EXPECT_EQ(stored(kUserloginState), "NO");
        }
        if (c.alert) {
            EXPECT_EQ(alertMessage(), c.alert);
        } else {
            EXPECT_FALSE(driver().visibleAlert());
        }
        if (c.prompt) {
            EXPECT_EQ(prompt()->labelText()->text(), std::string("登录账号：") + c.promptName);
        }
    }
}

TEST_F(TabScreenTest, ANewTabScreenRemindsOfALockedPayPasswordOnce) {
    launch();
    // Set after launch, so only the new tab screen sees them.
    store().set(kUserforgetPassWordState, "YES");
    store().set(kUserPayword, "digest");
    // A later flow (the gesture lock, say) makes a new tab screen; its column only pre-selects.
    auto next = std::make_shared<QRMainViewController>(2);
    sim_->window()->setRootViewController(kit::NavigationController::make(next));
    driver().runUntilIdle();
    // The flag is set to "NO", so a later tab screen does not remind again.
    EXPECT_EQ(stored(kUserforgetPassWordState), "NO");
    EXPECT_EQ(alertMessage(), "您的Ovidra支付密码已经锁定，请重新设置密码");
    EXPECT_EQ(next->curState(), 0);
    EXPECT_EQ(next->tabBar()->activeIndex(), 0u);

    answer("确定");
    // Confirming removes the stored pay password and opens the flow that creates a new one.
    EXPECT_FALSE(store().has(kUserPayword));
    EXPECT_EQ(top(), "WalletPassWordViewController");
    auto* create = dynamic_cast<WalletPassWordViewController*>(driver().topScreen());
    ASSERT_NE(create, nullptr);
    // All three flow flags are off, so the pushed screen starts a plain new password.
    EXPECT_FALSE(create->FirstPass);
    EXPECT_FALSE(create->isVerifyPW);
    EXPECT_FALSE(create->isAuthen);
    EXPECT_TRUE(kit::Log::capturedContains("跳转设置消费密码"));
}

// No alert names the tab screen as its delegate; answered all the same, "确定" opens the
// verification start for a user who lacks any part of it.
TEST_F(TabScreenTest, AnAlertAnsweredToTheTabScreenOpensTheVerificationStartForAnIncompleteUser) {
    launch();
    auto alert = kit::AlertView::make("温馨提示", "", "取消", {"确定"});
    // Index 0 does nothing.
    tabs()->alertView(*alert, 0);
    driver().runUntilIdle();
    EXPECT_EQ(top(), "QRMainViewController");
    // Index 1 opens the verification start while parts are missing.
    tabs()->alertView(*alert, 1);
    driver().runUntilIdle();
    EXPECT_EQ(top(), "NotifyViewController");
    ASSERT_TRUE(driver().back());

    // With all four parts stored, the same answer pushes nothing.
    store().set(kUserTelPhone, "13800138000");
    store().set(kUserIdCard, kId);
    store().set(kUserPhotoData, kPhoto);
    store().set(kUserGesturePassword, "hash");
    tabs()->alertView(*alert, 1);
    driver().runUntilIdle();
    EXPECT_EQ(top(), "QRMainViewController");
}

TEST_F(TabScreenTest, TheTabScreenItsPagesAndPromptsDrawOnBothScreenSizes) {
    // Each pass runs the whole flow on one profile.
    for (const std::string device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        newDevice(device);
        storePhone();
        storeIdentity();
        operatorKnowsIdentity();
        launch();
        ASSERT_TRUE(waitFor([&] { return prompt() != nullptr; }));
        ASSERT_TRUE(waitForQuiet());
        // The proposed password is made afresh for every account.
        expectShotDraws("account-prompt-" + device, {tabs()->textFieldPass()->text()});
        tap("确认");
        driver().advance(0.2);
        expectShotDraws("home-" + device);
        store().set(kUserEmilState, "1");
        tap("我的");
        ASSERT_TRUE(waitForQuiet());
        expectShotDraws("personal-centre-" + device);
        tap("关于");
        expectShotDraws("about-" + device);

        // A fresh device for the offline prompt shot.
        newDevice(device);
        storeIdentity();
        kit::Reachability::setOverride(kit::Reachability::Status::NotReachable);
        launch();
        while (driver().visibleAlert()) answer("好的");  // the delegate's own network notice
        ASSERT_NE(prompt(), nullptr);
        ASSERT_TRUE(waitForQuiet());  // the home page's lists are in, whichever answer came first
        driver().runUntilIdle();
        expectShotDraws("network-prompt-" + device);
        // Brings the network back so the next pass launches online.
        kit::Reachability::setOverride(kit::Reachability::Status::ViaWiFi);
    }
}
