// A picture drawn where it was drawn in the frame before is laid on from the pixels kept then;
// every frame comes out the same pixel for pixel as one that scales the picture afresh.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "kit/render/RenderSurface.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {

// A picture with colour and alpha changing across it, so that any shift of a sample shows.
std::shared_ptr<Image> picture(int width, int height, double scale, bool opaque = false) {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &b.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<std::uint8_t>((x * 37 + y * 91) % 256);
            p[2] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            p[3] = opaque ? 255 : static_cast<std::uint8_t>(80 + (x * y) % 176);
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

}  // namespace

// Each case draws its scene in several frames on one surface (the first scales the picture, the
// next keep and lay on what it landed as) and must match the scene drawn with a picture of the
// same pixels that was never drawn before, at 1x, 2x and 3x.
TEST(LandedPicture, FramesMatchAPictureScaledAfresh) {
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
        {"aspect fit", 30, 40, 1, {2.4, 1.1, 60.3, 30.7}, ContentMode::ScaleAspectFit, {}},
        {"aspect fill clips", 30, 40, 1, {2.4, 1.1, 60.3, 30.7}, ContentMode::ScaleAspectFill, {}},
        {"centred, larger than its view", 50, 50, 1, {20.2, 10.6, 31.5, 22.3}, ContentMode::Center, {}},
        {"faded view", 37, 23, 1, {10.3, 7.7, 41.96, 27.4}, ContentMode::ScaleToFill,
         [](Scene& s) { s.view->setAlpha(0.27); }},
        {"faded holder", 37, 23, 1, {10.3, 7.7, 41.96, 27.4}, ContentMode::ScaleToFill,
         [](Scene& s) { s.holder->setAlpha(0.6); }},
        {"rounded clipping holder", 37, 23, 1, {-3.3, -2.7, 60.96, 40.4}, ContentMode::ScaleToFill,
         [](Scene& s) {
             s.holder->setClipsToBounds(true);
             s.holder->setCornerRadius(9);
         }},
        {"holder clipping on fractional points", 37, 23, 1, {-3.3, -2.7, 60.96, 40.4},
         ContentMode::ScaleToFill, [](Scene& s) { s.holder->setClipsToBounds(true); }},
        {"partly outside the window", 37, 23, 1, {80.3, 50.7, 41.96, 37.4}, ContentMode::ScaleToFill, {}},
        {"turned", 37, 23, 1, {10.3, 7.7, 41.96, 27.4}, ContentMode::ScaleToFill,
         [](Scene& s) { s.view->setTransform(AffineTransform::rotation(0.3)); }},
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
