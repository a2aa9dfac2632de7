// A picture drawn where it was drawn in the frame before is laid on from the pixels kept then;
// every frame comes out the same pixel for pixel as one that scales the picture afresh.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/RunLoop.h"
#include "kit/render/RenderSurface.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {

// A picture with colour and alpha changing across it, so that any shift of a sample shows.
std::shared_ptr<Image> picture(int width, int height, double scale, bool opaque = false) {
    Bitmap b{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (std::size_t i = 0; i < b.rgba.size(); i += 4) {
        const int x = static_cast<int>(i / 4 % width), y = static_cast<int>(i / 4 / width);
        b.rgba[i] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
        b.rgba[i + 1] = static_cast<std::uint8_t>((x * 37 + y * 91) % 256);
        b.rgba[i + 2] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
        b.rgba[i + 3] = opaque ? 255 : static_cast<std::uint8_t>(80 + (x * y) % 176);
    }
    return Image::fromBitmap(std::move(b), scale);
}

struct Scene {
    std::shared_ptr<Window> window;
    std::shared_ptr<View> holder;
    std::shared_ptr<ImageView> view;
};

// A window with a coloured ground, a holder view and the picture's view in it.
Scene scene(const std::shared_ptr<Image>& image, Rect frame, ContentMode mode) {
    Scene s;
    s.window = View::make<Window>(Rect{0, 0, 120, 90});
    s.window->setBackgroundColor({0.95, 0.9, 0.8, 1});
    s.holder = View::make(Rect{3.25, 4.5, 110, 80});
    s.holder->setBackgroundColor({0.2, 0.4, 0.6, 0.5});
    s.window->addSubview(s.holder);
    s.view = View::make<ImageView>(frame);
    s.view->setImage(image);
    s.view->setContentMode(mode);
    s.holder->addSubview(s.view);
    return s;
}

Bitmap frameOf(RenderSurface& surface, View& root) {
    surface.draw(root);
    return surface.bitmap();
}

bool samePixels(const Bitmap& a, const Bitmap& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

// Copies made ahead on the workers are kept and counted by every picture alike: a copy an earlier
// test queued, made or let go of in the middle of a test, would change what that test counts.
class LandedPicture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BackgroundQueue::waitUntilIdle()); }
    void TearDown() override { EXPECT_TRUE(BackgroundQueue::waitUntilIdle()); }
};

}  // namespace

// Each case draws its scene in several frames on one surface (the first scales the picture, the
// next keep and lay on what it landed as) and must match the scene drawn with a picture of the
// same pixels that was never drawn before, at 1x, 2x and 3x.
TEST_F(LandedPicture, FramesMatchAPictureScaledAfresh) {
    struct Case {
        const char* name;
        int width, height;
        double imageScale;
        Rect frame;
        ContentMode mode;
        std::function<void(Scene&)> change;
    } cases[] = {
        {"fractional place and size", 37, 23, 1, {10.3, 7.7, 41.96, 27.4}, ContentMode::ScaleToFill, {}},
        {"own size on half points", 20, 14, 2, {5.5, 6.25, 10, 7}, ContentMode::ScaleToFill, {}},
        // At 2x one for one on whole pixels (laid on as it is); at 1x and 3x on parts of pixels.
        {"own size on whole pixels at 2x", 20, 14, 2, {0.25, 0.5, 10, 7}, ContentMode::ScaleToFill, {}},
        {"aspect fit", 30, 40, 1, {2.4, 1.1, 60.3, 30.7}, ContentMode::ScaleAspectFit, {}},
        {"aspect fill clips", 30, 40, 1, {2.4, 1.1, 60.3, 30.7}, ContentMode::ScaleAspectFill, {}},
        {"centred, larger than its view", 50, 50, 1, {20.2, 10.6, 31.5, 22.3}, ContentMode::Center, {}},
        {"faded view",
         37,
         23,
         1,
         {10.3, 7.7, 41.96, 27.4},
         ContentMode::ScaleToFill,
         [](Scene& s) { s.view->setAlpha(0.27); }},
        {"faded holder",
         37,
         23,
         1,
         {10.3, 7.7, 41.96, 27.4},
         ContentMode::ScaleToFill,
         [](Scene& s) { s.holder->setAlpha(0.6); }},
        {"rounded clipping holder",
         37,
         23,
         1,
         {-3.3, -2.7, 60.96, 40.4},
         ContentMode::ScaleToFill,
         [](Scene& s) {
             s.holder->setClipsToBounds(true);
             s.holder->setCornerRadius(9);
         }},
        {"holder clipping on fractional points",
         37,
         23,
         1,
         {-3.3, -2.7, 60.96, 40.4},
         ContentMode::ScaleToFill,
         [](Scene& s) { s.holder->setClipsToBounds(true); }},
        {"partly outside the window", 37, 23, 1, {80.3, 50.7, 41.96, 37.4}, ContentMode::ScaleToFill, {}},
        {"large opaque picture, its middle copied as it is",
         150,
         140,
         1,
         {2.3, 1.7, 110.4, 80.2},
         ContentMode::ScaleToFill,
         [](Scene& s) { s.view->setImage(picture(150, 140, 1, true)); }},
        {"turned",
         37,
         23,
         1,
         {10.3, 7.7, 41.96, 27.4},
         ContentMode::ScaleToFill,
         [](Scene& s) { s.view->setTransform(AffineTransform::rotation(0.3)); }},
        // On its holder's known colour it is laid on as it comes out there; where something else
        // lies under part of it, blended.
        {"on an opaque holder, an earlier sibling under part of it",
         37,
         23,
         1,
         {10.3, 7.7, 41.96, 27.4},
         ContentMode::ScaleToFill,
         [](Scene& s) {
             s.holder->setBackgroundColor({0.1, 0.5, 0.3, 1});
             auto under = View::make(Rect{30.5, 20.25, 9, 30});
             under->setBackgroundColor({0.9, 0.8, 0.1, 1});
             s.holder->insertSubviewBelow(under, s.view.get());
         }},
        {"reaching beyond its holder's colour",
         29,
         31,
         2,
         {20.6, 9.1, 30, 22.5},
         ContentMode::ScaleAspectFill,
         [](Scene& s) {
             s.holder->setBackgroundColor({0.6, 0.5, 0.9, 1});
             s.holder->setFrame({3.25, 4.5, 40, 80});
         }},
    };
    for (const Case& c : cases) {
        for (double scale : {1.0, 2.0, 3.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale) + "x");
            auto make = [&] {
                Scene s = scene(picture(c.width, c.height, c.imageScale), c.frame, c.mode);
                if (c.change) c.change(s);
                return s;
            };
            Scene fresh = make();
            RenderSurface once(fresh.window->bounds().size, scale);
            const Bitmap expected = frameOf(once, *fresh.window);
            Scene drawn = make();
            RenderSurface kept(drawn.window->bounds().size, scale);
            for (int frame = 1; frame <= 4; ++frame)
                EXPECT_TRUE(samePixels(frameOf(kept, *drawn.window), expected)) << "frame " << frame;
        }
    }
}

// Once a picture's pixels are kept, a frame after any change that moves, swaps, fades, clips or
// regrounds it matches the changed scene drawn afresh: nothing kept from before shows.
TEST_F(LandedPicture, ChangesAfterKeepingDrawAfresh) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> change;
    } cases[] = {
        {"moved a fraction",
         [](Scene& s) {
             s.view->setFrame({10.55, 7.7, 41.96, 27.4});
         }},
        {"moved whole points",
         [](Scene& s) {
             s.view->setFrame({12.3, 9.7, 41.96, 27.4});
         }},
        {"resized",
         [](Scene& s) {
             s.view->setFrame({10.3, 7.7, 40.5, 27.4});
         }},
        {"other picture of the same size", [](Scene& s) { s.view->setImage(picture(37, 23, 1, true)); }},
        {"faded", [](Scene& s) { s.view->setAlpha(0.5); }},
        {"other ground under it",
         [](Scene& s) {
             s.holder->setBackgroundColor({0.9, 0.1, 0.1, 1});
         }},
        {"clipped by its holder",
         [](Scene& s) {
             s.holder->setClipsToBounds(true);
             s.holder->setBounds({5.5, 3, 110, 80});
         }},
        {"other content mode", [](Scene& s) { s.view->setContentMode(ContentMode::ScaleAspectFit); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double scale = 2;
        auto image = picture(37, 23, 1);
        Scene drawn = scene(image, {10.3, 7.7, 41.96, 27.4}, ContentMode::ScaleToFill);
        RenderSurface kept(drawn.window->bounds().size, scale);
        for (int frame = 0; frame < 3; ++frame) kept.draw(*drawn.window);
        c.change(drawn);
        const Bitmap after = frameOf(kept, *drawn.window);

        // The same change on a scene whose picture has never been drawn.
        Scene fresh = scene(picture(37, 23, 1), {10.3, 7.7, 41.96, 27.4}, ContentMode::ScaleToFill);
        c.change(fresh);
        RenderSurface once(fresh.window->bounds().size, scale);
        EXPECT_TRUE(samePixels(after, frameOf(once, *fresh.window)));
    }
}

// One picture in more places than it keeps pixels for, frame after frame: every frame is right,
// and all kept copies together stay within their budget.
TEST_F(LandedPicture, ManyPlacesStayRightAndWithinTheBudget) {
    auto image = picture(9, 7, 1);
    auto window = View::make<Window>(Rect{0, 0, 200, 120});
    window->setBackgroundColor({1, 1, 1, 1});
    const int places = static_cast<int>(Image::kLandedCopiesKept) * 2;
    for (int i = 0; i < places; ++i) {
        auto view = View::make<ImageView>(Rect{3.3 + (i % 8) * 23.7, 2.6 + (i / 8) * 19.45, 11.5, 8.25});
        view->setImage(image);
        window->addSubview(view);
    }
    RenderSurface surface(window->bounds().size, 2);
    const Bitmap first = frameOf(surface, *window);
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_TRUE(samePixels(frameOf(surface, *window), first)) << "frame " << frame;
        EXPECT_LE(Image::scaledCopiesBytes(), Image::kScaledCopiesBudget);
    }
}

namespace {
// Two pictures drawn by one view, the second over the first.
struct TwoPictures : View {
    using View::View;
    std::shared_ptr<Image> first = picture(37, 23, 1), second = picture(21, 17, 1);
    void draw(GraphicsContext& c, const Rect&) override {
        c.drawImage(*first, {2.3, 1.7, 40.2, 25.1});
        c.drawImage(*second, {12.6, 6.3, 20.4, 15.5});
    }
    bool drawsWithinBounds() const override { return true; }
};
}  // namespace

// The colour under a view holds only until it paints: a second picture of one view's drawing is
// laid on the first, not on that colour; and a colour changing from frame to frame is followed.
TEST_F(LandedPicture, OnlyTheFirstPaintLiesOnTheKnownColour) {
    for (double scale : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        auto make = [] {
            auto window = View::make<Window>(Rect{0, 0, 60, 40});
            window->setBackgroundColor({0.95, 0.9, 0.8, 1});
            auto view = View::make<TwoPictures>(Rect{5.25, 4.5, 50, 30});
            view->setBackgroundColor({0.2, 0.4, 0.6, 1});
            window->addSubview(view);
            return std::pair{window, view};
        };
        auto [freshWindow, freshView] = make();
        auto [window, view] = make();
        RenderSurface kept(window->bounds().size, scale);
        for (int frame = 1; frame <= 4; ++frame) {
            const Color colour = frame % 2 ? Color{0.2, 0.4, 0.6, 1} : Color{0.7, 0.2, 0.3, 1};
            view->setBackgroundColor(colour);
            freshView->setBackgroundColor(colour);
            freshView->first = picture(37, 23, 1);  // never drawn: scaled afresh
            freshView->second = picture(21, 17, 1);
            RenderSurface once(freshWindow->bounds().size, scale);
            EXPECT_TRUE(samePixels(frameOf(kept, *window), frameOf(once, *freshWindow))) << "frame " << frame;
        }
    }
}

// Every picture surface kit makes passes through here (kit keeps cairo's headers to itself, and a
// definition in the test program comes before cairo's own): a test weighs the largest one made
// while it looks.
namespace {
std::atomic<bool> gWeighing{false};
std::atomic<long> gLargestMade{0};

std::atomic<int> gMappedMade{0};
}  // namespace

extern "C" {
typedef struct _cairo_surface cairo_surface_t;
cairo_surface_t* cairo_image_surface_create(int format, int width, int height) {
    using Make = cairo_surface_t* (*)(int, int, int);
    static const auto make = reinterpret_cast<Make>(dlsym(RTLD_NEXT, "cairo_image_surface_create"));
    if (gWeighing) {
        const long pixels = static_cast<long>(width) * height;
        long largest = gLargestMade;
        while (pixels > largest && !gLargestMade.compare_exchange_weak(largest, pixels)) {
        }
    }
    return make(format, width, height);
}
// Surfaces on memory of kit's own: the mapped scratch a picture is landed on.
cairo_surface_t* cairo_image_surface_create_for_data(unsigned char* data, int format, int width, int height,
                                                     int stride) {
    using Make = cairo_surface_t* (*)(unsigned char*, int, int, int, int);
    static const auto make = reinterpret_cast<Make>(dlsym(RTLD_NEXT, "cairo_image_surface_create_for_data"));
    if (gWeighing) ++gMappedMade;
    return make(data, format, width, height, stride);
}
}

// A small picture on a phone's frame keeps, and makes on the way, only surfaces of its own size
// (the pixels it lands as, a scratch to land it on, those pixels laid on the colour under it), and
// all that it keeps counts in the budget.
TEST_F(LandedPicture, KeepsAndMakesOnlySurfacesOfItsOwnSizeAllCounted) {
    auto window = View::make<Window>(Rect{0, 0, 375, 667});
    auto holder = View::make(Rect{0, 0, 375, 667});
    holder->setBackgroundColor({0.2, 0.4, 0.6, 1});  // the known colour under the picture
    window->addSubview(holder);
    auto view = View::make<ImageView>(Rect{10.25, 7.75, 21.5, 13});
    view->setImage(picture(30, 20, 1));
    holder->addSubview(view);
    RenderSurface surface(window->bounds().size, 2);
    const std::size_t before = Image::scaledCopiesBytes();
    gLargestMade = 0;
    gWeighing = true;
    for (int frame = 0; frame < 4; ++frame) surface.draw(*window);
    gWeighing = false;
    // At 2x the picture lands on x 20.5 to 63.5 and y 15.5 to 41.5: its scaled copy is 43 x 26
    // pixels, the pixels it touches 44 x 27 (kept as landed, and again as laid on the colour).
    const long touched = 44 * 27;
    EXPECT_LE(gLargestMade, touched);
    EXPECT_EQ(Image::scaledCopiesBytes() - before, static_cast<std::size_t>(43 * 26 * 4 + 2 * touched * 4));
}

// A picture whose drawing copies its pixels one for one onto whole pixels keeps nothing: what it
// would land as are its own pixels (a screen's backdrop scaled to the frame would keep a second
// frame's worth). It is drawn right frame after frame, on the known colour and off it.
TEST_F(LandedPicture, APictureCopiedOneForOneKeepsNothing) {
    for (const bool onColour : {true, false}) {
        SCOPED_TRACE(onColour ? "on a known colour" : "on a see-through holder");
        auto make = [&] {
            Scene s = scene(picture(100, 60, 2), {3.75, 5.5, 50, 30}, ContentMode::ScaleToFill);
            if (onColour) s.holder->setBackgroundColor({0.2, 0.4, 0.6, 1});
            return s;
        };
        Scene fresh = make();
        RenderSurface once(fresh.window->bounds().size, 2);
        const Bitmap expected = frameOf(once, *fresh.window);
        Scene drawn = make();
        RenderSurface kept(drawn.window->bounds().size, 2);
        const std::size_t before = Image::scaledCopiesBytes();
        for (int frame = 1; frame <= 4; ++frame)
            EXPECT_TRUE(samePixels(frameOf(kept, *drawn.window), expected)) << "frame " << frame;
        EXPECT_EQ(Image::scaledCopiesBytes(), before);
    }
}

// A picture landed where another was landed before comes out as itself: what a landing wrote on the
// scratch is cleared before the next is drawn there.
TEST_F(LandedPicture, APictureLandedWhereAnotherWasComesOutAsItself) {
    const Rect place{10.3, 7.7, 41.96, 27.4};
    Scene drawn = scene(picture(37, 23, 1, true), place, ContentMode::ScaleToFill);
    RenderSurface kept(drawn.window->bounds().size, 2);
    for (int frame = 0; frame < 3; ++frame) kept.draw(*drawn.window);  // the opaque one landed
    drawn.view->setImage(picture(37, 23, 1));                          // one that lets it show through
    Scene fresh = scene(picture(37, 23, 1), place, ContentMode::ScaleToFill);
    RenderSurface once(fresh.window->bounds().size, 2);
    const Bitmap expected = frameOf(once, *fresh.window);
    for (int frame = 1; frame <= 3; ++frame)
        EXPECT_TRUE(samePixels(frameOf(kept, *drawn.window), expected)) << "frame " << frame;
}

// Pictures are landed on one scratch kept from landing to landing, not on memory mapped afresh for
// each. After a frame, the scratch keeps the rows its landings wrote while they are few (a row of
// icons, landed again with no new pages), and gives them back when they reach over the screen.
TEST_F(LandedPicture, LandingsShareOneKeptScratchThatKeepsFewRowsOnly) {
    // A window of a size of its own: the scratch is made for it afresh, whatever ran before.
    auto window = View::make<Window>(Rect{0, 0, 371, 613});
    window->setBackgroundColor({1, 1, 1, 1});
    std::vector<std::shared_ptr<ImageView>> views;
    auto place = [&](Rect frame) {
        auto view = View::make<ImageView>(frame);
        view->setImage(picture(30, 20, 1));
        window->addSubview(view);
        views.push_back(view);
    };
    for (int i = 0; i < 4; ++i) place({10.25 + i * 80.5, 100.3, 21.5, 13});  // a row of icons
    RenderSurface surface(window->bounds().size, 2);
    gMappedMade = 0;
    gWeighing = true;
    for (int frame = 0; frame < 3; ++frame) surface.draw(*window);
    const std::size_t keptAfterTheRow = GraphicsContext::landingScratchBytes();
    for (int i = 0; i < 4; ++i) place({30.75 + i * 80.5, 150.6 + i * 110.3, 21.5, 13});  // down the screen
    for (int frame = 0; frame < 3; ++frame) surface.draw(*window);
    gWeighing = false;
    EXPECT_LE(gMappedMade, 1);
    EXPECT_GT(keptAfterTheRow, 0u);
    EXPECT_LE(keptAfterTheRow, GraphicsContext::kKeptScratchBytes);
    EXPECT_EQ(GraphicsContext::landingScratchBytes(), 0u);
}
