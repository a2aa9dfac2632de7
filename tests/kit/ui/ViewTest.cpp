/*
 * These tests check View on its own: frame, bounds and centre geometry, autoresizing masks,
 * coordinate conversion including a rotated view, subview order, window callbacks, hit testing,
 * layout passes and animation. Plain geometry is compared exactly with Rect and Point equality;
 * rotated results use a 1e-9 tolerance because of floating-point rounding. Pixels come from
 * Renderer::renderToBitmap at scale 1, so a bitmap coordinate equals a point in the window. The
 * animation test moves the main RunLoop's clock by hand instead of waiting.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/foundation/RunLoop.h"
#include "kit/render/Renderer.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

using namespace kit;

TEST(ViewGeometry, FrameBoundsAndCenterStayConsistent) {
    // The centre is the frame's middle: (10 + 100/2, 20 + 50/2) = (60, 45).
    auto v = View::make(Rect{10, 20, 100, 50});
    EXPECT_EQ(v->bounds(), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(v->center(), (Point{60, 45}));
    // Moving the centre shifts the origin by half the size: (100 − 50, 100 − 25) = (50, 75).
    v->setCenter({100, 100});
    EXPECT_EQ(v->frame(), (Rect{50, 75, 100, 50}));
    // A new bounds size keeps the centre.
    v->setBounds({0, 0, 40, 10});
    // The centre stays at (100, 100), so the new origin is (100 − 20, 100 − 5) = (80, 95).
    EXPECT_EQ(v->frame(), (Rect{80, 95, 40, 10}));
}

TEST(ViewGeometry, AutoresizingFollowsTheMasks) {
    struct Case {
        unsigned mask;
        Rect expected;
    };
    // Superview 300x200 grows to 400x260; child at (10, 20, 100, 50): right margin 190, bottom 130.
    const Case cases[] = {
        {kAutoresizingNone, {10, 20, 100, 50}},
        {kFlexibleWidth, {10, 20, 200, 50}},
        {kFlexibleLeftMargin, {110, 20, 100, 50}},
        {kFlexibleHeight, {10, 20, 100, 110}},
        {kFlexibleTopMargin | kFlexibleBottomMargin, {10, 20 + 60.0 * 20 / 150, 100, 50}},
        {kFlexibleLeftMargin | kFlexibleRightMargin, {10 + 100.0 * 10 / 200, 20, 100, 50}},
        {kFlexibleWidth | kFlexibleHeight, {10, 20, 200, 110}},
        {kFlexibleLeftMargin | kFlexibleWidth | kFlexibleRightMargin,
         {10 + 100.0 * 10 / 300, 20, 100 + 100.0 * 100 / 300, 50}},
    };
    // The extra 100 of width and 60 of height are split among the flexible parts in proportion to
    // their sizes. For example, with top and bottom margins flexible (20 and 130), the top gets
    // 60·20/150 = 8, which puts y at 28.
    for (const auto& c : cases) {
        auto parent = View::make(Rect{0, 0, 300, 200});
        auto child = View::make(Rect{10, 20, 100, 50});
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame({0, 0, 400, 260});
        EXPECT_EQ(child->frame(), c.expected) << "mask " << c.mask;
    }
    // autoresizesSubviews off leaves children alone.
    auto parent = View::make(Rect{0, 0, 300, 200});
    auto child = View::make(Rect{10, 20, 100, 50});
    child->setAutoresizingMask(kFlexibleWidth);
    parent->addSubview(child);
    // With autoresizing turned off on the parent, the child's kFlexibleWidth mask has no effect.
    parent->setAutoresizesSubviews(false);
    parent->setFrame({0, 0, 400, 200});
    EXPECT_EQ(child->frame(), (Rect{10, 20, 100, 50}));
}

TEST(ViewGeometry, ConvertsAcrossNestedViewsAndScrolledBounds) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto a = View::make(Rect{10, 20, 200, 300});
    auto b = View::make(Rect{5, 6, 100, 100});
    auto other = View::make(Rect{100, 200, 50, 50});
    window->addSubview(a);
    a->addSubview(b);
    window->addSubview(other);
    // A nullptr target means window coordinates. The offsets add up: (1 + 5 + 10, 2 + 6 + 20) =
    // (16, 28).
    EXPECT_EQ(b->convertPoint({1, 2}, nullptr), (Point{16, 28}));
    // To reach a sibling branch, the point goes up to the window and back down: (16 − 100, 28 −
    // 200) = (−84, −172).
    EXPECT_EQ(b->convertRect({1, 2, 3, 4}, other.get()), (Rect{-84, -172, 3, 4}));
    EXPECT_EQ(other->convertRectFrom({1, 2, 3, 4}, b.get()), (Rect{-84, -172, 3, 4}));
    EXPECT_EQ(a->convertPointFrom({16, 28}, nullptr), (Point{6, 8}));
    // A scrolled superview (bounds origin moved) shifts its content.
    a->setBounds({0, 50, 200, 300});
    EXPECT_EQ(b->convertPoint({0, 0}, nullptr), (Point{15, -24}));
}

// A bar turned a quarter clockwise about its middle stands upright: its points, the touches it
// takes, the rectangle it covers and its pixels all follow; its frame stays the unturned one.
TEST(ViewGeometry, ATurnedViewTurnsItsPointsHitsAndPixels) {
    auto window = View::make<Window>(Rect{0, 0, 200, 200});
    window->setBackgroundColor(Color::whiteColor());
    auto bar = View::make(Rect{50, 50, 100, 20});  // middle at 100, 60
    bar->setBackgroundColor(Color{1, 0, 0, 1});
    window->addSubview(bar);
    bar->setTransform(AffineTransform::rotation(M_PI / 2));
    EXPECT_EQ(bar->frame(), (Rect{50, 50, 100, 20}));

    // The top left corner lies (−50, −10) from the middle (100, 60); a quarter turn clockwise
    // takes it to (10, −50), which is (110, 10) in the window.
    const Point corner = bar->convertPoint({0, 0}, nullptr);  // top left comes to the top right
    EXPECT_NEAR(corner.x, 110, 1e-9);
    EXPECT_NEAR(corner.y, 10, 1e-9);
    const Point back = bar->convertPointFrom(corner, nullptr);
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
    // The turned 100x20 bar covers a 20x100 box around (100, 60): x runs from 90 to 110 and y from
    // 10 to 110.
    const Rect covered = bar->convertRect(bar->bounds(), nullptr);
    EXPECT_NEAR(covered.x(), 90, 1e-9);
    EXPECT_NEAR(covered.y(), 10, 1e-9);
    EXPECT_NEAR(covered.width(), 20, 1e-9);
    EXPECT_NEAR(covered.height(), 100, 1e-9);

    EXPECT_EQ(window->hitTest({100, 100}), bar.get());
    // (60, 60) lies inside the unturned frame but outside the turned bar, so the touch falls
    // through to the window.
    EXPECT_EQ(window->hitTest({60, 60}), window.get());  // inside the unturned frame only

    const Bitmap pixels = Renderer::renderToBitmap(*window, 1);
    auto red = [&](int x, int y) {
        // The bitmap stores rows of 4-byte RGBA pixels, so a pixel's bytes start at (y·width +
        // x)·4.
        const auto* p = &pixels.rgba[(static_cast<std::size_t>(y) * pixels.width + x) * 4];
        return p[0] == 255 && p[1] == 0 && p[2] == 0;
    };
    EXPECT_TRUE(red(100, 100));
    EXPECT_TRUE(red(100, 15));
    EXPECT_FALSE(red(60, 60));
    // (140, 60) is inside the unturned frame only, so it must stay white.
    EXPECT_FALSE(red(140, 60));

    // Turned back, nothing of the turn remains.
    bar->setTransform(bar->transform().rotated(-M_PI / 2));
    EXPECT_EQ(window->hitTest({60, 60}), bar.get());
    const Rect plain = bar->convertRect(bar->bounds(), nullptr);
    EXPECT_NEAR(plain.x(), 50, 1e-9);
    EXPECT_NEAR(plain.height(), 20, 1e-9);
}

TEST(ViewHierarchy, OrderTagsAndReparenting) {
    auto root = View::make(Rect{0, 0, 100, 100});
    auto a = View::make(), b = View::make(), c = View::make();
    a->setTag(1);
    b->setTag(2);
    c->setTag(3);
    root->addSubview(a);
    root->addSubview(b);
    // The order becomes [c, a, b]; the calls below change it to [a, b, c], then [b, a, c], then
    // back to [a, b, c].
    root->insertSubviewBelow(c, a.get());
    ASSERT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->subviews()[0], c);
    root->bringSubviewToFront(c.get());
    EXPECT_EQ(root->subviews().back(), c);
    root->sendSubviewToBack(b.get());
    EXPECT_EQ(root->subviews().front(), b);
    root->insertSubviewAbove(b, a.get());  // a move within the same superview
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{a, b, c}));

    auto deep = View::make();
    deep->setTag(7);
    b->addSubview(deep);
    EXPECT_EQ(root->viewWithTag(7), deep);
    EXPECT_EQ(root->viewWithTag(99), nullptr);

    // Adding a view to another superview takes it out of its old one first.
    a->addSubview(deep);  // moves
    EXPECT_TRUE(b->subviews().empty());
    EXPECT_EQ(deep->superview(), a.get());
    EXPECT_TRUE(deep->isDescendantOf(root.get()));
    deep->removeFromSuperview();
    EXPECT_EQ(deep->superview(), nullptr);
    EXPECT_EQ(a->subviews().size(), 0u);
}

TEST(ViewHierarchy, WindowCallbacksWhenEnteringAndLeaving) {
    struct Probe : View {
        int moves = 0;
        bool inWindow = false;
        // Counts didMoveToWindow calls and records whether a window was set at each one.
        void didMoveToWindow() override {
            ++moves;
            inWindow = window() != nullptr;
        }
    };
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto holder = View::make();
    auto probe = View::make<Probe>();
    holder->addSubview(probe);
    // The holder is not in a window, so adding the probe to it does not fire the callback.
    EXPECT_EQ(probe->moves, 0);
    window->addSubview(holder);
    EXPECT_EQ(probe->moves, 1);
    EXPECT_TRUE(probe->inWindow);
    EXPECT_EQ(probe->window(), window.get());
    holder->removeFromSuperview();
    EXPECT_EQ(probe->moves, 2);
    EXPECT_FALSE(probe->inWindow);
}

TEST(ViewEvents, HitTestPrefersLaterSiblingsAndSkipsUnreachableViews) {
    auto root = View::make<Window>(Rect{0, 0, 320, 480});
    auto first = View::make(Rect{0, 0, 100, 100});
    auto second = View::make(Rect{50, 50, 100, 100});
    auto inner = View::make(Rect{10, 10, 20, 20});
    root->addSubview(first);
    root->addSubview(second);
    second->addSubview(inner);
    // Both siblings contain (55, 55); the one added later is on top and wins.
    EXPECT_EQ(root->hitTest({55, 55}), second.get());
    // In second's coordinates the point is (15, 15), inside inner, which spans 10 to 30.
    EXPECT_EQ(root->hitTest({65, 65}), inner.get());
    EXPECT_EQ(root->hitTest({20, 20}), first.get());
    EXPECT_EQ(root->hitTest({300, 400}), root.get());
    // A point outside the root's own bounds finds nothing at all.
    EXPECT_EQ(root->hitTest({-1, 0}), nullptr);

    second->setHidden(true);
    EXPECT_EQ(root->hitTest({60, 60}), first.get());
    second->setHidden(false);
    second->setAlpha(0.005);
    // An alpha this close to zero makes the view unreachable, just as hiding it does.
    EXPECT_EQ(root->hitTest({60, 60}), first.get());
    second->setAlpha(1);
    second->setUserInteractionEnabled(false);
    // Turning off interaction also blocks inner, which lies under (65, 65), so the hit goes to
    // first.
    EXPECT_EQ(root->hitTest({65, 65}), first.get());
    second->setUserInteractionEnabled(true);
    // A subview outside its superview's bounds cannot be hit there.
    auto outside = View::make(Rect{120, 0, 50, 50});
    first->addSubview(outside);
    // (130, 10) lies in outside's frame but beyond first's 100-point bounds, so the search never
    // gets to it.
    EXPECT_EQ(root->hitTest({130, 10}), root.get());
}

TEST(ViewLayout, LayoutRunsOnceWhenNeededDepthFirst) {
    struct Counting : View {
        std::vector<std::string>* log;
        std::string name;
        Counting(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
        void layoutSubviews() override { log->push_back(name); }
    };
    std::vector<std::string> log;
    auto parent = std::make_shared<Counting>(&log, "parent");
    auto child = std::make_shared<Counting>(&log, "child");
    parent->addSubview(child);
    // The first pass lays out the parent before its child; the second call finds nothing to do.
    parent->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"parent", "child"}));
    parent->layoutIfNeeded();
    EXPECT_EQ(log.size(), 2u);
    // Only the resized child is marked, so the next pass adds just "child".
    child->setFrame({0, 0, 10, 10});  // a size change asks for layout
    parent->layoutIfNeeded();
    EXPECT_EQ(log.back(), "child");
    EXPECT_EQ(log.size(), 3u);
}

TEST(ViewAnimation, AppliesAtOnceAndCompletesOnTheClock) {
    auto v = View::make(Rect{0, 0, 10, 10});
    bool done = false;
    View::animate(
        0.3, [&] { v->setAlpha(0); }, [&](bool finished) { done = finished; });
    // The animation block runs at once, so the new alpha is visible before any time passes.
    EXPECT_EQ(v->alpha(), 0);
    RunLoop::main().advance(0.29);
    EXPECT_FALSE(done);
    // 0.29 + 0.01 reaches the 0.3-second duration, and the completion runs with finished set to
    // true.
    RunLoop::main().advance(0.01);
    EXPECT_TRUE(done);
}
