/*
 * Checks that tapping a picture shows an enlarged copy over a half-black shade added to the
 * window, and that a tap outside shrinks the copy back to its place before the shade goes. The
 * fixture builds a key window with one screen and a holder view. picture<T> adds the picture,
 * shade() finds what the window holds above the screen, and advance() moves the clock and drains
 * the loop so the 0.3 s zooms finish. A ClickImage opens nothing until canClickIt is called. Given
 * a target screen, it presents that screen instead. ImageClick::canClickIt gives a plain image
 * view the same zoom.
 */
#include "ui/ClickImage.h"

#include <gtest/gtest.h>

#include <memory>

#include "kit/foundation/Device.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"
#include "ui/UIImageView+Click.h"

namespace {

// A 320 x 480 phone whose key window shows one screen; a 50 x 25 picture of a 100 x 50 image
// stands on it at (30, 130).
class TapToEnlargeTest : public ::testing::Test {
protected:
    // The 320 x 480 profile is made current before any view is built, and TearDown puts back a
    // default device so later tests do not inherit it.
    void SetUp() override {
        kit::Device::setCurrent(*kit::Device::named("320x480"));
        window_ = std::make_shared<kit::Window>(kit::Rect(0, 0, 320, 480));
        screen_ = std::make_shared<kit::ViewController>();
        window_->setRootViewController(screen_);
        window_->makeKeyAndVisible();
        // The holder stands at (10, 100) and the picture at (20, 30) inside it, so the picture
        // sits at (30, 130) in window coordinates, the frame every zoom returns to.
        holder_ = kit::View::make(kit::Rect(10, 100, 200, 200));
        screen_->view()->addSubview(holder_);
    }
    void TearDown() override {
        window_.reset();
        kit::Device::setCurrent(kit::Device{});
    }

    template <class T>
    std::shared_ptr<T> picture() {
        // The 50 x 25 frame keeps the 100 x 50 image's 2:1 ratio. At the full width of 320 it is
        // 160 high, centred at (480 - 160) / 2 = 160, giving the (0, 160, 320, 160) the tests
        // expect.
        auto view = std::make_shared<T>(kit::Rect(20, 30, 50, 25));
        view->setImage(kit::Image::solid(kit::Color::red(), {100, 50}));
        holder_->addSubview(view);
        return view;
    }
    // What the window holds above its screen.
    std::shared_ptr<kit::View> shade() const {
        const auto& views = window_->subviews();
        // Null when the window holds only the screen, or when the screen's view is last, so a
        // closed viewer reads as false.
        return views.size() > 1 && views.back() != screen_->view() ? views.back() : nullptr;
    }
    static void advance(double seconds) {
        kit::RunLoop::main().advance(seconds);
        // The clock is moved first, then the loop runs until idle so that completions the
        // animations scheduled have run before the checks.
        kit::RunLoop::main().runUntilIdle();
    }

    std::shared_ptr<kit::Window> window_;
    std::shared_ptr<kit::ViewController> screen_;
    std::shared_ptr<kit::View> holder_;
};

}  // namespace

TEST_F(TapToEnlargeTest, ClickImageZoomsToFullWidthOverADarkShadeAndBack) {
    auto image = picture<ClickImage>();
    window_->tap({40, 140});
    EXPECT_FALSE(shade());  // not clickable yet
    advance(1);             // a later tap, not the second of a double tap

    image->canClickIt(true);
    EXPECT_FALSE(image->canClick());  // the flag is not kept
    EXPECT_EQ(image->duration(), 0.3);
    // The 0.3 s duration read above is what the later advance(0.3) relies on to see the shade
    // gone.
    window_->tap({40, 140});
    auto cover = shade();
    ASSERT_TRUE(cover);
    EXPECT_TRUE(image->isHidden());
    EXPECT_EQ(cover->backgroundColor(), (kit::Color{0, 0, 0, 0.5}));
    ASSERT_EQ(cover->subviews().size(), 1u);
    EXPECT_EQ(cover->subviews()[0]->frame(), kit::Rect(0, 160, 320, 160));

    window_->tap({5, 5});
    // The copy jumps back to the picture's window frame at once, while the shade stays until the
    // zoom's time has passed.
    EXPECT_EQ(cover->subviews()[0]->frame(), kit::Rect(30, 130, 50, 25));
    EXPECT_TRUE(shade());  // still there while it zooms back
    advance(0.3);
    EXPECT_FALSE(shade());
    EXPECT_FALSE(image->isHidden());
}

TEST_F(TapToEnlargeTest, ClickImageWithAScreenPresentsItAndZoomsBackWhenItIsDismissed) {
    auto image = picture<ClickImage>();
    auto target = std::make_shared<kit::ViewController>();
    image->setClickToViewController(target);
    image->canClickIt(true);
    window_->tap({40, 140});
    ASSERT_TRUE(shade());
    // With a target screen the copy fills the whole window rather than the full width. The target
    // is presented only after the 0.3 s zoom.
    EXPECT_EQ(shade()->subviews()[0]->frame(), kit::Rect(0, 0, 320, 480));
    advance(0.3);
    EXPECT_EQ(screen_->presentedViewController(), target);

    image->dismissClickView();
    advance(0.3);
    EXPECT_FALSE(screen_->presentedViewController());
    EXPECT_FALSE(shade());
}

TEST_F(TapToEnlargeTest, AnyImageViewCanBeMadeToEnlarge) {
    auto image = picture<kit::ImageView>();
    image->setUserInteractionEnabled(true);
    ImageClick::canClickIt(*image, true);
    window_->tap({40, 140});
    auto cover = shade();
    ASSERT_TRUE(cover);
    EXPECT_TRUE(image->isHidden());
    EXPECT_EQ(cover->backgroundColor(), (kit::Color{0, 0, 0, 0.5}));
    EXPECT_EQ(cover->alpha(), 1);
    EXPECT_EQ(cover->subviews()[0]->frame(), kit::Rect(0, 160, 320, 160));

    window_->tap({5, 5});
    // The shade's alpha drops to 0 right at the closing tap, but the shade stays in the window
    // until advance(0.3).
    EXPECT_EQ(cover->alpha(), 0);
    advance(0.3);
    EXPECT_FALSE(shade());
    EXPECT_FALSE(image->isHidden());
}
