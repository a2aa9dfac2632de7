#include <gtest/gtest.h>

#include "kit/foundation/Log.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/View.h"

using namespace kit;

TEST(Image, NamedImagesTakeTheirSizeFromTheManifest) {
    auto back = Image::named("navigationBar_back_btn");
    EXPECT_FALSE(back->isPlaceholder());
    EXPECT_EQ(back->size(), (Size{12, 21}));
    EXPECT_EQ(back->scale(), 2);
    EXPECT_EQ(back->bitmap().width, 24);
    EXPECT_EQ(Image::named("navigationBar_back_btn"), back);  // cached
    // The file-name forms of a name find the same picture.
    for (const char* alias : {"navigationBar_back_btn.png", "navigationBar_back_btn@2x", "navigationBar_back_btn@2x.png"})
        EXPECT_EQ(Image::named(alias)->size(), (Size{12, 21})) << alias;
}

TEST(Image, MissingNameGivesAPlaceholderAndALogLine) {
    Log::startCapture();
    auto missing = Image::named("no_such_picture");
    Log::stopCapture();
    EXPECT_TRUE(missing->isPlaceholder());
    EXPECT_EQ(missing->size(), (Size{20, 20}));
    EXPECT_TRUE(Log::capturedContains("no_such_picture"));
    Color c = missing->pixel(10, 5);
    EXPECT_EQ(c.r, 1);
    EXPECT_EQ(c.g, 0);
}

TEST(Image, SolidImagesAndDataRoundTrip) {
    auto blue = Image::solid(Color::rgb(0, 122, 255), {200, 40});
    EXPECT_EQ(blue->size(), (Size{200, 40}));
    EXPECT_NEAR(blue->pixel(199, 39).b, 1, 1e-9);
    auto png = blue->pngData();
    ASSERT_TRUE(png);
    auto again = Image::fromData(*png);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), (Size{200, 40}));
    EXPECT_EQ(Image::fromData(Data{1, 2, 3}), nullptr);
}

TEST(Image, ContentModesPlaceTheImage) {
    Rect r{0, 0, 100, 50};
    Size s{20, 10};
    EXPECT_EQ(GraphicsContext::imageRect(s, r, ContentMode::ScaleToFill), r);
    EXPECT_EQ(GraphicsContext::imageRect(s, r, ContentMode::ScaleAspectFit), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(GraphicsContext::imageRect({10, 10}, r, ContentMode::ScaleAspectFit), (Rect{25, 0, 50, 50}));
    EXPECT_EQ(GraphicsContext::imageRect({10, 10}, r, ContentMode::ScaleAspectFill),
              (Rect{0, -25, 100, 100}));
    EXPECT_EQ(GraphicsContext::imageRect(s, r, ContentMode::Center), (Rect{40, 20, 20, 10}));
}
