#include <gtest/gtest.h>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/Window.h"

namespace {

class ProgressHUDTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<kit::Window>(kit::Rect(0, 0, 375, 667));
        window->makeKeyAndVisible();
    }
    void TearDown() override { kit::ProgressHUD::reset(); }
    std::shared_ptr<kit::Window> window;
};

TEST_F(ProgressHUDTest, OnlyTheOwnerThatShowedTheHudDismissesIt) {
    int screenA = 0, screenB = 0;
    kit::ProgressHUD::show("正在加载", &screenA);
    kit::ProgressHUD::show("正在提交", &screenB);  // replaces A's
    kit::ProgressHUD::dismiss(&screenA);           // A's late reply
    EXPECT_EQ(kit::ProgressHUD::currentText(), "正在提交");
    EXPECT_EQ(kit::ProgressHUD::currentOwner(), &screenB);
    kit::ProgressHUD::dismiss(&screenB);
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
    EXPECT_EQ(kit::ProgressHUD::currentText(), "");
    EXPECT_EQ(kit::ProgressHUD::overlayView(), nullptr);

    kit::ProgressHUD::show("x", &screenA);
    kit::ProgressHUD::dismiss();  // anyone
    EXPECT_FALSE(kit::ProgressHUD::isVisible());
}

TEST_F(ProgressHUDTest, ShowForGoesAwayOnTheLoopClockUnlessReplaced) {
    auto& loop = kit::RunLoop::main();
    kit::ProgressHUD::showFor("网络无连接，请检查", 2);
    EXPECT_EQ(kit::ProgressHUD::currentMode(), kit::HUDMode::Text);
    loop.advance(1.9);
    EXPECT_EQ(kit::ProgressHUD::currentText(), "网络无连接，请检查");
    loop.advance(0.1);
    EXPECT_FALSE(kit::ProgressHUD::isVisible());

    // A HUD shown meanwhile is not taken away by the earlier one's time.
    kit::ProgressHUD::showError("失败", 1);
    loop.advance(0.5);
    kit::ProgressHUD::show("等待");
    loop.advance(5);
    EXPECT_EQ(kit::ProgressHUD::currentText(), "等待");
    EXPECT_EQ(kit::ProgressHUD::currentMode(), kit::HUDMode::Indeterminate);

    kit::ProgressHUD::showSuccess("成功");
    EXPECT_EQ(kit::ProgressHUD::currentMode(), kit::HUDMode::Success);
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
    EXPECT_EQ(window->hitTest({10, 10}), overlay.get());

    kit::ProgressHUD::showFor("提示", 1);
    EXPECT_EQ(window->hitTest({10, 10}), window.get());
    EXPECT_EQ(window->subviews().size(), 1u);  // the old overlay is gone
}

}  // namespace
