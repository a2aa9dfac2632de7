/*
 * Tests BootScreenController, the guide, hosted as the root of a navigation stack by
 * testhost::ScreenHostApp. The guide is a three-page paging scroll view with a consent box whose
 * tag is 0 when ticked and 1 when empty, and a start button on the last page. The button stores
 * version and build, then after 0.2 s presents the tab screen or the gesture lock. The tests also
 * cover the images chosen for each screen height and the round trip through the user agreement.
 * launch() rebuilds the simulator for a device size, runs the `before` hook, stores "NO" under
 * kUserOnlyShow and only then creates the guide.
 */
#include "app/BootScreenController.h"

#include <gtest/gtest.h>

#include "app/QRMainViewController.h"
#include "base/SettingsKeys.h"
#include "identity/NotifyViewController.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Settings.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"

#include "src/app/ScreenHostApp.h"

namespace {

class GuideTest : public ::testing::Test {
protected:
    // Boots the guide as start-up does for a new version: the root of a navigation stack, with
    // "NO" stored under kUserOnlyShow.
    std::shared_ptr<BootScreenController> launch(const std::string& device = "375x667") {
        // The previous simulator is destroyed before the next is built, so two never exist at
        // once.
        sim.reset();
        sim = std::make_unique<kit::testing::Simulator>(kit::testing::Simulator::Options{device, {}, {}});
        // The hook runs after the new simulator exists and before the guide is created, so the
        // settings it writes are there when the guide hands over.
        before();
        kit::Settings::standard().set(kUserOnlyShow, kNO);
        auto guide = std::make_shared<BootScreenController>();
        // The host gets a factory returning the guide built here, so the test holds the same
        // instance the window shows.
        sim->launch(std::make_shared<testhost::ScreenHostApp>([guide] { return guide; }));
        return guide;
    }
    kit::testing::Driver& d() { return sim->driver(); }
    double width() const { return kit::Device::current().width; }

    // One page to the left, as a finger would.
    void swipeLeft() {
        auto* window = sim->window();
        // The swipe runs at a third of the screen height, dragging from 40 points inside the right
        // edge to 40 points from the left, in two moves.
        double y = kit::Device::current().height / 3;
        window->sendTouch(kit::TouchPhase::Began, {width() - 40, y});
        window->sendTouch(kit::TouchPhase::Moved, {width() / 2, y});
        window->sendTouch(kit::TouchPhase::Moved, {40, y});
        window->sendTouch(kit::TouchPhase::Ended, {40, y});
        d().runUntilIdle();
    }
    int page(const BootScreenController& guide) const {
        // The offset is rounded to the nearest page, e.g. x = 750 on a 375-point screen gives 2.0
        // + 0.5, which truncates to page 2.
        return static_cast<int>(guide.scrollView()->contentOffset().x / width() + 0.5);
    }

    // A no-op by default; a test assigns it before launch() to seed settings.
    std::function<void()> before = [] {};
    std::unique_ptr<kit::testing::Simulator> sim;
};

TEST_F(GuideTest, ANewGuideOpensOnPageOneTickedAndHandsOverAfterAFifthOfASecond) {
    auto guide = launch();
    EXPECT_EQ(page(*guide), 0);
    // Tag 0 means ticked, so a new guide starts with consent given.
    EXPECT_EQ(guide->Igree()->tag(), 0);
    // Three pages that snap, without bounce, with white indicators (none across).
    const auto& pages = *guide->scrollView();
    EXPECT_EQ(pages.tag(), BootScreenController::kScrollViewTag);
    EXPECT_TRUE(pages.isPagingEnabled());
    EXPECT_FALSE(pages.bounces());
    EXPECT_FALSE(pages.showsHorizontalScrollIndicator());
    EXPECT_EQ(pages.indicatorStyle(), kit::ScrollViewIndicatorStyle::White);
    // A popup over the guide may ask it for its dismissal; the guide leaves the popup be.
    EXPECT_TRUE(std::dynamic_pointer_cast<DismissDelegate>(guide));
    EXPECT_FALSE(d().sees("立即体验"));  // it stands on the last page

    swipeLeft();
    EXPECT_EQ(page(*guide), 1);
    swipeLeft();
    EXPECT_EQ(page(*guide), 2);
    ASSERT_TRUE(d().tap("立即体验")) << d().lastError();
    auto& store = kit::Settings::standard();
    EXPECT_EQ(store.text(kUserversion).value_or(""), kit::Bundle::main().shortVersion());
    EXPECT_EQ(store.text(kUserbuild).value_or(""), kit::Bundle::main().build());

    // After 0.1 s the guide is still on top; the hand-over happens by 0.2 s.
    d().advance(0.1);
    EXPECT_EQ(d().topScreenClass(), "BootScreenController");
    d().advance(0.1);
    ASSERT_EQ(d().topScreenClass(), "QRMainViewController");
    EXPECT_EQ(dynamic_cast<QRMainViewController*>(d().topScreen())->column(), 0);
    // Presented over the guide, which stays the window's root.
    auto host = kit::Application::shared().delegateAs<testhost::ScreenHostApp>();
    // The window's root is still the host's navigation controller, and the tab screen is presented
    // modally over the guide.
    EXPECT_EQ(host->window->rootViewController(), host->nav);
    EXPECT_TRUE(guide->presentedViewController());
}

TEST_F(GuideTest, AStoredGesturePatternHandsOverToTheGestureLock) {
    before = [] { kit::Settings::standard().set(kUserGesturePassword, ""); };  // any value counts
    launch();
    swipeLeft();
    swipeLeft();
    ASSERT_TRUE(d().tap("立即体验"));
    d().advance(0.2);
    EXPECT_EQ(d().topScreenClass(), "GesturePasswordController");
}

TEST_F(GuideTest, TheConsentBoxTogglesAndAnEmptyBoxStopsTheUser) {
    auto guide = launch();
    swipeLeft();
    swipeLeft();
    ASSERT_TRUE(d().tap("我同意"));
    // The first tap empties the box (tag 1, empty picture); the second ticks it again (tag 0, tick
    // picture).
    EXPECT_EQ(guide->Igree()->tag(), 1);
    EXPECT_EQ(guide->Igree()->image()->name(), "box_empty_xhdpi");
    ASSERT_TRUE(d().tap("我同意"));
    EXPECT_EQ(guide->Igree()->tag(), 0);
    EXPECT_EQ(guide->Igree()->image()->name(), "box_tick_xhdpi");

    // With the box emptied, the start button raises the consent alert instead of handing over.
    ASSERT_TRUE(d().tap("我同意"));
    ASSERT_TRUE(d().tap("立即体验"));
    auto alert = d().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "提示");
    EXPECT_EQ(alert->message, "请阅读《用户协议》并勾选我同意");
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"确定"}));
    ASSERT_TRUE(d().answerAlert("确定"));
    d().advance(1);
    // A second later the guide is still on top and neither version nor build has been stored.
    EXPECT_EQ(d().topScreenClass(), "BootScreenController");
    EXPECT_FALSE(kit::Settings::standard().has(kUserversion));
    EXPECT_FALSE(kit::Settings::standard().has(kUserbuild));
}

TEST_F(GuideTest, PicturesFollowTheScreenHeight) {
    struct Case {
        const char* device;
        const char* pages[3];
        const char* ticked;
        const char* empty;
    };
    // A 480-point-tall screen uses the underscored guide pictures and hdpi boxes; a 568-point-tall
    // one uses the plain names and xhdpi boxes.
    const Case cases[] = {{"320x480", {"guide_1", "guide_2", "guide_3"}, "box_tick_hdpi", "box_empty_hdpi"},
                          {"320x568", {"guide1", "guide2", "guide3"}, "box_tick_xhdpi", "box_empty_xhdpi"}};
    for (const auto& c : cases) {
        auto guide = launch(c.device);
        std::vector<std::string> names;
        for (const auto& sub : guide->scrollView()->subviews())
            if (auto picture = std::dynamic_pointer_cast<kit::ImageView>(sub))
                names.push_back(picture->image()->name());
        EXPECT_EQ(names, (std::vector<std::string>{c.pages[0], c.pages[1], c.pages[2]})) << c.device;
        // Each name must resolve to a real image, not a placeholder.
        for (const auto& name : names) EXPECT_FALSE(kit::Image::named(name)->isPlaceholder()) << name;
        EXPECT_EQ(guide->Igree()->image()->name(), c.ticked);
        // Calling the handler directly toggles the box just as a tap would, switching it to the
        // empty picture.
        guide->btnClickIgree(guide->Igree().get());
        EXPECT_EQ(guide->Igree()->image()->name(), c.empty);
        EXPECT_FALSE(guide->Igree()->image()->isPlaceholder());
    }
}

TEST_F(GuideTest, TheUserAgreementLeadsBackToAGuideOnItsLastPage) {
    auto first = launch();
    swipeLeft();
    swipeLeft();
    // The box is emptied before leaving so the new guide can be shown to start ticked again.
    ASSERT_TRUE(d().tap("我同意"));  // untick: the new guide starts ticked again
    ASSERT_TRUE(d().tap("《用户协议》")) << d().lastError();
    auto& store = kit::Settings::standard();
    // While the agreement is shown, kUserOnlyShow holds YES and the agreement screen is in its
    // disclaimer-only mode.
    EXPECT_EQ(store.text(kUserOnlyShow).value_or(""), kYES);
    ASSERT_EQ(d().topScreenClass(), "NotifyViewController");
    EXPECT_TRUE(dynamic_cast<NotifyViewController*>(d().topScreen())->didonlyshowdisclaimer);

    ASSERT_TRUE(d().tap("同意使用")) << d().lastError();
    ASSERT_EQ(d().topScreenClass(), "BootScreenController");
    auto* second = dynamic_cast<BootScreenController*>(d().topScreen());
    // Agreeing creates a new guide instance rather than returning to the first one.
    ASSERT_NE(second, first.get());
    // The new guide opens on its last page, ticked, with kUserOnlyShow back to NO and the start
    // button visible.
    EXPECT_EQ(page(*second), 2);
    EXPECT_EQ(second->Igree()->tag(), 0);
    EXPECT_EQ(store.text(kUserOnlyShow).value_or(""), kNO);
    EXPECT_TRUE(d().sees("立即体验"));

    ASSERT_TRUE(d().tap("立即体验"));
    d().advance(0.2);
    EXPECT_EQ(d().topScreenClass(), "QRMainViewController");
    // Its start button behaves like the first guide's, storing the version and opening the tab
    // screen.
    EXPECT_EQ(store.text(kUserversion).value_or(""), kit::Bundle::main().shortVersion());
}

TEST_F(GuideTest, GuidePagesDrawOnBothScreenSizes) {
    for (const char* device : {"375x667", "320x480"}) {
        auto guide = launch(device);
        // Screenshots are compared for the first page, the last page and the agreement, on each of
        // the two sizes.
        testhost::expectShotDraws(*sim, std::string("BootScreenController-page1-") + device);
        swipeLeft();
        swipeLeft();
        testhost::expectShotDraws(*sim, std::string("BootScreenController-page3-") + device);
        ASSERT_TRUE(d().tap("《用户协议》"));
        testhost::expectShotDraws(*sim, std::string("NotifyViewController-agreement-") + device);
    }
}

}  // namespace
