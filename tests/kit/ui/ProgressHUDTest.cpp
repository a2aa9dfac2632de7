/*
 * Checks a single shared progress HUD that is driven only through static calls on ProgressHUD:
 * showing and dismissing it with an optional owner token, timed hints that expire on the main run
 * loop's clock, and where its overlay and box are placed. Each test gets a fresh 375 by 667 key
 * window from SetUp. TearDown resets the HUD's static state, so nothing shown in one test is still
 * there in the next.
 */
#include <gtest/gtest.h>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/Window.h"

namespace {

class ProgressHUDTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<kit::Window>(kit::Rect(0, 0, 375, 667));
        // The window is made key so that a HUD shown without a placement lands in it, as the check
        // on overlay->window() expects.
        window->makeKeyAndVisible();
    }
    // The HUD state is static. Without this reset, a HUD left showing, or a pending expiry, would
    // carry over into the next test.
    void TearDown() override { kit::ProgressHUD::reset(); }
    std::shared_ptr<kit::Window> window;
};

TEST_F(ProgressHUDTest, OnlyTheOwnerThatShowedTheHudDismissesIt) {
    // The ints only give two distinct addresses to use as owner tokens. Their values are never
    // read.
    int screenA = 0, screenB = 0;
    kit::ProgressHUD::show("正在加载", &screenA);
    kit::ProgressHUD::show("正在提交", &screenB);  // replaces A's
    // A's token no longer matches the current owner B, so this dismiss is expected to change
    // nothing.
    kit::ProgressHUD::dismiss(&screenA);           // A's late reply
    EXPECT_EQ(kit::ProgressHUD::currentText(), "正在提交");
    EXPECT_EQ(kit::ProgressHUD::currentOwner(), &screenB);
    kit::ProgressHUD::dismiss(&screenB);
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
    EXPECT_EQ(kit::ProgressHUD::currentText(), "");
    EXPECT_EQ(kit::ProgressHUD::overlayView(), nullptr);

    kit::ProgressHUD::show("x", &screenA);
    // A dismiss with no token clears the HUD whoever showed it.
    kit::ProgressHUD::dismiss();  // anyone
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
}

TEST_F(ProgressHUDTest, ShowForGoesAwayOnTheLoopClockUnlessReplaced) {
    auto& loop = kit::RunLoop::main();
    kit::ProgressHUD::showFor("网络无连接，请检查", 2);
    EXPECT_EQ(kit::ProgressHUD::currentMode(), kit::HUDMode::Text);
    // The duration is 2 seconds, so at 1.9 seconds the hint must still show and at exactly 2.0
    // seconds it must be gone.
    loop.advance(1.9);
    EXPECT_EQ(kit::ProgressHUD::currentText(), "网络无连接，请检查");
    loop.advance(0.1);
    EXPECT_FALSE(kit::ProgressHUD::isVisible());

    // A HUD shown meanwhile is not taken away by the earlier one's time.
    kit::ProgressHUD::showError("失败", 1);
    // The error's 1-second expiry falls at 1.0 seconds, which is after this show at 0.5 seconds.
    // The later advance of 5 seconds passes that expiry without removing "等待".
    loop.advance(0.5);
    kit::ProgressHUD::show("等待");
    loop.advance(5);
    EXPECT_EQ(kit::ProgressHUD::currentText(), "等待");
    EXPECT_EQ(kit::ProgressHUD::currentMode(), kit::HUDMode::Indeterminate);

    kit::ProgressHUD::showSuccess("成功");
    EXPECT_EQ(kit::ProgressHUD::currentMode(), kit::HUDMode::Success);
    // showSuccess is given no duration, yet it is expected gone within 1.5 seconds.
    loop.advance(1.5);
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
}

TEST_F(ProgressHUDTest, DrawsInTheKeyWindowAndBlocksTouchesOnlyWhileWorking) {
    kit::ProgressHUD::showProgress(0.5, "上传中");
    auto overlay = kit::ProgressHUD::overlayView();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->window(), window.get());
    EXPECT_EQ(overlay->visibleText(), "上传中");
    EXPECT_DOUBLE_EQ(kit::ProgressHUD::currentProgress(), 0.5);
    // While progress is showing, the overlay takes the touch at (10, 10). The text-only hint below
    // lets the same touch reach the window.
    EXPECT_EQ(window->hitTest({10, 10}), overlay.get());

    kit::ProgressHUD::showFor("提示", 1);
    EXPECT_EQ(window->hitTest({10, 10}), window.get());
    // showFor replaced the progress overlay rather than adding a second one, so the window keeps
    // one subview.
    EXPECT_EQ(window->subviews().size(), 1u);  // the old overlay is gone
}

TEST_F(ProgressHUDTest, APlacedHudStandsOverItsViewMovedByItsOffset) {
    auto screen = std::make_shared<kit::View>(kit::Rect(0, 100, 375, 400));
    window->addSubview(screen);
    kit::ProgressHUD::show(kit::HUDMode::Indeterminate, "正在获取", kit::HUDPlacement{screen});
    auto overlay = kit::ProgressHUD::overlayView();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->superview(), screen.get());
    EXPECT_EQ(overlay->frame(), screen->bounds());
    // The view spans y 100 to 500. The box centres on its bounds, so midY is 400 / 2 = 200 in the
    // view's own coordinates.
    EXPECT_DOUBLE_EQ(kit::ProgressHUD::boxFrame().midY(), 200);

    // A hint low in the window, with a narrower margin around its text.
    kit::ProgressHUD::showFor("提示", 2);
    const kit::Rect plain = kit::ProgressHUD::boxFrame();
    // An empty view means the key window. An offset of 150 puts the centre at 667 / 2 + 150 =
    // 483.5. A margin of 10 makes the box 20 smaller in width and in height than the default hint.
    kit::ProgressHUD::showFor("提示", 2, kit::HUDPlacement{{}, 150, 10});
    EXPECT_EQ(kit::ProgressHUD::overlayView()->superview(), window.get());
    EXPECT_EQ(screen->subviews().size(), 0u) << "the earlier overlay is gone";
    const kit::Rect low = kit::ProgressHUD::boxFrame();
    EXPECT_DOUBLE_EQ(low.midY(), 667.0 / 2 + 150);
    EXPECT_DOUBLE_EQ(low.width(), plain.width() - 20);
    EXPECT_DOUBLE_EQ(low.height(), plain.height() - 20);

    // The view went away before the HUD was asked for: the key window holds it.
    std::weak_ptr<kit::View> gone;
    {
        // brief is destroyed at the end of the block, so the HUD is handed an expired weak_ptr.
        auto brief = std::make_shared<kit::View>(kit::Rect(0, 0, 10, 10));
        gone = brief;
    }
    kit::ProgressHUD::show(kit::HUDMode::Indeterminate, "等待", kit::HUDPlacement{gone});
    EXPECT_EQ(kit::ProgressHUD::overlayView()->superview(), window.get());
    kit::ProgressHUD::dismiss();
    // Once dismissed, boxFrame reports an empty Rect rather than the last box.
    EXPECT_EQ(kit::ProgressHUD::boxFrame(), kit::Rect());
}

}  // namespace
