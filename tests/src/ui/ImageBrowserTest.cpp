/*
 * Checks ImageBrowser::showImage, which covers the key window with a full-window view holding the
 * source's picture enlarged to full width, and which opens nothing for a view without a picture or
 * with a zero-width one. ImageBrowser::lastFrame() reports the source's frame in window
 * coordinates, before and after closing. overlay() takes the window's last subview as the cover
 * only when the holder is not alone.
 */
#include "ui/ImageBrowser.h"

#include <gtest/gtest.h>

#include <memory>

#include "kit/foundation/Device.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Window.h"

namespace {

// A 320 x 480 phone with a key window holding one small image view.
class ImageBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Device::setCurrent(*kit::Device::named("320x480"));
        window_ = std::make_shared<kit::Window>(kit::Rect(0, 0, 320, 480));
        window_->makeKeyAndVisible();
        auto holder = kit::View::make(kit::Rect(10, 100, 200, 200));
        window_->addSubview(holder);
        // The holder at (10, 100) plus the source at (20, 30) puts the source at (30, 130, 50, 25)
        // in window coordinates, the frame lastFrame() must report.
        source_ = std::make_shared<kit::ImageView>(kit::Rect(20, 30, 50, 25));
        holder->addSubview(source_);
    }
    void TearDown() override {
        window_.reset();
        kit::Device::setCurrent(kit::Device{});
    }

    std::shared_ptr<kit::View> overlay() const {
        return window_->subviews().size() > 1 ? window_->subviews().back() : nullptr;
    }
    static void expectFrame(const kit::Rect& r, double x, double y, double w, double h) {
        // Fields are compared one by one so a failure names the coordinate that differs.
        EXPECT_EQ(r.x(), x);
        EXPECT_EQ(r.y(), y);
        EXPECT_EQ(r.width(), w);
        EXPECT_EQ(r.height(), h);
    }

    std::shared_ptr<kit::Window> window_;
    std::shared_ptr<kit::ImageView> source_;
};

}  // namespace

TEST_F(ImageBrowserTest, PictureGrowsToFullWidthAndATapAnywhereShrinksItBack) {
    source_->setImage(kit::Image::solid(kit::Color::red(), {100, 50}));
    ImageBrowser::showImage(*source_);

    auto cover = overlay();
    ASSERT_TRUE(cover);
    expectFrame(cover->frame(), 0, 0, 320, 480);
    expectFrame(ImageBrowser::lastFrame(), 30, 130, 50, 25);  // the source in window coordinates
    auto enlarged = cover->viewWithTag(1);
    ASSERT_TRUE(enlarged);
    // The 100 x 50 image scaled to 320 wide is 160 high, centred at (480 - 160) / 2 = 160.
    expectFrame(enlarged->frame(), 0, 160, 320, 160);

    // The picture itself takes no touches: tapping it closes the viewer like anywhere else.
    window_->tap({160, 240});
    // The frame snaps back and the cover fades at the tap itself; the cover is only removed once
    // 0.3 s pass and the loop runs idle.
    expectFrame(enlarged->frame(), 30, 130, 50, 25);
    EXPECT_EQ(cover->alpha(), 0);
    EXPECT_TRUE(overlay());  // still there while it shrinks back
    kit::RunLoop::main().advance(0.3);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(overlay());
    expectFrame(ImageBrowser::lastFrame(), 30, 130, 50, 25);
}

TEST_F(ImageBrowserTest, ViewWithoutAPictureOpensNothing) {
    ImageBrowser::showImage(*source_);
    EXPECT_FALSE(overlay());
    // A picture zero points wide counts as no picture at all.
    source_->setImage(kit::Image::solid(kit::Color::red(), {0, 50}));
    ImageBrowser::showImage(*source_);
    EXPECT_FALSE(overlay());
}
