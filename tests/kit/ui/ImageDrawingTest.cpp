#include <gtest/gtest.h>

#include "kit/render/Renderer.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/ImageDrawing.h"
#include "kit/ui/ImageView.h"

using namespace kit;

namespace {

// A 10 x 10 picture: a red 3-pixel frame around a blue middle.
std::shared_ptr<Image> framed() {
    Bitmap b;
    b.width = b.height = 10;
    b.rgba.resize(10 * 10 * 4);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            bool edge = x < 3 || y < 3 || x >= 7 || y >= 7;
            std::uint8_t* p = &b.rgba[(y * 10 + x) * 4];
            p[0] = edge ? 255 : 0;
            p[2] = edge ? 0 : 255;
            p[3] = 255;
        }
    return Image::fromBitmap(std::move(b));
}

bool near(Color a, Color b) {
    return std::abs(a.r - b.r) < 0.05 && std::abs(a.g - b.g) < 0.05 && std::abs(a.b - b.b) < 0.05 &&
           std::abs(a.a - b.a) < 0.05;
}

const Color kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1};

}  // namespace

TEST(ImageDrawing, AStretchablePictureKeepsItsCornersAndStretchesItsMiddle) {
    auto caps = framed()->stretchableImage(3, 3);
    EXPECT_EQ(caps->capInsets(), (EdgeInsets{3, 3, 6, 6}));  // the middle is one point wide
    auto resizable = framed()->resizableImage({3, 3, 3, 3});
    for (const auto& picture : {caps, resizable}) {
        auto big = ImageDrawing::render(*picture, {100, 40});
        ASSERT_TRUE(big);
        EXPECT_EQ(big->size(), (Size{100, 40}));
        // The frame stays 3 points thick; the middle fills the rest.
        EXPECT_TRUE(near(big->pixel(1, 1), kRed));
        EXPECT_TRUE(near(big->pixel(2, 20), kRed));
        EXPECT_TRUE(near(big->pixel(98, 38), kRed));
        EXPECT_TRUE(near(big->pixel(5, 5), kBlue));
        EXPECT_TRUE(near(big->pixel(50, 20), kBlue));
        EXPECT_TRUE(near(big->pixel(94, 34), kBlue)) << (picture == caps ? "caps" : "insets");
    }
    // Caps bigger than the picture are cut to it; smaller targets shrink the caps.
    EXPECT_EQ(framed()->resizableImage({20, 20, 20, 20})->capInsets(), (EdgeInsets{10, 10, 0, 0}));
    auto small = ImageDrawing::render(*resizable, {4, 4});
    ASSERT_TRUE(small);
    EXPECT_TRUE(near(small->pixel(0, 0), kRed));
    // A plain picture still scales as a whole, and an image view shows caps the same way.
    auto plain = ImageDrawing::render(*framed(), {100, 40});
    EXPECT_TRUE(near(plain->pixel(20, 10), kRed));
    auto view = std::make_shared<ImageView>(Rect(0, 0, 100, 40));
    view->setImage(caps);
    auto drawn = Renderer::renderToBitmap(*view, 1);
    EXPECT_EQ(drawn.rgba[(20 * 100 + 50) * 4 + 2], 255);  // blue in the middle
    EXPECT_EQ(ImageDrawing::render(*caps, {0, 10}), nullptr);
}

TEST(ImageDrawing, AMaskCutsThePictureToItsShapeFilledAndCentred) {
    // A balloon-like mask: opaque left half, clear right half, 20 x 20.
    auto mask = ImageDrawing::render(*Image::solid(kRed, {1, 1}), {10, 20});
    ASSERT_TRUE(mask);
    Bitmap b;
    b.width = b.height = 20;
    b.rgba.assign(20 * 20 * 4, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) b.rgba[(y * 20 + x) * 4 + 3] = 255;
    auto shape = Image::fromBitmap(std::move(b));

    // A wide picture, blue on the left third, red elsewhere: filled into the square, its middle shows.
    Bitmap p;
    p.width = 60;
    p.height = 20;
    p.rgba.resize(60 * 20 * 4);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            std::uint8_t* px = &p.rgba[(y * 60 + x) * 4];
            px[0] = x < 20 ? 0 : 255;
            px[2] = x < 20 ? 255 : 0;
            px[3] = 255;
        }
    auto picture = Image::fromBitmap(std::move(p));
    auto masked = ImageDrawing::mask(*picture, *shape);
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->size(), (Size{20, 20}));
    EXPECT_TRUE(near(masked->pixel(2, 10), kRed));  // the middle third, not the blue left
    EXPECT_EQ(masked->pixel(15, 10).a, 0);          // outside the shape: clear
    auto filled = ImageDrawing::fill(*shape, kBlue);
    EXPECT_TRUE(near(filled->pixel(2, 2), kBlue));
    EXPECT_EQ(filled->pixel(15, 2).a, 0);
}

// A drawing made into a picture at a scale: its size in points, its pixels the drawing's at that
// scale (a square of 2 x 2 points at (1, 1) is pixels 2-5 at 2x), the rest clear.
TEST(ImageDrawing, ADrawingMadeIntoAPictureKeepsItsPointsAndItsScale) {
    auto picture = ImageDrawing::draw({6, 4}, 2, [](GraphicsContext& context) {
        context.setFillColor(kRed);
        context.fillRect({1, 1, 2, 2});
    });
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), (Size{6, 4}));
    EXPECT_EQ(picture->scale(), 2);
    EXPECT_EQ(picture->bitmap().width, 12);
    EXPECT_EQ(picture->bitmap().height, 8);
    EXPECT_TRUE(near(picture->pixel(2, 2), kRed));
    EXPECT_TRUE(near(picture->pixel(5, 5), kRed));
    EXPECT_TRUE(near(picture->pixel(6, 2), Color::clear()));
    EXPECT_TRUE(near(picture->pixel(1, 1), Color::clear()));
    EXPECT_EQ(ImageDrawing::draw({6, 4}, 0, [](GraphicsContext&) {}), nullptr);
    EXPECT_EQ(ImageDrawing::draw({0, 4}, 2, [](GraphicsContext&) {}), nullptr);
}
