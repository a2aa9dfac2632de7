/*
 * Window touch, keyboard and two-finger tests, each built on a small view tree under a Window.
 * Touches are injected with sendTouch, tap or a testing Driver, and the tests check what views,
 * recognisers and delegates received. TouchLog records each touch phase in the view's own
 * coordinates, and Zoomer hands a scroll view its content to zoom. Tests that use taps advance the
 * main RunLoop between gestures, so one tap sequence cannot run into the next.
 */
#include <gtest/gtest.h>

#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/testing/Driver.h"
#include "kit/ui/Button.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {
// Logs each touch phase with the first touch's location in this view's coordinates, truncated to
// ints. A cancel carries no location, so tests can tell which view got the touch and in what
// frame.
struct TouchLog : View {
    using View::View;
    std::vector<std::string> log;
    void touchesBegan(const Touches& t) override { log.push_back("began " + where(t)); }
    void touchesMoved(const Touches& t) override { log.push_back("moved " + where(t)); }
    void touchesEnded(const Touches& t) override { log.push_back("ended " + where(t)); }
    void touchesCancelled(const Touches&) override { log.push_back("cancelled"); }
    std::string where(const Touches& t) {
        // Only the first touch is used, so in multi-finger tests the log shows one finger's
        // position.
        Point p = t.front().location(this);
        return std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
    }
};
}  // namespace

TEST(WindowTouches, GoToTheHitViewInItsCoordinates) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto holder = View::make(Rect{100, 100, 100, 100});
    auto target = View::make<TouchLog>(Rect{10, 10, 50, 50});
    window->addSubview(holder);
    holder->addSubview(target);
    // The holder is at 100,100 and the target at 10,10 inside it, so the target starts at window
    // 110,110. The touch at 115,120 therefore logs as 5,10.
    window->sendTouch(TouchPhase::Began, {115, 120});
    // 300,300 is outside the target, yet it still gets the touch, logged as 300-110, 300-110 =
    // 190,190.
    window->sendTouch(TouchPhase::Moved, {300, 300});  // still goes to the view it began in
    window->sendTouch(TouchPhase::Ended, {300, 300});
    EXPECT_EQ(target->log, (std::vector<std::string>{"began 5,10", "moved 190,190", "ended 190,190"}));
}

TEST(WindowTouches, RemovalDuringATouchCancelsIt) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto target = View::make<TouchLog>(Rect{0, 0, 50, 50});
    window->addSubview(target);
    window->sendTouch(TouchPhase::Began, {10, 10});
    // Removal must end the touch right away. The later Ended must reach nobody, so the window's
    // touched view is cleared.
    target->removeFromSuperview();
    window->sendTouch(TouchPhase::Ended, {10, 10});
    EXPECT_EQ(target->log, (std::vector<std::string>{"began 10,10", "cancelled"}));
    EXPECT_EQ(window->touchedView(), nullptr);
}

TEST(WindowTouches, TapRecognisersFireAndCancelTheViewsTouch) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto area = View::make<TouchLog>(Rect{0, 0, 200, 200});
    auto button = View::make<Button>(Rect{10, 10, 50, 30});
    window->addSubview(area);
    area->addSubview(button);
    int taps = 0, doubles = 0, buttonTaps = 0;
    area->addGestureRecognizer(TapGestureRecognizer::make([&](TapGestureRecognizer&) { ++taps; }));
    auto twice = TapGestureRecognizer::make([&](TapGestureRecognizer&) { ++doubles; });
    twice->setNumberOfTapsRequired(2);
    area->addGestureRecognizer(twice);
    button->addAction(ControlEvent::TouchUpInside, [&] { ++buttonTaps; });

    // The single-tap recogniser fires on this tap, and the area's own touch is cancelled instead
    // of ended.
    window->tap({100, 100});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(area->log, (std::vector<std::string>{"began 100,100", "cancelled"}));
    // Two tenths of a second is taken to be short enough that the next tap counts as the second of
    // a double.
    RunLoop::main().advance(0.2);
    // This point is two points across and one down from the first tap, taken to be close enough to
    // count as a double tap.
    window->tap({102, 101});  // a second tap soon after, close by
    EXPECT_EQ(doubles, 1);
    // A full second later, the taps above no longer count towards the double tap, so the next
    // gestures start fresh.
    RunLoop::main().advance(1);
    // A moved finger is no tap.
    window->sendTouch(TouchPhase::Began, {100, 100});
    // A 50-point slide is meant to be too far to be a tap, so the single-tap count stays at 1.
    window->sendTouch(TouchPhase::Moved, {150, 100});
    window->sendTouch(TouchPhase::Ended, {150, 100});
    EXPECT_EQ(taps, 1);
    // A button inside the tappable area keeps its tap.
    RunLoop::main().advance(1);
    // The button spans 10..60 by 10..40 inside the area, so 20,20 hits it. Its TouchUpInside fires
    // while the area's tap recogniser does not.
    window->tap({20, 20});
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(taps, 1);
}

TEST(WindowKeyboard, PostsShowAndHideAroundTextInput) {
    auto window = View::make<Window>(Rect{0, 0, 375, 667});
    auto a = View::make<TextField>(Rect{10, 10, 200, 40});
    auto b = View::make<TextField>(Rect{10, 60, 200, 40});
    window->addSubview(a);
    window->addSubview(b);
    std::vector<std::string> posts;
    Value lastInfo;
    auto show = NotificationCenter::defaultCenter().observe(kKeyboardWillShowNotification,
                                                            [&](const Notification& n) {
                                                                posts.push_back("show");
                                                                lastInfo = n.userInfo;
                                                            });
    auto hide = NotificationCenter::defaultCenter().observe(kKeyboardWillHideNotification,
                                                            [&](const Notification& n) {
                                                                posts.push_back("hide");
                                                                lastInfo = n.userInfo;
                                                            });
    // 50,30 falls inside field a, which spans 10..210 by 10..50. The tap makes a the first
    // responder and posts the first show.
    window->tap({50, 30});
    EXPECT_TRUE(a->isFirstResponder());
    EXPECT_TRUE(a->isEditing());
    // The keyboard is 216 high and sits at the bottom of a 667-high window, so its top edge is at
    // 667 - 216 = 451.
    EXPECT_EQ(lastInfo[kKeyboardFrameEndUserInfoKey]["y"].doubleValue(), 667 - 216);
    EXPECT_EQ(lastInfo[kKeyboardFrameEndUserInfoKey]["height"].doubleValue(), 216);
    // Moving first responder between fields posts a second show and no hide, and the old field
    // stops editing.
    EXPECT_TRUE(b->becomeFirstResponder());  // switching fields: no hide in between
    EXPECT_FALSE(a->isEditing());
    EXPECT_TRUE(window->endEditing());
    EXPECT_EQ(posts, (std::vector<std::string>{"show", "show", "hide"}));
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_FALSE(window->isKeyboardVisible());

    // A first responder taken out of the window resigns and the keyboard goes.
    a->becomeFirstResponder();
    // Removing the first responder from the window resigns it, and the keyboard hides with a hide
    // post.
    a->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_EQ(posts.back(), "hide");
}

TEST(WindowKeyboard, FrameChangeGivesWhereTheKeyboardComesFromAndGoesTo) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto a = View::make<TextField>(Rect{10, 10, 200, 40});
    auto b = View::make<TextField>(Rect{10, 60, 200, 40});
    window->addSubview(a);
    window->addSubview(b);
    struct Post {
        std::string name;
        Rect begin, end;
        double duration;
    };
    std::vector<Post> posts;
    auto record = [&](const Notification& n) {
        posts.push_back({n.name, keyboardFrameFromUserInfo(n.userInfo, kKeyboardFrameBeginUserInfoKey),
                         keyboardFrameFromUserInfo(n.userInfo, kKeyboardFrameEndUserInfoKey),
                         n.userInfo[kKeyboardAnimationDurationUserInfoKey].doubleValue()});
    };
    auto& center = NotificationCenter::defaultCenter();
    auto change = center.observe(kKeyboardWillChangeFrameNotification, record);
    auto show = center.observe(kKeyboardWillShowNotification, record);
    auto hide = center.observe(kKeyboardWillHideNotification, record);

    // In a 480-high window, up is the keyboard resting at y 264 and down is the same frame just
    // below the window at y 480.
    const Rect up{0, 480 - 216, 320, 216}, down{0, 480, 320, 216};
    ASSERT_TRUE(a->becomeFirstResponder());
    ASSERT_TRUE(b->becomeFirstResponder());  // stays up
    ASSERT_TRUE(window->endEditing());
    // Each of the three steps posts a frame change and then a show or hide: 3 × 2 = 6.
    ASSERT_EQ(posts.size(), 6u);
    const struct {
        const char* name;
        Rect begin, end;
    } expected[] = {
        {kKeyboardWillChangeFrameNotification, down, up}, {kKeyboardWillShowNotification, down, up},
        {kKeyboardWillChangeFrameNotification, up, up},   {kKeyboardWillShowNotification, up, up},
        {kKeyboardWillChangeFrameNotification, up, down}, {kKeyboardWillHideNotification, up, down},
    };
    for (std::size_t i = 0; i < posts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(posts[i].name, expected[i].name);
        EXPECT_EQ(posts[i].begin, expected[i].begin);
        EXPECT_EQ(posts[i].end, expected[i].end);
        // Every post, including the switch between fields where the frame stays up, carries a 0.25
        // second duration.
        EXPECT_EQ(posts[i].duration, 0.25);
    }
}

namespace {
// Delegate that offers content as the view to zoom. Once content is reset, the scroll view has
// nothing to zoom.
struct Zoomer : ScrollViewDelegate {
    std::shared_ptr<View> content;
    int zooms = 0;
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return content; }
    void scrollViewDidZoom(ScrollView&) override { ++zooms; }
};
}  // namespace

TEST(WindowTwoFingers, PinchRecognisersGetSpreadTurnAndMidpointAndEndAOneFingerTouch) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto holder = View::make(Rect{20, 40, 200, 200});
    auto target = View::make<TouchLog>(Rect{0, 0, 200, 200});
    holder->addSubview(target);
    window->addSubview(holder);
    std::vector<GestureRecognizer::State> states;
    double scale = 0, rotation = 0;
    Point where;
    auto pinch = PinchGestureRecognizer::make([&](PinchGestureRecognizer& r) {
        states.push_back(r.state());
        scale = r.scale();
        rotation = r.rotation();
        where = r.location(holder.get());
    });
    holder->addGestureRecognizer(pinch);
    kit::testing::Driver driver([&] { return window.get(); });

    // This finger is down on the target, at holder 80,60, before the pinch starts. The pinch must
    // cancel its touch.
    window->sendTouch(TouchPhase::Began, {100, 100});
    // The pinch centre 120,140 in the window is 100,100 in the holder at 20,40, which is why the
    // location checks expect 100,100.
    ASSERT_TRUE(driver.pinch({120, 140}, 2, 0.5)) << driver.lastError();
    EXPECT_EQ(target->log.back(), "cancelled");
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), GestureRecognizer::State::Began);
    EXPECT_EQ(states[1], GestureRecognizer::State::Changed);
    EXPECT_EQ(states.back(), GestureRecognizer::State::Ended);
    EXPECT_NEAR(scale, 2, 1e-9);
    EXPECT_NEAR(rotation, 0.5, 1e-9);
    EXPECT_NEAR(where.x, 100, 1e-9);
    EXPECT_NEAR(where.y, 100, 1e-9);

    // Fingers closing towards each other while sliding along.
    ASSERT_TRUE(driver.twoFingers({60, 100}, {160, 100}, {90, 150}, {140, 150})) << driver.lastError();
    EXPECT_NEAR(scale, 0.5, 1e-9);
    EXPECT_NEAR(rotation, 0, 1e-9);
    EXPECT_NEAR(where.x, 95, 1e-9);
    EXPECT_NEAR(where.y, 110, 1e-9);

    // Outside the holder the recogniser sees nothing.
    states.clear();
    // 300,460 lies outside the holder, which spans 20..220 by 40..240, so the recogniser gets no
    // callbacks.
    ASSERT_TRUE(driver.pinch({300, 460}, 2));
    EXPECT_TRUE(states.empty());
}

TEST(WindowTwoFingers, AZoomingScrollViewZoomsWithinItsLimitsAboutTheMidpoint) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto scroll = View::make<ScrollView>(Rect{10, 10, 200, 200});
    auto zoomer = std::make_shared<Zoomer>();
    zoomer->content = View::make(Rect{0, 0, 200, 200});
    scroll->addSubview(zoomer->content);
    scroll->setContentSize({200, 200});
    scroll->setDelegate(zoomer);
    scroll->setMaximumZoomScale(3);
    window->addSubview(scroll);
    kit::testing::Driver driver([&] { return window.get(); });

    // The content point under the fingers (50, 50) stays under them at twice the size.
    ASSERT_TRUE(driver.pinch({60, 60}, 2)) << driver.lastError();
    EXPECT_NEAR(scroll->zoomScale(), 2, 1e-9);
    EXPECT_EQ(scroll->contentSize(), (Size{400, 400}));
    EXPECT_NEAR(scroll->contentOffset().x, 50, 1e-9);
    EXPECT_NEAR(scroll->contentOffset().y, 50, 1e-9);
    EXPECT_GT(zoomer->zooms, 0);

    // A tenfold pinch stops at the maximum zoom scale of 3.
    ASSERT_TRUE(driver.pinch({110, 110}, 10));
    EXPECT_NEAR(scroll->zoomScale(), 3, 1e-9);
    // A pinch to 0.01 stops at scale 1. Content the same size as the view then leaves an offset of
    // 0,0.
    ASSERT_TRUE(driver.pinch({110, 110}, 0.01));
    EXPECT_NEAR(scroll->zoomScale(), 1, 1e-9);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

    // Without a view to zoom, two fingers change nothing.
    zoomer->content.reset();
    // With no view to zoom, canZoom is false and the pinch below leaves the scale at 1.
    EXPECT_FALSE(scroll->canZoom());
    ASSERT_TRUE(driver.pinch({110, 110}, 2));
    EXPECT_NEAR(scroll->zoomScale(), 1, 1e-9);
}
