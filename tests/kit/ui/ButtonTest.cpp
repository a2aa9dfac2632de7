/*
 * Tests Button's per-state titles and colours, how image and title are placed under alignment and
 * edge insets, subclasses that override the rect methods, touch tracking through a window, and
 * wrapping titles. The expected frames are derived from measuring the title text in the label's
 * font, and they are given in the button's own coordinates.
 */
#include <gtest/gtest.h>

#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
// An image-over-title button: both rectangles come from the button's own frame.
class ImageOverTitleButton : public Button {
public:
    // The content rect is ignored and the frame is used instead: for 80 x 100 the image goes to x
    // (80 - 25) / 2 = 27.5, y 0.2 x 100 = 20, and the title to y 20 + 25 = 45, 25 high.
    Rect imageRectForContentRect(const Rect&) const override {
        Rect f = frame();
        return {(f.width() - 25) / 2, 0.2 * f.height(), 25, 25};
    }
    Rect titleRectForContentRect(const Rect&) const override {
        Rect f = frame();
        return {0, 0.2 * f.height() + 25, f.width(), 0.25 * f.height()};
    }
};
}  // namespace

TEST(Button, StatesFallBackToNormal) {
    auto b = Button::make();
    b->setTitle("OK");
    b->setTitleColor(Color::whiteColor());
    b->setTitleColor(Color::rgb(0, 0, 255), kControlStateHighlighted);
    b->setTitle("On", kControlStateSelected);
    EXPECT_EQ(b->currentTitle(), "OK");
    b->setHighlighted(true);
    // The highlighted state has its own colour but no title, so the title still falls back to the
    // normal "OK".
    EXPECT_EQ(b->currentTitleColor(), Color::rgb(0, 0, 255));
    EXPECT_EQ(b->currentTitle(), "OK");
    b->setHighlighted(false);
    b->setSelected(true);
    EXPECT_EQ(b->currentTitle(), "On");
    EXPECT_EQ(b->visibleText(), "On");
    b->setHighlighted(true);  // highlighted while selected: selected before normal
    EXPECT_EQ(b->currentTitle(), "On");
    // Selected has no colour of its own, so the combined state takes the normal white rather than
    // the highlighted blue.
    EXPECT_EQ(b->currentTitleColor(), Color::whiteColor());
}

TEST(Button, PlacesImageAndTitleWithInsets) {
    auto image = Image::solid(Color::red(), {10, 6});
    // Traced for Center: image 10 plus title 28 is 38, so the content starts at (120 - 38) / 2 =
    // 41, which puts the image at 41 and the title at 51. Vertically the image sits at (40 - 6) /
    // 2 = 17 and the title at (40 - 17) / 2 = 11.5. With Center, insets of 28 and -28 move the
    // image by (28 + 28) / 2 = 28 to 69, and the title's -10 and 10 move it by -10 to 41.
    struct Case {
        ContentHorizontalAlignment align;
        EdgeInsets titleInsets, imageInsets;
        Rect imageRect, titleRect;
    };
    // Button 120x40, title "定位" in system 14 (28 x 16.41 -> label 28 x 17), image 10x6.
    const Case cases[] = {
        {ContentHorizontalAlignment::Center, {}, {}, {41, 17, 10, 6}, {51, 11.5, 28, 17}},
        {ContentHorizontalAlignment::Left, {}, {}, {0, 17, 10, 6}, {10, 11.5, 28, 17}},
        {ContentHorizontalAlignment::Right, {}, {}, {82, 17, 10, 6}, {92, 11.5, 28, 17}},
        // The arrow-after-title trick: title moved left by the image width, image right by the title's.
        {ContentHorizontalAlignment::Left,
         {0, -10, 0, 10},
         {3, 31, 0, -28},
         {31, 18.5, 10, 6},
         {0, 11.5, 28, 17}},
        {ContentHorizontalAlignment::Center,
         {0, -10, 0, 10},
         {0, 28, 0, -28},
         {69, 17, 10, 6},
         {41, 11.5, 28, 17}},
    };
    for (const auto& c : cases) {
        // The frame origin (10, 4) does not show in the expected rects, because subview frames are
        // relative to the button.
        auto b = View::make<Button>(Rect{10, 4, 120, 40});
        b->setTitle("定位");
        b->titleLabel()->setFont(Font::systemFont(14));
        b->setImage(image);
        b->setContentHorizontalAlignment(c.align);
        b->setTitleEdgeInsets(c.titleInsets);
        b->setImageEdgeInsets(c.imageInsets);
        b->layoutIfNeeded();
        // The alignment is printed so that a failure names its case.
        EXPECT_EQ(b->imageView()->frame(), c.imageRect) << int(c.align);
        EXPECT_EQ(b->titleLabel()->frame(), c.titleRect) << int(c.align);
    }
}

TEST(Button, OverriddenRectsAndContentInsets) {
    auto b = View::make<ImageOverTitleButton>();
    b->setFrame({0, 0, 80, 100});
    b->setTitle("钱包");
    b->setImage(Image::solid(Color::red(), {25, 25}));
    b->layoutIfNeeded();
    EXPECT_EQ(b->imageView()->frame(), (Rect{27.5, 20, 25, 25}));
    EXPECT_EQ(b->titleLabel()->frame(), (Rect{0, 45, 80, 25}));

    auto plain = View::make<Button>(Rect{0, 0, 100, 44});
    plain->setImage(Image::solid(Color::red(), {20, 20}));
    // A right content inset of 40 leaves 60 points, so the 20-point image centres at x 20 and at y
    // (44 - 20) / 2 = 12.
    plain->setContentEdgeInsets({0, 0, 0, 40});
    plain->layoutIfNeeded();
    EXPECT_EQ(plain->imageView()->frame(), (Rect{20, 12, 20, 20}));
    // With no title set, the label is hidden rather than laid out.
    EXPECT_TRUE(plain->titleLabel()->isHidden());
}

TEST(Button, TouchDownAndUpInsideThroughTheWindow) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto b = View::make<Button>(Rect{10, 10, 100, 40});
    window->addSubview(b);
    std::vector<std::string> events;
    b->addAction(ControlEvent::TouchDown, [&] { events.push_back("down"); });
    b->addAction(ControlEvent::TouchUpInside, [&] { events.push_back("up-inside"); });
    b->addAction(ControlEvent::TouchUpOutside, [&] { events.push_back("up-outside"); });

    // (20, 20) falls inside the button's frame at (10, 10), 100 x 40, so the touch begins on it
    // and highlights it.
    window->sendTouch(TouchPhase::Began, {20, 20});
    EXPECT_TRUE(b->isHighlighted());
    window->sendTouch(TouchPhase::Ended, {20, 20});
    EXPECT_FALSE(b->isHighlighted());
    // Lifting far outside (beyond the 70-point margin) is up-outside.
    window->sendTouch(TouchPhase::Began, {20, 20});
    window->sendTouch(TouchPhase::Moved, {300, 400});
    window->sendTouch(TouchPhase::Ended, {300, 400});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up-inside", "down", "up-outside"}));

    events.clear();
    // While disabled, a tap fires none of the three actions.
    b->setEnabled(false);
    window->tap({20, 20});
    EXPECT_TRUE(events.empty());
}

TEST(Button, TitleOfSeveralLinesWrapsWithinTheButton) {
    auto b = std::make_shared<Button>(Rect{0, 0, 93, 80});
    b->setTitle("以前的手机号码丢了，我想换手机号怎么办？");
    b->titleLabel()->setFont(Font::systemFont(14));
    b->layoutIfNeeded();
    // The single-line height is taken first as the yardstick for the wrapped height below.
    const double oneLine = b->titleLabel()->frame().height();
    b->titleLabel()->setNumberOfLines(0);
    b->setNeedsLayout();
    b->layoutIfNeeded();
    Rect title = b->titleLabel()->frame();
    EXPECT_LE(title.width(), 93);
    EXPECT_GT(title.height(), 2 * oneLine);  // three lines at this width
    EXPECT_LE(title.height(), 80);
    EXPECT_NEAR(title.midY(), 40, 0.5);  // still centred
}
