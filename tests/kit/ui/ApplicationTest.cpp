/*
 * Tests drive the shared Application singleton through launch, life-cycle changes, memory
 * warnings, URL handling and the status bar, and check the order of events in one shared journal.
 * RecordingDelegate appends a line for each delegate callback. The fixture observes each
 * application notification on the default center and appends "# " plus its name, so a single
 * vector shows how delegate calls and notifications interleave. SetUp and TearDown reset the
 * singleton so the delegate, installed schemes and opened URLs of one test do not reach the next.
 */
#include <gtest/gtest.h>

#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"

#include <algorithm>
#include "kit/ui/Application.h"
#include "kit/ui/RecordingController.h"
#include "kit/ui/Window.h"

using Journal = std::vector<std::string>;

namespace {

struct RecordingDelegate : kit::ApplicationDelegate {
    // The journal is held by shared_ptr so the delegate, once handed to the application, still
    // writes into the same vector the fixture reads.
    explicit RecordingDelegate(std::shared_ptr<Journal> j) : journal(std::move(j)) {}
    bool didFinishLaunching(const kit::Value& options) override {
        journal->push_back("launch " + options["url"].textOr());
        return true;
    }
    void willResignActive() override { journal->push_back("willResignActive"); }
    void didEnterBackground() override { journal->push_back("didEnterBackground"); }
    void willEnterForeground() override { journal->push_back("willEnterForeground"); }
    void didBecomeActive() override { journal->push_back("didBecomeActive"); }
    void willTerminate() override { journal->push_back("willTerminate"); }
    bool openURL(const std::string& url, const std::string& source) override {
        journal->push_back("open " + url + " from " + source);
        return url.rfind("wx", 0) == 0;
    }
    std::shared_ptr<Journal> journal;
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset happens before the observers are registered, so nothing left from an earlier test
        // is posted into this journal.
        kit::Application::shared().reset();
        for (const char* name :
             {kit::kApplicationDidFinishLaunchingNotification, kit::kApplicationWillResignActiveNotification,
              kit::kApplicationDidEnterBackgroundNotification,
              kit::kApplicationWillEnterForegroundNotification, kit::kApplicationDidBecomeActiveNotification,
              kit::kApplicationWillTerminateNotification,
              kit::kApplicationDidReceiveMemoryWarningNotification,
              kit::kApplicationSignificantTimeChangeNotification,
              kit::kApplicationProtectedDataDidBecomeAvailable}) {
            // The handles are kept in observations for the fixture's lifetime, and every one of
            // the nine observers writes into the same journal as the delegate.
            observations.push_back(kit::NotificationCenter::defaultCenter().observe(
                name, [this](const kit::Notification& n) { journal->push_back("# " + n.name); }));
        }
    }
    void TearDown() override { kit::Application::shared().reset(); }
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::vector<kit::NotificationCenter::Observation> observations;
};

TEST_F(ApplicationTest, LifeCycleCallsTheDelegateThenPostsEachNotification) {
    auto& app = kit::Application::shared();
    kit::Value options;
    options.set("url", "wx123://pay");
    // launch returns the delegate's didFinishLaunching answer and ends Active, which is why
    // didBecomeActive follows the launch notification in the journal.
    EXPECT_TRUE(app.launch(std::make_shared<RecordingDelegate>(journal), options));
    EXPECT_EQ(app.state(), kit::ApplicationState::Active);
    // From Active, going to the background first resigns, so the journal gets willResignActive and
    // then didEnterBackground, each delegate call before its notification.
    app.enterBackground();
    app.enterForeground();
    app.becomeActive();
    app.becomeActive();  // already active: nothing
    // From Active, terminate records only willTerminate and its notification, with no resign or
    // background step in between.
    app.terminate();
    // These two have no delegate callback here, so only their notifications appear.
    app.significantTimeChange();
    app.protectedDataDidBecomeAvailable();
    EXPECT_EQ(*journal, (Journal{
                            "launch wx123://pay",
                            "# UIApplicationDidFinishLaunchingNotification",
                            "didBecomeActive",
                            "# UIApplicationDidBecomeActiveNotification",
                            "willResignActive",
                            "# UIApplicationWillResignActiveNotification",
                            "didEnterBackground",
                            "# UIApplicationDidEnterBackgroundNotification",
                            "willEnterForeground",
                            "# UIApplicationWillEnterForegroundNotification",
                            "didBecomeActive",
                            "# UIApplicationDidBecomeActiveNotification",
                            "willTerminate",
                            "# UIApplicationWillTerminateNotification",
                            "# UIApplicationSignificantTimeChangeNotification",
                            "# UIApplicationProtectedDataDidBecomeAvailable",
                        }));
}

TEST_F(ApplicationTest, MemoryWarningReachesTheScreensInTheKeyWindow) {
    // The window is never handed to the application; makeKeyAndVisible is what lets the memory
    // warning find its controllers.
    auto window = std::make_shared<kit::Window>(kit::Rect(0, 0, 375, 667));
    auto root = std::make_shared<kit::testsupport::RecordingController>("R", journal);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->presentViewController(std::make_shared<kit::testsupport::RecordingController>("P", journal), false);
    // Clearing drops the entries written while the controllers were shown, leaving only what the
    // warning causes.
    journal->clear();
    kit::Application::shared().receiveMemoryWarning();
    // The notification comes first, then the root controller, then the one it presented.
    EXPECT_EQ(*journal, (Journal{"# UIApplicationDidReceiveMemoryWarningNotification", "R memoryWarning",
                                 "P memoryWarning"}));
}

TEST_F(ApplicationTest, UrlsIntoTheAppGoToTheDelegateAndUrlsOutAreRecorded) {
    auto& app = kit::Application::shared();
    app.launch(std::make_shared<RecordingDelegate>(journal));
    journal->clear();
    EXPECT_TRUE(app.handleOpenURL("wx123://pay/?ret=0", "com.tencent.xin"));
    // With no source given, the delegate receives an empty one, hence the trailing space in "from
    // ".
    EXPECT_FALSE(app.handleOpenURL("other://x"));
    EXPECT_EQ(*journal, (Journal{"open wx123://pay/?ret=0 from com.tencent.xin", "open other://x from "}));

    struct Case {
        const char* url;
        bool canOpen;
    } cases[] = {
        {"tel:12345", true}, {"https://example.org", true}, {"weixin://", false}, {"no scheme", false}};
    for (auto& c : cases) {
        EXPECT_EQ(app.canOpenURL(c.url), c.canOpen) << c.url;
        EXPECT_EQ(app.openURL(c.url), c.canOpen) << c.url;
    }
    app.setInstalledSchemes({"weixin"});
    EXPECT_TRUE(app.openURL("weixin://"));
    // A forced false result makes openURL fail even though the scheme is now installed.
    app.setOpenURLResult(false);
    EXPECT_FALSE(app.openURL("weixin://"));
    // Six calls in all, four in the loop and two above, including the failed ones, so every
    // openURL call is recorded whatever its result.
    EXPECT_EQ(app.openedURLs().size(), 6u);
    EXPECT_EQ(app.openedURLs().front(), "tel:12345");

    app.setStatusBarStyle(kit::StatusBarStyle::LightContent, false);
    EXPECT_EQ(app.statusBarStyle(), kit::StatusBarStyle::LightContent);
}

TEST_F(ApplicationTest, AnAddressNothingTakesFailsAndIsLoggedOneTakenGoesToTheOpener) {
    auto& app = kit::Application::shared();
    std::vector<std::string> opened;
    bool openerAnswers = true;
    // Setting schemes replaces the defaults, so tel, which opened in the previous test, now fails.
    app.setInstalledSchemes({"https", "mailto"});
    // Only URLs whose scheme is installed reach the opener, and its answer becomes openURL's
    // result, so the mailto call fails once openerAnswers is false.
    app.setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return openerAnswers;
    });
    kit::Log::startCapture();
    EXPECT_FALSE(app.openURL("tel:13800138000"));
    EXPECT_FALSE(app.openURL("maps://?ll=39.9,116.4"));
    EXPECT_TRUE(app.openURL("https://example.org/a"));
    openerAnswers = false;
    EXPECT_FALSE(app.openURL("mailto:help@example.org"));
    auto lines = kit::Log::captured();
    kit::Log::stopCapture();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a", "mailto:help@example.org"}));
    // The refused tel address leaves a log line that names its scheme.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](auto& l) { return l.find("tel:") != std::string::npos; }));
    // The phone number itself stays out of the log.
    for (auto& line : lines) EXPECT_EQ(line.find("13800138000"), std::string::npos) << line;
}

TEST_F(ApplicationTest, StatusBarKeepsItsStyle) {
    auto& app = kit::Application::shared();
    app.setStatusBarStyle(kit::StatusBarStyle::LightContent, false);
    EXPECT_EQ(app.statusBarStyle(), kit::StatusBarStyle::LightContent);
}

}  // namespace
