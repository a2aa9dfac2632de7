/*
 * Drives a long-press recogniser and a tap recogniser on one full-window view, using synthetic
 * touches and a main run loop advanced by hand. A touch held still past a threshold between 0.49
 * and 0.51 seconds reports Began, then Changed and Ended, and no tap fires. A large move before
 * the threshold makes the press report nothing, while a quick tap still counts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/foundation/RunLoop.h"
#include "kit/ui/GestureRecognizer.h"
#include "kit/ui/Window.h"

using namespace kit;

TEST(LongPressGestureRecognizer, HeldStillItBeginsOnceMovedFirstItFailsAndATapOnTheSameViewDoesNotFireToo) {
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    auto view = View::make(Rect(0, 0, 320, 480));
    window->addSubview(view);
    std::vector<GestureRecognizer::State> states;
    int taps = 0;
    auto press =
        LongPressGestureRecognizer::make([&](LongPressGestureRecognizer& r) { states.push_back(r.state()); });
    view->addGestureRecognizer(press);
    view->addGestureRecognizer(TapGestureRecognizer::make([&](TapGestureRecognizer&) { ++taps; }));
    auto& loop = RunLoop::main();

    window->sendTouch(TouchPhase::Began, {100, 100});
    // After 0.49 s nothing has happened; the next 0.02 s crosses the threshold, so the press
    // begins inside advance, before any further touch.
    loop.advance(0.49);
    EXPECT_TRUE(states.empty());
    loop.advance(0.02);
    // A 3-point move after the press has begun is reported as Changed and does not end it.
    window->sendTouch(TouchPhase::Moved, {103, 100});
    window->sendTouch(TouchPhase::Ended, {103, 100});
    EXPECT_EQ(states, (std::vector{GestureRecognizer::State::Began, GestureRecognizer::State::Changed,
                                   GestureRecognizer::State::Ended}));
    EXPECT_EQ(taps, 0);

    // Moved away before the time: no press; a quick tap is a tap.
    states.clear();
    loop.advance(1);
    window->sendTouch(TouchPhase::Began, {100, 100});
    // A 30-point move before the threshold ends the wait, so a full second later there is still
    // nothing to report.
    window->sendTouch(TouchPhase::Moved, {130, 100});
    loop.advance(1);
    window->sendTouch(TouchPhase::Ended, {130, 100});
    EXPECT_TRUE(states.empty());
    loop.advance(1);
    window->tap({50, 50});
    loop.advance(1);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(taps, 1);

    // A view that goes away while held: its recogniser's wait ends with it.
    window->sendTouch(TouchPhase::Began, {100, 100});
    view->removeFromSuperview();
    view.reset();
    // Both last references are dropped while the touch is held, so advancing past the threshold
    // must add no state.
    press.reset();
    loop.advance(1);
    EXPECT_TRUE(states.empty());
}
