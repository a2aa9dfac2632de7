/*
 * Tests a switch, a page control and an activity indicator, then a paging scroll view, with
 * touches and taps delivered through a window, so hit testing and control tracking are exercised
 * along with each control's state.
 */
#include <gtest/gtest.h>

#include "kit/ui/ActivityIndicator.h"
#include "kit/ui/PageControl.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Switch.h"
#include "kit/ui/Window.h"

using namespace kit;

TEST(Controls, SwitchPageControlAndSpinner) {
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto sw = View::make<Switch>(Rect{10, 10, 0, 0});
    window->addSubview(sw);
    // The zero size is replaced by the switch's fixed 51 x 31, and the origin is kept.
    EXPECT_EQ(sw->frame(), (Rect{10, 10, 51, 31}));
    int changes = 0;
    sw->addAction(ControlEvent::ValueChanged, [&] { ++changes; });
    window->tap({20, 20});
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(changes, 1);

    auto pages = View::make<PageControl>(Rect{0, 100, 320, 37});
    pages->setNumberOfPages(3);
    window->addSubview(pages);
    // The x is (320 - 39) / 2 = 140.5, and the y is (37 - 7) / 2 = 15.
    EXPECT_EQ(pages->dotRect(0), (Rect{140.5, 15, 7, 7}));  // 3 dots of 7, 9 apart: 39 wide, centred
    window->tap({300, 110});
    window->tap({300, 110});
    window->tap({300, 110});
    // Three taps to the right of the dots leave the last of the three pages, index 2.
    EXPECT_EQ(pages->currentPage(), 2);

    auto spinner = View::make<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
    // A new spinner is hidden, and it shows only between startAnimating and stopAnimating.
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
}

TEST(ScrollView, DraggingPagingAndDelegate) {
    struct Recorder : ScrollViewDelegate {
        int scrolls = 0;
        void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
    };
    auto window = View::make<Window>(Rect{0, 0, 320, 480});
    auto scroll = View::make<ScrollView>(Rect{0, 0, 320, 200});
    scroll->setContentSize({960, 200});
    scroll->setPagingEnabled(true);
    auto rec = std::make_shared<Recorder>();
    scroll->setDelegate(rec);
    window->addSubview(scroll);
    window->sendTouch(TouchPhase::Began, {300, 100});
    window->sendTouch(TouchPhase::Moved, {100, 100});
    window->sendTouch(TouchPhase::Ended, {100, 100});
    // Dragging from x 300 to x 100 moves the content by 200.
    EXPECT_EQ(scroll->contentOffset(), (Point{320, 0}));  // 200 snaps to the next page
    EXPECT_GT(rec->scrolls, 0);
    // The largest offset is the content width 960 minus the view width 320, which is 640.
    scroll->scrollBy(5000, 0);
    EXPECT_EQ(scroll->contentOffset(), (Point{640, 0}));  // clamped to the content
}
