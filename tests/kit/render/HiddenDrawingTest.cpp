// What lies wholly under opaque views drawn later is left out of a frame, and the picture is the
// same pixel for pixel as when everything is drawn.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "kit/render/PageFrames.h"
#include "kit/render/RenderSurface.h"
#include "kit/render/Renderer.h"
#include "kit/ui/Button.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

using namespace kit;
using testing_frames::box;
using testing_frames::render;

namespace {

// Paints its bounds in a colour and counts its draws.
struct Counted : View {
    using View::View;
    // Zeroed between the two renders, so afterwards it counts only the draws made with skipping
    // on.
    int draws = 0;
    void draw(GraphicsContext& c, const Rect&) override {
        ++draws;
        c.setFillColor({0.9, 0.2, 0.1, 1});
        c.fillRect(bounds());
    }
    // Promises that draw never paints outside bounds(); the cases rely on Counted views making
    // that promise.
    bool drawsWithinBounds() const override { return true; }
};

class HiddenDrawingTest : public ::testing::Test {
protected:
    // Skipping is a process-wide setting; switching it back on after every test keeps one test's
    // setting from carrying into the next.
    void TearDown() override { Renderer::setSkipsHiddenDrawing(true); }
};

// Both colours have alpha 1, so a box in either one can count as a cover.
const Color kBlue{0.1, 0.3, 0.9, 1};
const Color kGreen{0.2, 0.8, 0.3, 1};

// A striped picture in a view of `frame`, opaque unless one pixel lets the ground through.
std::shared_ptr<ImageView> picture(View& parent, Rect frame, int width, int height, ContentMode mode,
                                   bool seeThroughPixel = false) {
    // Red and green vary with the pixel index, so a picture drawn shifted or sampled differently
    // changes the output. Every alpha is 255, which keeps the picture opaque unless
    // seeThroughPixel is set.
    Bitmap b;
    b.width = width;
    b.height = height;
    b.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < b.rgba.size(); i += 4) {
        const std::size_t pixel = i / 4;
        b.rgba[i] = static_cast<std::uint8_t>(pixel * 7 % 256);
        b.rgba[i + 1] = static_cast<std::uint8_t>(pixel % 3 ? 200 : 40);
        b.rgba[i + 2] = 90;
        b.rgba[i + 3] = 255;
    }
    // Sets alpha 128 on the middle pixel. For 29 x 41 that is row 20, column 14: pixel 20*29+14 =
    // 594, byte 594*4+3 = 2379.
    if (seeThroughPixel) b.rgba[(static_cast<std::size_t>(height / 2) * width + width / 2) * 4 + 3] = 128;
    // Added last to parent, so it is drawn after, and over, the parent's earlier subviews.
    auto view = View::make<ImageView>(frame);
    view->setImage(Image::fromBitmap(std::move(b)));
    view->setContentMode(mode);
    parent.addSubview(view);
    return view;
}

}  // namespace

// Each case puts a painted view (`under`, counting its draws) in a window and something over it;
// the pictures with and without the skipping must match at 1x, 2x and 3x, and `under` is drawn
// or left out as the case says.
TEST_F(HiddenDrawingTest, PicturesMatchWhateverCoversAView) {
    // The same answer must hold at 1x, 2x and 3x.
    struct Case {
        const char* name;
        bool leftOut;  // at every scale
        std::function<void(Window&, View& under)> cover;
    } cases[] = {
        {"opaque later sibling on whole pixels", true,
         [](Window& w, View&) {
             // Covers 10..50 on both axes, wholly over under's 20..50 square and its 1-point
             // border.
             box(w, {10, 10, 40, 40}, kBlue);
         }},
        {"cover on half points still hides whole pixels", true,
         [](Window& w, View&) {
             // Spans 9.5 to 50.5 on both axes, still past under's 20..50 on every side.
             box(w, {9.5, 9.5, 41, 41}, kBlue);
         }},
        {"cover a quarter point short on one side", false,
         [](Window& w, View&) {
             // Spans 20.25 to 50 across and 20 to 50 down, so under's column from 20 to 20.25
             // stays visible and under must be drawn.
             box(w, {20.25, 20, 29.75, 30}, kBlue);
         }},
        {"nearly opaque cover", false,
         [](Window& w, View&) {
             // Alpha 0.999 is not 1, so a little of under shows through and under cannot be left
             // out.
             box(w, {0, 0, 60, 60}, {0.1, 0.3, 0.9, 0.999});
         }},
        {"faded cover", false,
         [](Window& w, View&) {
             // A view alpha below 1 blends the cover with what lies beneath it.
             box(w, {0, 0, 60, 60}, kBlue)->setAlpha(0.99);
         }},
        {"hidden cover", false,
         [](Window& w, View&) {
             // A hidden cover draws nothing, so it hides nothing.
             box(w, {0, 0, 60, 60}, kBlue)->setHidden(true);
         }},
        {"turned cover", false,
         [](Window& w, View&) {
             // Once rotated, its edges no longer line up with under's square, and the case expects
             // under still drawn.
             box(w, {0, 0, 60, 60}, kBlue)->setTransform(AffineTransform::rotation(0.1));
         }},
        {"rounded cover whose corner lies over it", false,
         [](Window& w, View&) {
             // Spans 20..60 with radius 12, so its rounded top-left corner lies over under's
             // top-left corner and leaves those pixels showing.
             box(w, {20, 20, 40, 40}, kBlue)->setCornerRadius(12);
         }},
        {"rounded cover whose straight part lies over it", true,
         [](Window& w, View&) {
             // Spans 0..100 across and 20..50 down; radius 12 curves only near x 0 and x 100, so
             // the part over under's 20..50 is straight and opaque.
             box(w, {0, 20, 100, 30}, kBlue)->setCornerRadius(12);
         }},
        {"cover clipped by a rounded parent", false,
         [](Window& w, View&) {
             // The clear parent clips its blue child to a rounded rect at 18..52 with radius 10,
             // so the curved corners lie inside under's area.
             auto clip = box(w, {18, 18, 34, 34}, Color::clear());
             clip->setClipsToBounds(true);
             clip->setCornerRadius(10);
             box(*clip, {0, 0, 34, 34}, kBlue);
         }},
        {"cover clipped short by its parent", false,
         [](Window& w, View&) {
             // The parent clips to x 0..40, so the blue child, though 100 wide, stops short of
             // under's right edge at 50.
             auto clip = box(w, {0, 0, 40, 100}, Color::clear());
             clip->setClipsToBounds(true);
             box(*clip, {0, 0, 100, 100}, kBlue);
         }},
        {"cover a few plain views down", true,
         [](Window& w, View&) {
             // Clear, unclipped views in between still let the blue leaf, at window 5..95, count
             // as a cover.
             auto a = box(w, {5, 5, 90, 90}, Color::clear());
             auto b = box(*a, {0, 0, 90, 90}, Color::clear());
             box(*b, {0, 0, 90, 90}, kBlue);
         }},
        {"cover scrolled by its parent's bounds", true,
         [](Window& w, View&) {
             // The scroller's bounds start at y 200, so the child at y 210 lands at window y 10;
             // the cover then spans 10..50 as in the first case.
             auto scroller = box(w, {0, 0, 100, 100}, Color::clear());
             scroller->setBounds({0, 200, 100, 100});
             box(*scroller, {10, 210, 40, 40}, kBlue);
         }},
        {"border over the covered view", true,
         [](Window& w, View&) {
             // The border lies inside the cover's opaque bounds, so it changes the colours but not
             // the area covered.
             auto v = box(w, {10, 10, 40, 40}, kBlue);
             v->setBorderWidth(3);
             v->setBorderColor(kGreen);
         }},
        {"under's own opaque subview", true,
         [](Window&, View& under) {
             // Drawn after under itself, this subview spans -1..41 in under's coordinates and
             // hides all of under's 30-point square, so under's own drawing can be skipped.
             box(under, {-1, -1, 42, 42}, kGreen);
         }},
        {"opaque picture at fractional points", true,
         [](Window& w, View&) {
             // An opaque ScaleToFill picture spanning 16.3 to 54.4 across and 15.7 to 54.6 down,
             // past under's 20..50.
             picture(w, {16.3, 15.7, 38.1, 38.9}, 29, 41, ContentMode::ScaleToFill);
         }},
        {"opaque picture larger than its view, cut to it", true,
         [](Window& w, View&) {
             // With Center, a 70 x 70 picture overflows its 36-point view at 17..53; cut to the
             // view, it still covers 20..50.
             picture(w, {17, 17, 36, 36}, 70, 70, ContentMode::Center);
         }},
        {"picture with one see-through pixel", false,
         [](Window& w, View&) {
             // The same picture as the fractional case, but its one half-transparent pixel keeps
             // it from counting as opaque.
             picture(w, {16.3, 15.7, 38.1, 38.9}, 29, 41, ContentMode::ScaleToFill, true);
         }},
        {"opaque picture fitted in a band of its view", false,
         [](Window& w, View&) {
             // A 40 x 10 picture fitted to an 80 x 80 view fills only an 80 x 20 band at window y
             // 40..60, so most of under stays visible.
             picture(w, {10, 10, 80, 80}, 40, 10, ContentMode::ScaleAspectFit);
         }},
        {"opaque picture reaching just to its edges", false,
         [](Window& w, View&) {
             // Although the view spans 19.5 to 50.5, past under on every side, the case expects
             // under still drawn.
             picture(w, {19.5, 19.5, 31, 31}, 31, 31, ContentMode::ScaleToFill);
         }},
        {"an earlier sibling covers nothing", false,
         [](Window& w, View& under) {
             // Inserted below under, so it is drawn first and hides none of what under paints.
             auto early = View::make(Rect{0, 0, 100, 100});
             early->setBackgroundColor(kBlue);
             w.insertSubviewBelow(early, &under);
         }},
    };
    // A fresh window is built for every case and scale, so no views or draw counts carry over
    // between runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (double scale : {1.0, 2.0, 3.0}) {
            SCOPED_TRACE(scale);
            auto window = View::make<Window>(Rect{0, 0, 100, 100});
            window->setBackgroundColor(Color::whiteColor());
            // under's square, 20..50 on both axes with a 1-point black border, is what every cover
            // is measured against.
            auto under = View::make<Counted>(Rect{20, 20, 30, 30});
            under->setBackgroundColor(kGreen);
            under->setBorderWidth(1);
            under->setBorderColor(Color::black());
            window->addSubview(under);
            c.cover(*window, *under);
            // The first render draws everything. draws is zeroed only after it, so the count
            // reflects the skipping render alone.
            const Bitmap all = render(*window, scale, false);
            under->draws = 0;
            const Bitmap skipped = render(*window, scale, true);
            EXPECT_EQ(all.rgba == skipped.rgba, true);
            // Exactly one draw when under is not left out: the skipping render must not draw it
            // twice either.
            EXPECT_EQ(under->draws, c.leftOut ? 0 : 1);
        }
    }
}

// What a covered view holds beyond its bounds, and text, still show where nothing covers them;
// a faded covered view and labels at fractional places come out the same.
TEST_F(HiddenDrawingTest, WhatOverflowsACoveredViewStillShows) {
    auto window = View::make<Window>(Rect{0, 0, 120, 120});
    window->setBackgroundColor(Color::whiteColor());
    // Placed at fractional points with alpha 0.6, so its content blends with the white ground.
    auto covered = box(*window, {10.3, 10.7, 40, 40}, kGreen);
    covered->setAlpha(0.6);
    box(*covered, {30, 30, 50, 20}, {0.6, 0.1, 0.6, 1});  // sticks out to the right and below
    // Lies in covered at 0.4..90.4 across, so its text can reach past the blue box's right edge at
    // 55.
    auto label = View::make<Label>(Rect{0.4, 5.2, 90, 20});
    label->setText("网吧 Ovidra 定位");
    covered->addSubview(label);
    // The blue box at 5..55 hides covered's own area (10.3..50.3 across, 10.7..50.7 down) but not
    // the purple overflow, which reaches window x 90.3.
    box(*window, {5, 5, 50, 50}, kBlue);
    // A label in the window itself, near the bottom and at fractional points, checks that text
    // outside any cover comes out the same.
    auto tail = View::make<Label>(Rect{3.3, 90.6, 110, 20});
    tail->setText("未实名认证 138****8000");
    window->addSubview(tail);
    for (double scale : {1.0, 2.0}) {
        const Bitmap all = render(*window, scale, false);
        EXPECT_EQ(all.rgba == render(*window, scale, true).rgba, true) << scale;
        // The overflow shows beside the cover.
        const auto* p = &all.rgba[(static_cast<std::size_t>(50 * scale) * all.width + 75 * scale) * 4];
        EXPECT_NE(p[0], 255) << scale;
    }
}

// A see-through background over one known colour is filled with the colour it comes out as; each
// case spoils or keeps that ground in another way, and the picture must match the one blended
// pixel by pixel at 1x, 2x and 3x.
TEST_F(HiddenDrawingTest, SeeThroughBackgroundsMatchBlending) {
    // Both colours have alpha below 1, so each case's view is see-through.
    const Color shade{0, 0, 0, 0.3}, tint{0.9, 0.4, 0.1, 0.55};
    struct Case {
        const char* name;
        // Builds on a white page filling the window; returns the see-through view.
        std::function<std::shared_ptr<View>(View&)> build;
    } cases[] = {
        {"on the page's white",
         [&](View& w) {
             // Lies directly on the white page, so its whole ground is one known colour.
             return box(w, {20, 20, 40, 40}, shade);
         }},
        {"on a page's colour through plain views between",
         [&](View& w) {
             // The page is opaque blue and the plain middle view has no background, so the tint's
             // ground is still the page's blue.
             auto page = box(w, {5, 5, 90, 90}, kBlue);
             auto middle = View::make(Rect{3, 3, 80, 80});
             page->addSubview(middle);
             return box(*middle, {12, 12, 40, 40}, tint);
         }},
        {"reaching beyond the page's colour",
         [&](View& w) {
             // The page spans 5..55, while its shade child lands at window 35..75 and so reaches
             // past the blue onto white.
             auto page = box(w, {5, 5, 50, 50}, kBlue);
             return box(*page, {30, 30, 40, 40}, shade);
         }},
        {"an earlier sibling painted part of it",
         [&](View& w) {
             // An earlier green square at 30..50 lies inside shade's 20..60, so part of shade's
             // ground is not white.
             box(w, {30, 30, 20, 20}, kGreen);
             return box(w, {20, 20, 40, 40}, shade);
         }},
        {"an earlier sibling's subview overflowed into it",
         [&](View& w) {
             // early itself spans only 0..10, but its blue child at 25..35 overflows into shade's
             // area.
             auto early = box(w, {0, 0, 10, 10}, kGreen);
             box(*early, {25, 25, 10, 10}, kBlue);
             return box(w, {20, 20, 40, 40}, shade);
         }},
        {"an earlier sibling turned into it",
         [&](View& w) {
             // early overlaps shade at 20..35, and the rotation by 0.7 leaves its edges off the
             // pixel grid there.
             auto early = box(w, {5, 5, 30, 30}, kGreen);
             early->setTransform(AffineTransform::rotation(0.7));
             return box(w, {20, 20, 40, 40}, shade);
         }},
        {"an earlier label and picture over it",
         [&](View& w) {
             // The label's text and the small picture at 40.5..52.5 are drawn before shade, and
             // both lie inside its area.
             auto label = View::make<Label>(Rect{10, 25, 80, 20});
             label->setText("网吧 定位");
             w.addSubview(label);
             picture(w, {40.5, 40.5, 12, 12}, 7, 7, ContentMode::ScaleToFill);
             return box(w, {20, 20, 40, 40}, shade);
         }},
        {"an earlier button beside it, another over it",
         [&](View& w) {
             // beside spans 0..20 and only meets shade's corner at 20; over spans 50..70,
             // overlapping shade's 20..60 with a title on it.
             auto beside = View::make<Button>(Rect{0, 0, 20, 20});
             beside->setBackgroundColor(kGreen);
             w.addSubview(beside);
             auto over = View::make<Button>(Rect{50, 50, 20, 20});
             over->setTitle("充值");
             over->setTitleColor(Color::black());
             w.addSubview(over);
             return box(w, {20, 20, 40, 40}, shade);
         }},
        {"the parent draws content of its own",
         [&](View& w) {
             // Counted paints its own bounds over its background, so the ground under the child is
             // not just the background colour.
             auto parent = View::make<Counted>(Rect{10, 10, 60, 60});
             parent->setBackgroundColor(kBlue);
             w.addSubview(parent);
             return box(*parent, {5, 5, 40, 40}, shade);
         }},
        {"the parent is faded",
         [&](View& w) {
             // A faded parent blends itself, and its child, with the white below it.
             auto parent = box(w, {10, 10, 60, 60}, kBlue);
             parent->setAlpha(0.5);
             return box(*parent, {5, 5, 40, 40}, shade);
         }},
        {"itself faded",
         [&](View& w) {
             // The view's alpha compounds with the background's own alpha of 0.55.
             auto view = box(w, {20, 20, 40, 40}, tint);
             view->setAlpha(0.5);
             return view;
         }},
        {"at fractional points",
         [&](View& w) {
             // Fractional edges leave pixels only partly covered by the background.
             return box(w, {20.3, 20.7, 40.2, 39.6}, shade);
         }},
        {"with rounded corners",
         [&](View& w) {
             // Rounded corners leave the corner pixels partly painted.
             auto view = box(w, {20, 20, 40, 40}, shade);
             view->setCornerRadius(6);
             return view;
         }},
        {"in a parent clipped with rounded corners",
         [&](View& w) {
             // The child fills its parent exactly (0..60) and is clipped to the parent's radius-12
             // corners.
             auto parent = box(w, {10, 10, 60, 60}, kBlue);
             parent->setCornerRadius(12);
             parent->setClipsToBounds(true);
             return box(*parent, {0, 0, 60, 60}, shade);
         }},
        {"see-through on see-through, and on its sibling",
         [&](View& w) {
             // The shade inside first lands at window 20..40, over the tint; the second shade at
             // 30..80 overlaps both of them.
             auto first = box(w, {10, 10, 50, 50}, tint);
             box(*first, {10, 10, 20, 20}, shade);
             return box(w, {30, 30, 50, 50}, shade);
         }},
        {"partly hidden by a later opaque view",
         [&](View& w) {
             // A green strip at 30..40 across and 10..80 down, drawn after shade, hides a band
             // through its middle.
             auto view = box(w, {20, 20, 40, 40}, shade);
             box(w, {30, 10, 10, 70}, kGreen);
             return view;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Frame after frame in one kept surface too, the colours changing between them.
        testing_frames::expectPageFramesMatch(c.build, tint, kGreen);
    }
}

namespace {
// One data source serves both the table and the collection, with 30 opaque red rows or items.
struct Rows : TableViewDataSource, CollectionViewDataSource {
    int numberOfRowsInSection(TableView&, int) override { return 30; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) override {
        auto cell = std::make_shared<TableViewCell>();
        cell->setBackgroundColor({0.9, 0.1, 0.1, 1});
        return cell;
    }
    int numberOfItemsInSection(CollectionView&, int) override { return 30; }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& view, IndexPath p) override {
        // Cells come from the "item" factory registered on the collection; a null cell is passed
        // back as it is.
        auto cell = view.dequeueReusableCell("item", p);
        if (cell) cell->setBackgroundColor({0.9, 0.1, 0.1, 1});
        return cell;
    }
};
}  // namespace

// A list under a bar, scrolled by 13 points: its rows stay within the list and the bar shows whole,
// as on the phone, for every kind of scrolling view (a plain one holding a tall content view, a
// table, a collection).
TEST(ScrollingViews, KeepTheirContentWithinTheirBounds) {
    auto rows = std::make_shared<Rows>();
    // Each maker returns a ScrollView of the given frame: a plain one holding 1000 points of red
    // content, a table, or a collection.
    const std::function<std::shared_ptr<ScrollView>(Rect)> kinds[] = {
        [](Rect frame) {
            auto scroll = View::make<ScrollView>(frame);
            auto content = View::make(Rect{0, 0, frame.width(), 1000});
            content->setBackgroundColor({0.9, 0.1, 0.1, 1});
            scroll->addSubview(content);
            scroll->setContentSize({frame.width(), 1000});
            return scroll;
        },
        [&](Rect frame) {
            auto table = View::make<TableView>(frame);
            table->setDataSource(rows);
            return table;
        },
        [&](Rect frame) {
            CollectionViewFlowLayout layout;
            layout.itemSize = {100, 40};
            auto collection = View::make<CollectionView>(frame, layout);
            collection->registerCell("item", [] { return std::make_shared<CollectionViewCell>(); });
            collection->setDataSource(rows);
            return collection;
        },
    };
    for (const auto& make : kinds) {
        for (Size phone : {Size{375, 667}, Size{320, 480}}) {
            auto window = View::make<Window>(Rect{{0, 0}, phone});
            window->setBackgroundColor(Color::whiteColor());
            auto bar = View::make(Rect{0, 0, phone.width, 64});
            bar->setBackgroundColor({0.1, 0.3, 0.9, 1});
            window->addSubview(bar);
            // The list runs from y 64 to the phone's height minus 50 (64 + height - 114), leaving
            // a 50-point white strip below it.
            auto list = make({0, 64, phone.width, phone.height - 114});
            window->addSubview(list);
            window->layoutIfNeeded();
            // Scrolled 13 points, the rows would reach over the bar's bottom 13 points unless they
            // are kept within the list's bounds.
            list->setContentOffset({0, 13});
            SCOPED_TRACE(list->className() + " " + std::to_string(int(phone.width)));
            const Bitmap b = Renderer::renderToBitmap(*window, 2);
            // The window is rendered at 2x, so point (x, y) reads pixel (2x, 2y); for example,
            // (50, 63) reads pixel (100, 126).
            auto colourAt = [&](double x, double y) {
                const auto* p =
                    &b.rgba[(static_cast<std::size_t>(y * 2) * b.width + static_cast<std::size_t>(x * 2)) *
                            4];
                return std::array<int, 3>{p[0], p[1], p[2]};
            };
            // y 63 is the bar's last row of points, just above the list; it must match the bar's
            // colour at y 30, showing that no scrolled row drew over it.
            EXPECT_EQ(colourAt(50, 63), colourAt(50, 30)) << "the bar";
            // At the phone's height minus 20, the point lies inside the 50-point white strip below
            // the list.
            EXPECT_EQ(colourAt(50, phone.height - 20), (std::array<int, 3>{255, 255, 255}))
                << "below the list";
            // y 70 is 6 points into the list; a red channel above 200 shows a red row there.
            EXPECT_GT(colourAt(50, 70)[0], 200) << "a row in the list";
        }
    }
}
