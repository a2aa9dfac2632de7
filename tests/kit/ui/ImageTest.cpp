#include <gtest/gtest.h>

#include <string>

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/render/Renderer.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageDrawing.h"
#include "kit/ui/View.h"

using namespace kit;

TEST(Image, NamedImagesTakeTheirSizeFromTheManifest) {
    auto back = Image::named("navigationBar_back_btn");
    EXPECT_FALSE(back->isPlaceholder());
    EXPECT_EQ(back->size(), (Size{12, 21}));
    EXPECT_EQ(back->scale(), 2);
    EXPECT_EQ(back->bitmap().width, 24);
    EXPECT_EQ(Image::named("navigationBar_back_btn"), back);  // the one held
    // The file-name forms of a name find the same picture.
    for (const char* alias :
         {"navigationBar_back_btn.png", "navigationBar_back_btn@2x", "navigationBar_back_btn@2x.png"})
        EXPECT_EQ(Image::named(alias)->size(), (Size{12, 21})) << alias;
    // Held by nothing, it goes with its pixels (a first start's guide pages stayed for the whole
    // run); asked for again, it is read again.
    const std::weak_ptr<Image> gone = back;
    back.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(Image::named("navigationBar_back_btn")->bitmap().width, 24);
}

TEST(Image, MissingNameGivesAPlaceholderAndALogLine) {
    Image::clearCache();  // the line is written when the name is first looked up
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
    EXPECT_EQ(GraphicsContext::imageRect(s, Rect{5, 7, 100, 50}, ContentMode::TopLeft), (Rect{5, 7, 20, 10}));
}

// The one cairo call these tests need (kit keeps cairo's headers to itself): giving back the
// reference Image::scaledSurface hands out.
extern "C" void cairo_surface_destroy(cairo_surface_t* surface);

namespace {

// A picture of `width` x `height` pixels: red on the left half, blue on the right.
std::shared_ptr<kit::Image> halves(int width, int height, double scale) {
    kit::Bitmap b{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = &b.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = x < width / 2 ? 255 : 0;
            p[2] = x < width / 2 ? 0 : 255;
            p[3] = 255;
        }
    return kit::Image::fromBitmap(std::move(b), scale);
}

// Pixels of every colour and opacity, the same for the same size.
kit::Bitmap noise(int width, int height) {
    kit::Bitmap b{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(width * 31 + height);
    for (auto& byte : b.rgba) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    for (std::size_t i = 3; i < b.rgba.size(); i += 16) b.rgba[i] = 255;  // some wholly opaque
    return b;
}

}  // namespace

// A picture drawn at a size other than its own is scaled once and the copy kept for the next
// frames at that size; only a few sizes are kept per picture.
TEST(Image, ScaledCopiesAreKeptPerSizeAndFew) {
    auto image = halves(360, 270, 2);
    cairo_surface_t* first = image->scaledSurface(180, 136);
    ASSERT_TRUE(first);
    cairo_surface_t* again = image->scaledSurface(180, 136);
    EXPECT_EQ(again, first);
    const kit::Bitmap copy = kit::ImageDrawing::bitmapOf(first);
    EXPECT_EQ(copy.width, 180);
    EXPECT_EQ(copy.height, 136);
    for (std::size_t k = 1; k <= kit::Image::kScaledCopiesKept; ++k)
        cairo_surface_destroy(image->scaledSurface(180 + static_cast<int>(k), 136));
    // Pushed out by the later sizes: asked for again, it is made anew (the old one still lives
    // here, held by this test).
    cairo_surface_t* remade = image->scaledSurface(180, 136);
    EXPECT_NE(remade, first);
    for (auto* s : {first, again, remade}) cairo_surface_destroy(s);
    EXPECT_EQ(image->scaledSurface(0, 10), nullptr);
}

// Copies of pictures that stay alive (named images, cached downloads) must not pile up once their
// screens are gone: all copies together stay within the budget, the least recently drawn going
// first, and a picture that goes gives its bytes back.
TEST(Image, ScaledCopiesOfAllPicturesStayWithinTheBudget) {
    ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());  // no copy made ahead lands in between
    const std::size_t before = kit::Image::scaledCopiesBytes();
    std::vector<std::shared_ptr<kit::Image>> kept;
    const int side = 700;  // 1.96 MB a copy
    const std::size_t copies = kit::Image::kScaledCopiesBudget / (side * side * 4) + 3;
    for (std::size_t i = 0; i < copies; ++i) {
        kept.push_back(halves(20, 20, 1));
        cairo_surface_destroy(kept.back()->scaledSurface(side, side));
        EXPECT_LE(kit::Image::scaledCopiesBytes(), kit::Image::kScaledCopiesBudget);
    }
    // The newest copy is still there.
    cairo_surface_t* newest = kept.back()->scaledSurface(side, side);
    cairo_surface_t* newestAgain = kept.back()->scaledSurface(side, side);
    EXPECT_EQ(newest, newestAgain);
    for (auto* s : {newest, newestAgain}) cairo_surface_destroy(s);
    const std::size_t whileKept = kit::Image::scaledCopiesBytes();
    EXPECT_GT(whileKept, before);
    kept.clear();
    EXPECT_LE(kit::Image::scaledCopiesBytes(), std::min(before, whileKept - side * side * 4));
}

// A held picture's copy (a backdrop of a whole screen, the whole budget) stays while screens
// between draw copies of their own, and takes none of their room; two holders overlap, and once
// the last one goes it is back in the budget, where the least recently drawn go first.
TEST(Image, AHeldPicturesCopyStaysOutsideTheBudgetUntilItsLastHolderGoes) {
    ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
    const int width = 750, height = 1334;  // one screen of the larger phone at 2x
    auto backdrop = halves(40, 71, 2);
    cairo_surface_t* made = backdrop->scaledSurface(width, height);
    auto holder = kit::Image::keepCopies(backdrop);
    auto second = kit::Image::keepCopies(backdrop);
    const std::size_t counted = kit::Image::scaledCopiesBytes();
    std::vector<std::shared_ptr<kit::Image>> others;
    const int side = 700;
    for (std::size_t i = 0; i < kit::Image::kScaledCopiesBudget / (side * side * 4) + 2; ++i) {
        others.push_back(halves(20, 20, 1));
        cairo_surface_destroy(others.back()->scaledSurface(side, side));
        EXPECT_LE(kit::Image::scaledCopiesBytes(), kit::Image::kScaledCopiesBudget);
    }
    // The others had the whole budget: the last two both stay.
    EXPECT_GE(kit::Image::scaledCopiesBytes(), std::size_t{2} * side * side * 4);
    EXPECT_LE(counted, kit::Image::scaledCopiesBytes());
    cairo_surface_t* again = backdrop->scaledSurface(width, height);
    EXPECT_EQ(again, made);
    cairo_surface_destroy(again);

    const std::size_t whileHeld = kit::Image::scaledCopiesBytes();
    holder.reset();
    EXPECT_EQ(kit::Image::scaledCopiesBytes(), whileHeld);  // still held by the second
    second.reset();
    // Back in the budget, and drawn more lately than the others' copies: theirs went for it.
    EXPECT_EQ(kit::Image::scaledCopiesBytes(), std::size_t{width} * height * 4);
    again = backdrop->scaledSurface(width, height);
    EXPECT_EQ(again, made);
    for (auto* s : {made, again}) cairo_surface_destroy(s);
}

// The room a copy takes is made before the copy is: while it is drawn, the copies kept and it
// together stay within the budget (a map of enlarged tiles made each tile's copy beside a budget's
// worth of others, one more copy's memory at every frame's peak).
TEST(Image, RoomForACopyIsMadeBeforeTheCopyIs) {
    ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
    std::vector<std::shared_ptr<kit::Image>> kept;
    const int side = 700;
    const std::size_t oneCopy = side * side * 4;
    for (std::size_t i = 0; i < kit::Image::kScaledCopiesBudget / oneCopy + 3; ++i) {
        kept.push_back(halves(20, 20, 1));
        std::size_t whileDrawn = 0;
        cairo_surface_destroy(kept.back()->scaledSurface(side, side, {side / 2.0, side / 2.0}, [&](cairo_t*) {
            whileDrawn = kit::Image::scaledCopiesBytes();
        }));
        EXPECT_LE(whileDrawn + oneCopy, kit::Image::kScaledCopiesBudget) << i;
        EXPECT_GT(kit::Image::scaledCopiesBytes(), whileDrawn) << i;  // kept once made
    }
}

// A copy asked for while it is being made ahead on a worker (or still queued for one) is made
// once: the frame waits for the worker's or makes it itself, and either shows the picture as a copy
// made on the spot does. Repeated, so that the frame meets the worker at different points.
TEST(Image, ACopyMadeAheadAndAskedForAtOnceIsMadeOnce) {
    auto reference = halves(90, 60, 1);
    cairo_surface_t* direct = reference->scaledSurface(180, 120);
    const kit::Bitmap expected = kit::ImageDrawing::bitmapOf(direct);
    cairo_surface_destroy(direct);
    for (int round = 0; round < 20; ++round) {
        auto image = halves(90, 60, 1);
        ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
        const std::size_t before = kit::Image::scaledCopiesBytes();
        kit::Image::prepareScaledCopy(image, 180, 120);
        cairo_surface_t* drawn = image->scaledSurface(180, 120);
        ASSERT_TRUE(drawn);
        ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
        EXPECT_EQ(kit::Image::scaledCopiesBytes(), before + 180 * 120 * 4) << round;
        cairo_surface_t* again = image->scaledSurface(180, 120);
        EXPECT_EQ(again, drawn) << round;
        EXPECT_EQ(kit::ImageDrawing::bitmapOf(drawn).rgba, expected.rgba) << round;
        for (auto* s : {drawn, again}) cairo_surface_destroy(s);
    }
}

// Made ahead on workers, a copy of a picture scaled up is made in bands of rows side by side: byte
// for byte the copy cairo makes at once, for scales of every kind.
TEST(Image, ACopyMadeAheadInBandsIsTheCopyMadeAtOnce) {
    struct Case {
        int width, height, toWidth, toHeight;
    } cases[] = {
        {250, 444, 750, 1334},  // the boot guide's pages on a tall phone
        {214, 320, 640, 1136}, {100, 100, 300, 300},  {250, 444, 751, 1333}, {300, 200, 1242, 2208},
        {7, 5, 750, 1334},     {600, 400, 750, 1334}, {90, 60, 181, 129},    {120, 64, 120, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                     std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight));
        const kit::Bitmap pixels = noise(c.width, c.height);
        auto atOnce = kit::Image::fromBitmap(pixels);
        cairo_surface_t* expected = atOnce->scaledSurface(c.toWidth, c.toHeight);
        auto ahead = kit::Image::fromBitmap(pixels);
        ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
        kit::Image::prepareScaledCopy(ahead, c.toWidth, c.toHeight);
        ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
        cairo_surface_t* made = ahead->scaledSurface(c.toWidth, c.toHeight);
        ASSERT_TRUE(expected && made);
        EXPECT_TRUE(kit::ImageDrawing::bitmapOf(made).rgba == kit::ImageDrawing::bitmapOf(expected).rgba);
        for (auto* s : {expected, made}) cairo_surface_destroy(s);
    }
}

// What the copy shows is the picture: colours in place and edges as opaque as the picture's,
// frame after frame, for plain and stretchable pictures alike.
TEST(Image, DrawnThroughItsScaledCopyThePictureLooksTheSame) {
    auto view = kit::View::make<kit::View>(kit::Rect{0, 0, 100, 80});
    view->setBackgroundColor(kit::Color::whiteColor());
    struct Drawn : kit::View {
        using kit::View::View;
        std::shared_ptr<kit::Image> image;
        void draw(kit::GraphicsContext& context, const kit::Rect&) override {
            context.drawImage(*image, {5, 6, 90, 68});
        }
    };
    for (const bool stretchable : {false, true}) {
        SCOPED_TRACE(stretchable ? "stretchable" : "plain");
        auto drawn = kit::View::make<Drawn>(kit::Rect{0, 0, 100, 80});
        drawn->image = stretchable ? halves(40, 40, 2)->stretchableImage(9, 9) : halves(360, 270, 2);
        view->addSubview(drawn);
        for (int frame = 0; frame < 2; ++frame) {
            auto picture = kit::Image::fromBitmap(kit::Renderer::renderToBitmap(*view, 2));
            EXPECT_EQ(picture->pixel(10, 12), kit::Color::rgb(255, 0, 0));    // top-left corner
            EXPECT_EQ(picture->pixel(189, 147), kit::Color::rgb(0, 0, 255));  // bottom-right corner
            EXPECT_EQ(picture->pixel(9, 11), kit::Color::whiteColor());       // outside
        }
        drawn->removeFromSuperview();
    }
}
