/*
 * Tests AppDelegate start-up in a simulator. They cover the first screen a launch picks from the
 * stored version, build and gesture pattern, the services it registers from configuration, and how
 * often it writes the settings file. They also cover reachability alerts, the reactions to the
 * identity verdict notifications, URL handling, and the pay path to a sandboxed operator server.
 * The fixture resets the process-wide singletons it touches (Config, the Reachability override,
 * the WeChat and statistics simulations, UserModel, log capture) in both SetUp and TearDown, so a
 * test neither inherits nor leaks their state. `store()` and `driver()` reach through `sim_`,
 * which must exist before they are called, and `launch()` builds a fresh AppDelegate against that
 * simulator.
 */
#include "app/AppDelegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/QRMainViewController.h"
#include "base/SettingsKeys.h"
#include "identity/CardNameViewController_02.h"
#include "identity/UserModel.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Settings.h"
#include "kit/services/payments/WeChatApi.h"
#include "kit/services/payments/WeChatApiSimulation.h"
#include "kit/services/statistics/StatisticsSimulation.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/Window.h"
#include "net/HttpClient.h"
#include "sandbox/operator/OperatorServer.h"
#include "support/OperatorSandbox.h"

namespace {

using Status = kit::Reachability::Status;

class AppDelegateTest : public ::testing::Test {
protected:
    // Configuration is reloaded from no arguments and reachability is forced to Wi-Fi before the
    // simulator exists, so a launch reports net status 2 unless a test sets another override
    // first.
    void SetUp() override {
        kit::Config::shared().loadFromArgs(0, nullptr);
        kit::Reachability::setOverride(Status::ViaWiFi);
        kit::WeChatSimulation::reset();
        kit::StatisticsSimulation::reset();
        resetUser();
        // Capture starts before any launch so tests can search every logged line, including the
        // check that no configuration secret is ever logged.
        kit::Log::startCapture();
        sim_ = std::make_unique<kit::testing::Simulator>();
    }
    // The simulator and delegate go first, then every SetUp reset is repeated, so overrides and
    // simulated service state do not carry into the next test.
    void TearDown() override {
        sim_.reset();
        app_.reset();
        kit::Log::stopCapture();
        kit::Reachability::setOverride(std::nullopt);
        kit::WeChatSimulation::reset();
        kit::StatisticsSimulation::reset();
        resetUser();
        kit::Config::shared().loadFromArgs(0, nullptr);
    }

    // UserModel is a shared singleton, so name, ID card and photo are cleared explicitly; a photo
    // left over would change what an accepted verdict writes to the store.
    static void resetUser() {
        auto& user = UserModel::sharedInstance();
        user.setName(std::nullopt);
        user.setIdCard(std::nullopt);
        user.setPhotoData(std::nullopt);
    }

    // The store as a user who finished the guide of this very version left it.
    void storeCurrentVersion() {
        // With the bundle's own short version and build stored, a launch skips the guide and opens
        // the tab screen, or the gesture lock when a pattern is stored.
        store().set(kUserversion, kit::Bundle::main().shortVersion());
        store().set(kUserbuild, kit::Bundle::main().build());
    }

    void launch() {
        app_ = std::make_shared<AppDelegate>();
        // ASSERT_TRUE inside a void helper only returns from launch(), so a test that calls it
        // keeps running after a failed launch.
        ASSERT_TRUE(sim_->launch(app_));
    }

    // Both accessors dereference sim_ and must not be called between resetting it and creating the
    // next simulator.
    kit::Settings& store() { return sim_->settings(); }
    kit::testing::Driver& driver() { return sim_->driver(); }
    // An absent key reads as "(none)", so expectations can tell a missing value from an empty
    // string.
    std::string text(const char* key) { return store().text(key).value_or("(none)"); }
    // Yields null when no window is key, which lets callers compare roots before and after a
    // launch or verdict.
    static kit::ViewController* root() {
        auto* window = kit::Window::keyWindow();
        return window ? window->rootViewController().get() : nullptr;
    }
    // Counts every pending alert with the network-failure message, including ones queued behind
    // the visible one, so repeated drops can be counted.
    static int networkAlertsQueued() {
        int count = 0;
        for (const auto& alert : kit::AlertView::pendingAlerts()) {
            if (alert->message() == "网络连接失败，请检查网络是否连接正常。") ++count;
        }
        return count;
    }

    std::unique_ptr<kit::testing::Simulator> sim_;
    std::shared_ptr<AppDelegate> app_;
};

}  // namespace

TEST_F(AppDelegateTest, FirstScreenFollowsTheStoredVersionBuildAndGesture) {
    const std::string version = kit::Bundle::main().shortVersion();
    const std::string build = kit::Bundle::main().build();
    // Unset optionals leave the key absent; `screen` is the class name expected on top after the
    // launch.
    struct Case {
        const char* name;
        std::optional<std::string> version, build, gesture;
        const char* screen;
    } cases[] = {
        {"first launch", std::nullopt, std::nullopt, std::nullopt, "BootScreenController"},
        {"same version, other build", version, build + "0", std::nullopt, "BootScreenController"},
        {"other version, same build", version + ".1", build, "1234", "BootScreenController"},
        {"same version and build, no gesture", version, build, std::nullopt, "QRMainViewController"},
        {"gesture pattern stored", version, build, "03678", "GesturePasswordController"},
        {"empty gesture pattern stored", version, build, "", "GesturePasswordController"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.reset();  // each case starts on a fresh install
        sim_ = std::make_unique<kit::testing::Simulator>();
        // An empty gesture string is still stored, and the last case shows that any stored value,
        // even "", opens the gesture lock.
        if (c.version) store().set(kUserversion, *c.version);
        if (c.build) store().set(kUserbuild, *c.build);
        if (c.gesture) store().set(kUserGesturePassword, *c.gesture);
        launch();
        EXPECT_EQ(driver().topScreenClass(), c.screen);
        EXPECT_EQ(root()->className(), "NavigationController");
        // Only a launch that opens the guide writes "NO" under kUserOnlyShow; every other first
        // screen leaves the key absent.
        const bool guide = std::string(c.screen) == "BootScreenController";
        EXPECT_EQ(text(kUserOnlyShow), guide ? "NO" : "(none)");
        // The cast succeeds only in the same-version, no-gesture case, where the tab screen must
        // open on column 0.
        if (auto* tabs = dynamic_cast<QRMainViewController*>(driver().topScreen())) {
            EXPECT_EQ(tabs->column(), 0);
        }
    }
}

TEST_F(AppDelegateTest, LaunchRegistersTheServicesFromConfigurationAndResetsTheRunFlags) {
    // A first launch opens the guide, which leaves the run flag alone (the tab bar removes it).
    store().set(kUserforgetPassWordState, "YES");
    // The run flag is removed first, so finding "YES" afterwards proves the launch itself set it.
    store().remove(kUserOnlyRunOne);
    kit::Config::shared().set("wechatAppId", "wxabcdef0123456789");
    kit::Config::shared().set("statisticsAppKey", "0123456789abcdef01234567");
    // The description is the app's own; a file that still names one is read past.
    kit::Config::shared().set("wechatAppDescription", "another description");
    launch();

    // The guide opens here, which leaves the flag at "YES"; the forget-password state is reset to
    // "NO" on every launch.
    EXPECT_EQ(text(kUserOnlyRunOne), "YES");
    EXPECT_EQ(text(kUserforgetPassWordState), "NO");
    EXPECT_EQ(kit::WeChatSimulation::registeredAppId(), "wxabcdef0123456789");
    EXPECT_EQ(kit::WeChatSimulation::registeredDescription(), "demo 2.0");
    EXPECT_TRUE(kit::StatisticsSimulation::startedWithKey("0123456789abcdef01234567"));
    // Statistics start with report policy 1 and an empty channel id, whatever the configuration
    // holds.
    EXPECT_EQ(kit::StatisticsSimulation::reportPolicy(), 1);
    EXPECT_EQ(kit::StatisticsSimulation::channelId(), "");
    // The messaging key from configuration is copied into the settings store under "CSEM_appkey".
    EXPECT_EQ(text("CSEM_appkey"), kit::Config::shared().text("messagingAppKey"));
    EXPECT_FALSE(app_->Iscert());
    EXPECT_EQ(app_->window()->backgroundColor(), kit::Color::black());
    EXPECT_TRUE(app_->window()->isKeyWindow());
    // Status 2 matches the Wi-Fi override from SetUp; NetworkLostAlertOnEveryDrop maps no network
    // to 0 and WWAN to 1.
    EXPECT_EQ(HttpClient::sharedInstance().getCurrentNetStatus(), 2u);

    // Secrets and ids of the configuration never reach the debug log.
    for (const char* key : {"wechatAppId", "wechatPartnerId", "statisticsAppKey", "messagingAppKey",
                            "verifyKeyString", "signingKey", "cipherKey"}) {
        // Each key must have a configured value, or the assertion stops the test; every captured
        // line is then searched for that value as a substring.
        auto value = kit::Config::shared().text(key);
        ASSERT_TRUE(value) << key;
        for (const auto& line : kit::Log::captured()) EXPECT_EQ(line.find(*value), std::string::npos) << key;
    }
}

// Each write of the settings file is two fsyncs: a launch makes at most one, and what it stores is
// on disk when it is done.
TEST_F(AppDelegateTest, ALaunchWritesTheSettingsFileAtMostOnceAndKeepsItsFlags) {
    // `runFlagOnDisk` is what a fresh Settings object reads from the data folder after the launch.
    struct Case {
        const char* name;
        bool guideSeen;
        const char* runFlagOnDisk;  // the guide leaves it for the tab bar, which clears it
    } cases[] = {{"first launch, guide", false, "YES"}, {"returning user, tab screen", true, "(none)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_ = std::make_unique<kit::testing::Simulator>();
        // A returning user gets the current version stored first, so the launch goes straight to
        // the tab screen.
        if (c.guideSeen) storeCurrentVersion();
        store().set(kUserforgetPassWordState, "YES");
        // The count is taken after the test's own write, so only writes made by the launch are
        // compared against the limit of one.
        const int before = store().fileWrites();
        launch();
        EXPECT_LE(store().fileWrites() - before, 1);
        // A second Settings object reads the data folder directly, checking what reached disk
        // rather than the in-memory store.
        kit::Settings onDisk(sim_->dataFolder());
        EXPECT_EQ(onDisk.text(kUserOnlyRunOne).value_or("(none)"), c.runFlagOnDisk);
        EXPECT_EQ(onDisk.text(kUserforgetPassWordState), "NO");
        // Both are released so the next case starts on a new simulator with a new delegate.
        sim_.reset();
        app_.reset();
    }
}

TEST_F(AppDelegateTest, NetworkLostAlertOnEveryDrop) {
    storeCurrentVersion();
    // The override is set before the launch, so the first status the app sees is NotReachable and
    // it raises the alert at once.
    kit::Reachability::setOverride(Status::NotReachable);
    launch();
    auto alert = driver().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "提示");
    EXPECT_EQ(alert->message, "网络连接失败，请检查网络是否连接正常。");
    EXPECT_EQ(alert->buttons, std::vector<std::string>{"好的"});
    EXPECT_EQ(HttpClient::sharedInstance().getCurrentNetStatus(), 0u);
    ASSERT_TRUE(driver().answerAlert("好的"));
    EXPECT_FALSE(driver().visibleAlert());

    // The loop runs until idle after each override so the reachability change is delivered before
    // the expectations.
    auto change = [&](Status status) {
        kit::Reachability::setOverride(status);
        driver().runUntilIdle();
    };
    // Going from no network to WWAN or Wi-Fi updates the status but raises no alert.
    change(Status::ViaWWAN);
    EXPECT_EQ(HttpClient::sharedInstance().getCurrentNetStatus(), 1u);
    EXPECT_FALSE(driver().visibleAlert());
    change(Status::ViaWiFi);
    EXPECT_EQ(HttpClient::sharedInstance().getCurrentNetStatus(), 2u);
    EXPECT_FALSE(driver().visibleAlert());

    change(Status::NotReachable);  // a new drop: a new alert
    EXPECT_EQ(networkAlertsQueued(), 1);
    change(Status::ViaWWAN);
    // A second drop while the first alert is still queued adds another, so there are two alerts
    // and two answers are needed.
    change(Status::NotReachable);  // dropped again while the first is still up: one more
    EXPECT_EQ(networkAlertsQueued(), 2);
    ASSERT_TRUE(driver().answerAlert("好的"));
    ASSERT_TRUE(driver().answerAlert("好的"));
    EXPECT_EQ(networkAlertsQueued(), 0);
    EXPECT_FALSE(driver().visibleAlert());
}

TEST_F(AppDelegateTest, EveryVerdictIsActedOnAndReplacesTheRoot) {
    storeCurrentVersion();
    launch();
    auto& center = kit::NotificationCenter::defaultCenter();
    ASSERT_EQ(driver().topScreenClass(), "QRMainViewController");

    // Iscert is set before each notification so the handler's reset to false can be seen.
    app_->setIscert(true);
    center.post(kNotificationFail);
    // Only the first verdict runs the loop; the later posts are checked straight after post(), so
    // the root is replaced while the notification is delivered.
    driver().runUntilIdle();
    EXPECT_FALSE(app_->Iscert());
    ASSERT_EQ(driver().topScreenClass(), "CardNameViewController_02");
    auto* entry = dynamic_cast<CardNameViewController_02*>(driver().topScreen());
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->hasBackBtn);
    // The refusal opens the name and ID screen with a back button, the certificate back button and
    // the photo-error flag all set.
    EXPECT_TRUE(entry->certBackBtn);
    EXPECT_TRUE(entry->isFromPhotoError);
    EXPECT_TRUE(kit::Log::capturedContains("验证失败跳转"));

    // A second refusal in the same run opens a new name and ID screen again.
    kit::ViewController* failRoot = root();
    app_->setIscert(true);
    center.post(kNotificationFail);
    EXPECT_NE(root(), failRoot);
    EXPECT_EQ(driver().topScreenClass(), "CardNameViewController_02");
    EXPECT_FALSE(app_->Iscert());

    // Acceptance after a refusal still commits the identity and opens the gesture lock; the record
    // has no photo, so a photo stored earlier goes.
    store().set(kUserPhotoData, kit::Data{9, 9});
    auto& user = UserModel::sharedInstance();
    user.setName("张三");
    user.setIdCard("11010519491231002X");
    // Acceptance copies name and ID card from UserModel into the store and opens the gesture lock
    // even though the last verdict was a refusal.
    center.post(kNotificationPhoto);
    EXPECT_FALSE(app_->Iscert());
    EXPECT_EQ(driver().topScreenClass(), "GesturePasswordController");
    EXPECT_EQ(text(kUserName), "张三");
    EXPECT_EQ(text(kUserIdCard), "11010519491231002X");
    EXPECT_FALSE(store().has(kUserPhotoData));
    EXPECT_TRUE(kit::Log::capturedContains("验证成功跳转"));

    // A second acceptance is acted on as well.
    kit::ViewController* lockRoot = root();
    // This time UserModel holds a photo, so acceptance writes it to the store instead of removing
    // the key.
    user.setPhotoData(kit::Data{1, 2, 3});
    app_->setIscert(true);
    center.post(kNotificationPhoto);
    EXPECT_NE(root(), lockRoot);
    EXPECT_EQ(driver().topScreenClass(), "GesturePasswordController");
    EXPECT_FALSE(app_->Iscert());
    EXPECT_EQ(store().data(kUserPhotoData), (kit::Data{1, 2, 3}));
}

TEST_F(AppDelegateTest, AcceptedPhotoStoresTheWholeIdentity) {
    storeCurrentVersion();
    // A gesture pattern is stored before the launch, so the app already shows the lock and stays
    // on it after the verdict.
    store().set(kUserGesturePassword, "0124");
    launch();
    auto& user = UserModel::sharedInstance();
    user.setName("李四");
    user.setIdCard("440304199001051235");
    // All three parts of the identity are set on the shared model before the acceptance copies
    // them.
    user.setPhotoData(kit::Data{0xff, 0xd8, 0xff});
    kit::NotificationCenter::defaultCenter().post(kNotificationPhoto);
    EXPECT_EQ(store().data(kUserPhotoData), (kit::Data{0xff, 0xd8, 0xff}));
    EXPECT_EQ(text(kUserName), "李四");
    EXPECT_EQ(text(kUserIdCard), "440304199001051235");
    EXPECT_EQ(driver().topScreenClass(), "GesturePasswordController");
}

TEST_F(AppDelegateTest, OnlyWeChatUrlsAreTakenAndOtherAnswersAreIgnored) {
    storeCurrentVersion();
    launch();
    // The scheme is the app id registered with the simulated WeChat client at launch;
    // dereferencing assumes that registration happened.
    const std::string scheme = *kit::WeChatSimulation::registeredAppId();
    auto& application = kit::Application::shared();
    // URLs of other schemes and malformed strings return false.
    EXPECT_FALSE(application.handleOpenURL("tovic://safepay/?resultStatus=9000"));
    EXPECT_FALSE(application.handleOpenURL("not a url"));
    // A WeChat URL is taken and logged as a callback; an oauth answer carries no pay result, so
    // neither pay log line appears.
    EXPECT_TRUE(application.handleOpenURL(scheme + "://oauth?code=abc"));
    EXPECT_TRUE(kit::Log::capturedContains("微信支付回调"));
    EXPECT_FALSE(kit::Log::capturedContains("PaySuccess"));
    EXPECT_FALSE(kit::Log::capturedContains("PayF"));
}

namespace {

// The WeChat pay road from the simulated client back through the app's URL to the server.
class AppDelegatePayTest : public AppDelegateTest {
protected:
    void SetUp() override {
        AppDelegateTest::SetUp();
        // The operator server starts after the base setup; if it fails to start, the test stops
        // here.
        server_ = testsupport::startOperator();
        ASSERT_TRUE(server_);
    }
    void TearDown() override {
        // The server stops before the base teardown destroys the simulator and delegate.
        server_->stop();
        AppDelegateTest::TearDown();
    }

    // The user pays in the WeChat client, which answers `errCode` through the app's URL.
    void pay(int errCode) {
        // The result code goes on the shared simulation; the request is signed over the stored
        // order number, or an empty one when none is stored.
        kit::WeChatSimulation::shared().payResult = errCode;
        const auto request = kit::WeChatSimulation::signedRequest(store().text(kUserOrderNo).value_or(""));
        ASSERT_TRUE(kit::WeChatApi::sendReq(request));
        // Time is advanced by the simulation's answer delay so the client's reply reaches the
        // app's URL handler.
        driver().advance(kit::WeChatSimulation::shared().answerAfter);
    }

    std::vector<sandbox::ReceivedRequest> notices() const {
        // Only requests to the order-state notice endpoint are returned, in the order the server
        // received them.
        return server_->script().requestsFor("Appapi/Wallet/noticeOrderState");
    }

    std::unique_ptr<sandbox::OperatorServer> server_;
};

}  // namespace

TEST_F(AppDelegatePayTest, EveryPaidAnswerIsReportedToTheServer) {
    storeCurrentVersion();
    launch();

    // Paid while no order number is stored: the values end before it, so the notice carries an
    // empty order number and an empty content.
    pay(0);
    EXPECT_TRUE(kit::Log::capturedContains("支付成功－PaySuccess，retcode = 0"));
    // The notice goes out asynchronously, so the test waits until the server has exactly one.
    ASSERT_TRUE(driver().waitFor([&] { return notices().size() == 1; }));
    {
        const auto first = notices()[0];
        EXPECT_TRUE(first.accepted()) << first.reason;
        EXPECT_EQ(first.value("state"), "1");
        EXPECT_EQ(first.value("orderNo"), "");
        EXPECT_EQ(first.value("content"), "");
    }

    // The order number is stored only after the first payment, so the second notice can be told
    // apart by it.
    store().set(kUserOrderNo, "wx201601011200000001");
    // Failed codes -1 and -2 are logged as failures; the later count of two notices shows they
    // sent none.
    for (int failed : {-1, -2}) {
        pay(failed);
        EXPECT_TRUE(kit::Log::capturedContains("支付失败－PayF，retcode = " + std::to_string(failed)));
    }

    pay(0);
    // The test waits for the pay-result log line before waiting on the server, so the second
    // notice has been started.
    ASSERT_TRUE(driver().waitFor([&] { return kit::Log::capturedContains("微信支付返回支付结果"); }));

    ASSERT_TRUE(driver().waitFor([&] { return notices().size() == 2; }));
    // Requests go out in order, so had a failed answer sent a notice it would be here too.
    auto seen = notices();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].accepted()) << seen[1].reason;
    // Field names must arrive in this order: verifyString, content, orderNo, state, sign.
    EXPECT_EQ(seen[1].names(),
              (std::vector<std::string>{"verifyString", "content", "orderNo", "state", "sign"}));
    EXPECT_EQ(seen[1].value("state"), "1");
    EXPECT_EQ(seen[1].value("orderNo"), "wx201601011200000001");
    // Content joins the configured app id, the partner id and the order number used as prepayId,
    // e.g. "appId=A&partnerId=P&prepayId=N".
    EXPECT_EQ(seen[1].value("content"), "appId=" + *kit::Config::shared().text("wechatAppId") +
                                            "&partnerId=" + *kit::Config::shared().text("wechatPartnerId") +
                                            "&prepayId=wx201601011200000001");
    EXPECT_FALSE(driver().visibleAlert());
}
