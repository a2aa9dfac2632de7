#include "app/AppDelegate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/testing/Simulator.h"
#include "support/ChatSandbox.h"
#include "support/EMIMHelper.h"

namespace {

constexpr const char* kVendor = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

class AppDelegateMessagingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = testsupport::startChatServer().release(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_);
        kit::Config::shared().loadFromArgs(0, nullptr);
        server_->configureApp();
        kit::Log::startCapture();
        // Each test is its own device: a vendor id nobody registered yet.
        vendor_ = kit::Device::makeUUID();
        kit::Device::setIdentifierForVendorOverride(vendor_);
    }
    void TearDown() override {
        sim_.reset();
        app_.reset();
        kit::ChatClient::setShared(nullptr);
        EMIMHelper::resetDefaultHelper();
        kit::Device::setIdentifierForVendorOverride(std::nullopt);
        kit::Log::stopCapture();
        kit::Config::shared().loadFromArgs(0, nullptr);
    }

    // A launch of the app as a new process: a new client and helper on the simulator's folder.
    void launch(const std::string& folder = {}) {
        if (!sim_) {
            kit::testing::Simulator::Options options;
            options.dataFolder = folder;
            sim_ = std::make_unique<kit::testing::Simulator>(options);
        }
        EMIMHelper::resetDefaultHelper();
        kit::ChatClient::setShared(kit::ChatClient::create(kit::ChatClientOptions::fromConfig()));
        app_ = std::make_shared<AppDelegate>();
        ASSERT_TRUE(running_ ? sim_->relaunch(app_) : sim_->launch(app_));
        running_ = true;
    }
    static bool waitFor(const std::function<bool()>& done) { return kit::RunLoop::main().runUntil(done, 60); }
    kit::ChatClient& client() { return kit::ChatClient::shared(); }
    std::string stored(const char* key) { return sim_->settings().text(key).value_or("(none)"); }

    static inline sandbox::ChatServer* server_ = nullptr;
    std::string vendor_;
    std::unique_ptr<kit::testing::Simulator> sim_;
    std::shared_ptr<AppDelegate> app_;
    bool running_ = false;
};

TEST_F(AppDelegateMessagingTest, FirstLaunchRegistersTheVisitorStoresItAndLogsIn) {
    launch();
    ASSERT_TRUE(waitFor([&] { return client().isLoggedIn(); }));
    std::string expected = "IOS-" + vendor_;
    std::erase(expected, '-');
    expected.insert(3, "-");
    EXPECT_EQ(stored("username"), expected);
    EXPECT_EQ(expected.size(), 36u);
    // A password of the install's own, not the configured one every visitor used to share.
    const std::string password = stored("password");
    EXPECT_TRUE(std::regex_match(password, std::regex("[0-9a-f]{32}"))) << password;
    EXPECT_EQ(stored("CSEM_appkey"), "odytkpjyzb#ebmpnmzd");
    EXPECT_EQ(stored("CSEM_name"), "CustomerService");
    EXPECT_EQ(EMIMHelper::defaultHelper().cname(), "CustomerService");
    EXPECT_EQ(client().registrationsAsked(), 1);
    EXPECT_EQ(client().loginsAsked(), 1);
    EXPECT_FALSE(client().isAutoFetchBuddyList());
    // The visitor password and the app key never reach the debug log.
    EXPECT_FALSE(kit::Log::capturedContains(password));
    EXPECT_FALSE(kit::Log::capturedContains("tremolk"));
    EXPECT_FALSE(kit::Log::capturedContains("odytkpjyzb"));
}

TEST_F(AppDelegateMessagingTest, ASecondLaunchOnlyLogsInAndAnotherLogInWhileLoggedInDoesNothing) {
    launch();
    ASSERT_TRUE(waitFor([&] { return client().isLoggedIn(); }));
    const std::string account = stored("username");
    launch();  // the same folder, a new process
    ASSERT_TRUE(waitFor([&] { return client().isLoggedIn(); }));
    EXPECT_EQ(client().registrationsAsked(), 0);
    EXPECT_EQ(client().loginsAsked(), 1);
    EXPECT_EQ(stored("username"), account);
    EMIMHelper::defaultHelper().loginMessagingSDK();
    EXPECT_EQ(client().loginsAsked(), 1);
}

TEST_F(AppDelegateMessagingTest, TwoInstallsRegisterWithPasswordsOfTheirOwnAndNeitherLogsInAsTheOther) {
    launch();
    ASSERT_TRUE(waitFor([&] { return client().isLoggedIn(); }));
    const std::string firstAccount = stored("username"), firstPassword = stored("password");

    sim_.reset();  // another phone
    running_ = false;
    kit::Device::setIdentifierForVendorOverride(kit::Device::makeUUID());
    launch();
    ASSERT_TRUE(waitFor([&] { return client().isLoggedIn(); }));
    const std::string secondPassword = stored("password");
    EXPECT_NE(stored("username"), firstAccount);
    EXPECT_NE(secondPassword, firstPassword);
    for (const std::string& password : {firstPassword, secondPassword}) {
        EXPECT_NE(password, EMIMHelper::visitorPassword());
        EXPECT_FALSE(kit::Log::capturedContains(password));
    }

    // Knowing the first account's name (and the configured password) is not enough to be it.
    auto stranger = kit::ChatClient::create(kit::ChatClientOptions::fromConfig());
    std::optional<std::optional<kit::ChatError>> refused;
    stranger->asyncLogin(firstAccount, EMIMHelper::visitorPassword(),
                         [&](const kit::Value&, const std::optional<kit::ChatError>& e) { refused = e; });
    ASSERT_TRUE(waitFor([&] { return refused.has_value(); }));
    EXPECT_TRUE(*refused);
    EXPECT_FALSE(stranger->isLoggedIn());
}

TEST_F(AppDelegateMessagingTest, AnAccountRegisteredBeforeWithTheConfiguredPasswordLogsInWithIt) {
    // An older build registered this device's visitor with the password every install shared;
    // then the app was deleted and installed again: empty settings, same vendor id.
    auto older = kit::ChatClient::create(kit::ChatClientOptions::fromConfig());
    std::optional<std::optional<kit::ChatError>> registered;
    older->asyncRegisterNewAccount(EMIMHelper::visitorAccountName(), EMIMHelper::visitorPassword(),
                                   [&](auto&, auto&, const std::optional<kit::ChatError>& e) { registered = e; });
    ASSERT_TRUE(waitFor([&] { return registered.has_value(); }));
    ASSERT_FALSE(*registered);
    older.reset();

    launch();
    ASSERT_TRUE(waitFor([&] { return client().isLoggedIn(); }));
    EXPECT_EQ(client().registrationsAsked(), 1);  // answered "exists", which counts as registered
    EXPECT_EQ(stored("username"), EMIMHelper::visitorAccountName());
    EXPECT_EQ(stored("password"), EMIMHelper::visitorPassword());
}

// Records the texts the visitor receives.
struct Inbox : kit::ChatClientDelegate {
    std::vector<std::string> texts;
    void didReceiveMessage(const std::shared_ptr<kit::ChatMessage>& m) override {
        if (m->firstBody()) texts.push_back(m->firstBody()->text);
    }
};

TEST_F(AppDelegateMessagingTest, AReturningUserChatsWithTheDeskAfterTheAppAndTheChatServerStartedAgain) {
    // As scripts/run keeps them: the chat server's state and the desk's answered ids in a folder
    // that outlives the run, the app's in its data folder.
    const std::string kept = (std::filesystem::temp_directory_path() / ("chat-kept-" + kit::Device::makeUUID())).string();
    sandbox::ChatServerOptions serverOptions;  // as ovidra-chat starts it: throttled
    serverOptions.dataFolder = kept + "/chat-server";
    const std::string appFolder = kept + "/app";
    auto chatOnce = [&](const std::string& text) {
        auto server = testsupport::startChatServer(serverOptions);
        ASSERT_TRUE(server);
        server->configureApp();
        auto desk = testsupport::startDesk(*server);
        ASSERT_TRUE(desk);
        launch(appFolder);
        ASSERT_TRUE(waitFor([&] { return client().isLoggedIn(); }));
        auto inbox = std::make_shared<Inbox>();
        client().addDelegate(inbox);
        auto message = std::make_shared<kit::ChatMessage>();
        message->to = EMIMHelper::defaultHelper().cname();
        message->messageBodies.push_back(kit::ChatClient::textBody(text));
        client().asyncSendMessage(message);
        EXPECT_TRUE(waitFor([&] {
            return std::find(inbox->texts.begin(), inbox->texts.end(), "您好，客服已收到：" + text) != inbox->texts.end();
        }));
        // The run ends: the app, then its peers.
        sim_.reset();
        app_.reset();
        running_ = false;
        kit::ChatClient::setShared(nullptr);
    };
    chatOnce("第一次");
    chatOnce("又来了");
    std::filesystem::remove_all(kept);
}

TEST_F(AppDelegateMessagingTest, AServerThatRefusesTheRegistrationLeavesNothingStored) {
    kit::Config::shared().set("messagingPort", kit::Value(0));  // nobody answers
    launch();
    // Asked once the new password is kept (on a worker).
    ASSERT_TRUE(waitFor([&] { return client().registrationsAsked() == 1; }));
    kit::RunLoop::main().runUntil([] { return false; }, 0.3);  // the refusal comes back
    EXPECT_EQ(stored("username"), "(none)");
    EXPECT_EQ(stored("password"), "(none)");
    EXPECT_FALSE(client().isLoggedIn());
    // Within the run the helper keeps the account and tries a log-in with it next time.
    EMIMHelper::defaultHelper().loginMessagingSDK();
    EXPECT_EQ(client().loginsAsked(), 1);
    EXPECT_EQ(client().registrationsAsked(), 1);
}

TEST_F(AppDelegateMessagingTest, ADeviceWithoutAVendorIdGetsAFreshUuidAccount) {
    kit::Device::setIdentifierForVendorOverride("");
    const std::regex shape("IOS-[0-9A-F]{32}");
    const std::string first = EMIMHelper::visitorAccountName();
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_NE(EMIMHelper::visitorAccountName(), first);
}

TEST_F(AppDelegateMessagingTest, EveryLifeCycleNotificationReachesTheClientAsItsOwnMoment) {
    launch();
    // libstrophe keeps a few bytes of a stream that is closed halfway through its opening, so the
    // test lets the registration and log-in finish before it ends.
    ASSERT_TRUE(waitFor([&] { return client().isLoggedIn(); }));
    const std::pair<const char*, kit::ChatLifecycle> table[] = {
        {kit::kApplicationDidEnterBackgroundNotification, kit::ChatLifecycle::DidEnterBackground},
        {kit::kApplicationWillEnterForegroundNotification, kit::ChatLifecycle::WillEnterForeground},
        {kit::kApplicationDidFinishLaunchingNotification, kit::ChatLifecycle::DidFinishLaunching},
        {kit::kApplicationDidBecomeActiveNotification, kit::ChatLifecycle::DidBecomeActive},
        {kit::kApplicationWillResignActiveNotification, kit::ChatLifecycle::WillResignActive},
        {kit::kApplicationDidReceiveMemoryWarningNotification, kit::ChatLifecycle::DidReceiveMemoryWarning},
        {kit::kApplicationWillTerminateNotification, kit::ChatLifecycle::WillTerminate},
        {kit::kApplicationProtectedDataWillBecomeUnavailable, kit::ChatLifecycle::ProtectedDataWillBecomeUnavailable},
        {kit::kApplicationProtectedDataDidBecomeAvailable, kit::ChatLifecycle::ProtectedDataDidBecomeAvailable},
    };
    for (const auto& [name, moment] : table) {
        const auto before = client().lifecycleSeen().size();
        kit::NotificationCenter::defaultCenter().post(name);
        ASSERT_EQ(client().lifecycleSeen().size(), before + 1) << name;
        EXPECT_EQ(client().lifecycleSeen().back(), moment) << name;
    }
}

TEST(EMIMHelperStore, MissingNamesFallBackAndAreWrittenBackAndSetCnameIgnoresEmptyOrEqual) {
    kit::testing::Simulator sim;  // its own settings folder, no launch
    sim.settings().set("CSEM_name", "");
    sim.settings().remove("CSEM_appkey");
    EMIMHelper::resetDefaultHelper();
    auto& helper = EMIMHelper::defaultHelper();
    EXPECT_EQ(helper.cname(), "111111");
    EXPECT_EQ(sim.settings().text("CSEM_name"), "111111");
    EXPECT_EQ(sim.settings().text("CSEM_appkey"), kit::Config::shared().text("messagingAppKey"));
    for (const char* same : {"", "111111"}) {
        helper.setCname(same);
        EXPECT_EQ(sim.settings().text("CSEM_name"), "111111");
    }
    helper.setCname("desk-2");
    EXPECT_EQ(sim.settings().text("CSEM_name"), "desk-2");
    helper.setUsername("someone");
    helper.refreshHelperData();
    EXPECT_FALSE(helper.username());
    EXPECT_FALSE(sim.settings().has("username"));
    EMIMHelper::resetDefaultHelper();
}

}  // namespace
