#include <gtest/gtest.h>

#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/render/PngWriter.h"
#include "kit/render/RenderSurface.h"
#include "kit/render/Renderer.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"
#include "support/PaintedBitmap.h"
#include "support/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace kit;

namespace {
struct Px {
    int r, g, b, a;
    bool operator==(const Px&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Px& p) {
    return o << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}
Px at(const Bitmap& b, int x, int y) {
    const auto* p = &b.rgba[(static_cast<std::size_t>(y) * b.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Draws a filled blue triangle with a 2-point red line along its bottom.
struct Drawing : View {
    using View::View;
    void draw(GraphicsContext& c, const Rect&) override {
        c.setFillColor({0, 0, 1, 1});
        c.beginPath();
        c.moveTo({0, 0});
        c.lineTo({0, 10});
        c.lineTo({10, 10});
        c.closePath();
        c.fillPath();
        c.setStrokeColor({1, 0, 0, 1});
        c.setLineWidth(2);
        c.setLineCap(LineCap::Square);
        c.strokeLine({0, 19}, {20, 19});
    }
};
}  // namespace

TEST(Renderer, DrawsBackgroundsClipsAlphaBordersAndHiddenViews) {
    auto window = View::make<Window>(Rect{0, 0, 100, 100});
    window->setBackgroundColor(Color::whiteColor());
    auto box = View::make(Rect{10, 10, 40, 40});
    box->setBackgroundColor(Color::red());
    box->setClipsToBounds(true);
    auto overflow = View::make(Rect{30, 30, 40, 40});  // clipped at the box's edge
    overflow->setBackgroundColor({0, 1, 0, 1});
    box->addSubview(overflow);
    window->addSubview(box);
    auto faded = View::make(Rect{60, 10, 30, 30});
    faded->setBackgroundColor({0, 0, 0, 1});
    faded->setAlpha(0.5);
    window->addSubview(faded);
    auto hidden = View::make(Rect{60, 60, 30, 30});
    hidden->setBackgroundColor({0, 0, 0, 1});
    hidden->setHidden(true);
    window->addSubview(hidden);
    auto bordered = View::make(Rect{10, 60, 30, 30});
    bordered->setBorderWidth(2);
    bordered->setBorderColor({0, 0, 1, 1});
    bordered->setCornerRadius(5);
    window->addSubview(bordered);
    auto drawing = View::make<Drawing>(Rect{60, 60, 20, 20});
    window->addSubview(drawing);

    Bitmap b = Renderer::renderToBitmap(*window, 2);
    ASSERT_EQ(b.width, 200);
    ASSERT_EQ(b.height, 200);
    EXPECT_EQ(at(b, 30, 30), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(b, 90, 90), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(b, 110, 110), (Px{255, 255, 255, 255}));  // outside the clip
    EXPECT_NEAR(at(b, 150, 40).r, 128, 1);
    EXPECT_EQ(at(b, 21, 140), (Px{0, 0, 255, 255}));      // border, left edge
    EXPECT_EQ(at(b, 40, 140), (Px{255, 255, 255, 255}));  // inside the border
    EXPECT_EQ(at(b, 20, 120), (Px{255, 255, 255, 255}));  // rounded-off corner
    EXPECT_EQ(at(b, 122, 138), (Px{0, 0, 255, 255}));     // triangle (hidden view's spot)
    EXPECT_EQ(at(b, 150, 157), (Px{255, 0, 0, 255}));     // the line

    Data png = Renderer::renderToPng(*window, 1);
    auto decoded = ImageCodec::decode(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 100);
}

// A row opening from the middle of its height starts squeezed to nothing: it draws nothing then,
// half-way it draws squeezed about its middle, and the views after it draw as ever.
TEST(Renderer, AViewSqueezedFlatDrawsNothingAndTheRestOfTheFrameDraws) {
    for (double squeeze : {0.0, 0.5}) {
        SCOPED_TRACE(squeeze);
        auto window = View::make<Window>(Rect{0, 0, 100, 100});
        window->setBackgroundColor(Color::whiteColor());
        auto row = View::make(Rect{0, 20, 100, 40});
        row->setBackgroundColor(Color::red());
        row->addSubview(View::make<Drawing>(Rect{0, 0, 20, 20}));
        row->setTransform({1, 0, 0, squeeze, 0, 0});
        window->addSubview(row);
        auto after = View::make(Rect{0, 80, 100, 20});
        after->setBackgroundColor(Color::rgb(0, 0, 255));
        window->addSubview(after);
        Bitmap b = Renderer::renderToBitmap(*window, 1);
        EXPECT_EQ(at(b, 50, 90), (Px{0, 0, 255, 255}));
        EXPECT_EQ(at(b, 50, 22), (Px{255, 255, 255, 255}));
        EXPECT_EQ(at(b, 50, 40), squeeze > 0 ? (Px{255, 0, 0, 255}) : (Px{255, 255, 255, 255}));
    }
}

TEST(Renderer, DrawsTextAndNamedImages) {
    auto window = View::make<Window>(Rect{0, 0, 200, 60});
    auto label = View::make<Label>(Rect{0, 0, 200, 30});
    label->setText("定位 Hello");
    label->setTextColor(Color::black());
    window->addSubview(label);
    auto icon = View::make<ImageView>(Image::named("navigationBar_back_btn"));
    icon->setFrame({0, 30, 12, 21});
    icon->setBackgroundColor(Color::black());
    window->addSubview(icon);
    Bitmap b = Renderer::renderToBitmap(*window, 2);
    int dark = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 400; ++x)
            if (at(b, x, y).r < 100) ++dark;
    EXPECT_GT(dark, 200);  // glyphs were drawn
    // The back chevron is white on the black background.
    int white = 0;
    for (int y = 60; y < 102; ++y)
        for (int x = 0; x < 24; ++x)
            if (at(b, x, y).r > 200) ++white;
    EXPECT_GT(white, 20);
}

// A label of runs: each run keeps its own colour and size, and the label measures the runs as one
// line (the larger run sets the height).
TEST(Renderer, LabelRunsDrawInTheirOwnColoursAndSizes) {
    auto window = View::make<Window>(Rect{0, 0, 200, 40});
    window->setBackgroundColor(Color::whiteColor());
    auto label = View::make<Label>(Rect{0, 0, 200, 40});
    label->setAttributedText(
        {{"██", Font::systemFont(13), {0, 0, 1, 1}}, {"██", Font::systemFont(26), Color::red()}});
    window->addSubview(label);
    EXPECT_EQ(label->text(), "████");

    Size both = label->sizeThatFits({0, 0});
    auto plainSmall = View::make<Label>();
    plainSmall->setFont(Font::systemFont(13));
    plainSmall->setText("██");
    auto plainLarge = View::make<Label>();
    plainLarge->setFont(Font::systemFont(26));
    plainLarge->setText("██");
    Size small = plainSmall->sizeThatFits({0, 0}), large = plainLarge->sizeThatFits({0, 0});
    EXPECT_NEAR(both.width, small.width + large.width, 1.0);
    EXPECT_EQ(both.height, large.height);

    Bitmap b = Renderer::renderToBitmap(*window, 1);
    // Scan the middle line: blue pixels come first, then red ones, and nothing else is coloured.
    int firstBlue = -1, lastBlue = -1, firstRed = -1;
    for (int x = 0; x < 200; ++x) {
        Px p = at(b, x, 20);
        if (p.b > 200 && p.r < 60) {
            if (firstBlue < 0) firstBlue = x;
            lastBlue = x;
        }
        if (p.r > 200 && p.b < 60 && firstRed < 0) firstRed = x;
    }
    ASSERT_GE(firstBlue, 0);
    ASSERT_GE(firstRed, 0);
    EXPECT_LT(lastBlue, firstRed);

    // Plain text replaces the runs.
    label->setText("plain");
    EXPECT_TRUE(label->attributedText().empty());
    EXPECT_EQ(label->text(), "plain");
}

namespace {
struct Counted : View {
    using View::View;
    int draws = 0;
    int prepares = 0;  // willDraw() before the frame
    void draw(GraphicsContext&, const Rect&) override { ++draws; }
    void willDraw(GraphicsContext&) override { ++prepares; }
};
}  // namespace

TEST(Renderer, SkipsClippingViewsWhollyOutsideTheClipButNotWhatOverflowsIntoView) {
    auto window = View::make<Window>(Rect{0, 0, 100, 100});
    window->setBackgroundColor(Color::whiteColor());
    struct Case {
        Rect frame;
        bool clips;
        int draws;     // of a view inside it
        int prepares;  // the frame's work started ahead for it: only where it shows
    } cases[] = {
        {{120, 0, 50, 50}, true, 0, 0},    // beyond the right edge
        {{100, 0, 10, 10}, true, 0, 0},    // touching the edge from outside
        {{0, -30, 10, 30}, true, 0, 0},    // above, touching
        {{99.5, 0, 10, 10}, true, 1, 1},   // half a point in view
        {{-60, 10, 50, 50}, false, 1, 0},  // outside, but its subviews may reach in
    };
    std::vector<std::shared_ptr<Counted>> inner;
    for (const auto& c : cases) {
        auto outer = View::make(c.frame);
        outer->setBackgroundColor(Color::red());
        outer->setClipsToBounds(c.clips);
        inner.push_back(View::make<Counted>(Rect{0, 0, 5, 5}));
        outer->addSubview(inner.back());
        window->addSubview(outer);
    }
    // What overflows the unclipped view outside lands in the window and shows.
    auto reaching = View::make(Rect{70, 0, 20, 20});
    reaching->setBackgroundColor({0, 1, 0, 1});
    window->subviews().back()->addSubview(reaching);

    Bitmap b = Renderer::renderToBitmap(*window, 2);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(inner[i]->draws, cases[i].draws) << i;
        EXPECT_EQ(inner[i]->prepares, cases[i].prepares) << i;
    }
    EXPECT_EQ(at(b, 40, 40), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(b, 199, 10), (Px{255, 0, 0, 255}));  // the half point in view
    EXPECT_EQ(at(b, 100, 150), (Px{255, 255, 255, 255}));
}

// Cairo's few calls that preparing a frame by itself needs (kit keeps cairo's headers to itself).
extern "C" {
typedef struct _cairo_surface cairo_surface_t;
cairo_surface_t* cairo_image_surface_create(int format, int width, int height);
cairo_t* cairo_create(cairo_surface_t* target);
void cairo_scale(cairo_t* cr, double sx, double sy);
void cairo_destroy(cairo_t* cr);
void cairo_surface_destroy(cairo_surface_t* surface);
}

// Before a frame is drawn, the copies of its pictures at the pixel sizes they land on are made on
// workers, through the views' frames and transforms as the drawing goes; the frame then draws
// those very copies. A picture outside the window gets none.
TEST(Renderer, PicturesAreScaledAheadAtTheSizeTheFrameDrawsThem) {
    ASSERT_TRUE(BackgroundQueue::waitUntilIdle());
    const std::size_t before = Image::scaledCopiesBytes();
    auto window = View::make<Window>(Rect{0, 0, 100, 100});
    auto box = View::make(Rect{10, 10, 60, 40});
    box->setTransform({1.5, 0, 0, 1.5, 0, 0});
    window->addSubview(box);
    auto shown = View::make<ImageView>(Rect{0, 0, 30, 20});
    shown->setImage(Image::solid(Color::red(), {10, 10}));  // drawn at 30x20 points x 1.5 x 2
    box->addSubview(shown);
    auto away = View::make<ImageView>(Rect{150, 0, 30, 20});
    away->setImage(Image::solid(Color::red(), {10, 10}));
    window->addSubview(away);

    cairo_surface_t* target = cairo_image_surface_create(0 /* ARGB32 */, 200, 200);
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, 2, 2);
    Renderer::prepare(*window, cr);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    ASSERT_TRUE(BackgroundQueue::waitUntilIdle());
    const std::size_t oneCopy = 90 * 60 * 4;
    EXPECT_EQ(Image::scaledCopiesBytes(), before + oneCopy);

    const Bitmap b = Renderer::renderToBitmap(*window, 2);
    ASSERT_TRUE(BackgroundQueue::waitUntilIdle());
    EXPECT_EQ(Image::scaledCopiesBytes(), before + oneCopy);  // the frame drew the one made ahead
    EXPECT_EQ(at(b, 60, 50), (Px{255, 0, 0, 255}));
}

// A drawn surface's rows go to a file through the writer that shots and the contact sheet stream
// their bands with, and read back as the pixels drawn: channels in their places, nothing shifted.
TEST(PngWriter, WritesASurfacesRowsAsAPngFile) {
    testsupport::ScratchFolder folder("ovidra-render-png");
    auto window = View::make<Window>(Rect{0, 0, 120, 70});
    window->setBackgroundColor(Color::white(0.9));
    auto label = View::make<Label>(Rect{4, 4, 110, 20});
    label->setText("定位 Hello");
    window->addSubview(label);
    const Color colours[] = {{1, 0, 0, 1}, {0, 1, 0, 0.5}, {0, 0, 1, 0.8}};
    for (int i = 0; i < 3; ++i) {
        auto box = View::make(Rect{4.0 + 38 * i, 30, 30, 30});
        box->setBackgroundColor(colours[i]);
        box->setCornerRadius(7);
        window->addSubview(box);
    }
    RenderSurface surface(window->bounds().size, 2);
    surface.draw(*window);
    auto writePng = [&surface](const std::string& path) {
        auto png = PngWriter::open(path, surface.pixelWidth(), surface.pixelHeight());
        return png && png->append(surface.pixels(), surface.stride(), surface.pixelHeight()) && png->finish();
    };
    const std::string path = (folder.path() / "shot.png").string();
    ASSERT_TRUE(writePng(path));
    std::ifstream in(path, std::ios::binary);
    const auto decoded = ImageCodec::decode(Data(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(decoded);
    const Bitmap drawn = surface.bitmap();
    EXPECT_EQ(decoded->width, 240);
    EXPECT_EQ(decoded->height, 140);
    EXPECT_TRUE(decoded->rgba == drawn.rgba);
    EXPECT_EQ(at(*decoded, 20, 90), (Px{255, 0, 0, 255}));

    EXPECT_FALSE(writePng((folder.path() / "absent" / "shot.png").string()));
}

// Rows that do not add up to the picture fail the file, and no part of it is left behind; nor of
// one given up on halfway.
TEST(PngWriter, LeavesNoFileWhenTheRowsDoNotAddUp) {
    testsupport::ScratchFolder folder("ovidra-render-png");
    auto view = View::make(Rect{0, 0, 4, 3});
    RenderSurface surface(view->bounds().size, 1);
    surface.draw(*view);
    const std::string path = (folder.path() / "part.png").string();
    for (const int rows : {2, 4}) {
        auto png = PngWriter::open(path, 4, 3);
        ASSERT_TRUE(png);
        const bool appended = png->append(surface.pixels(), surface.stride(), 2) &&
                              png->append(surface.pixels(), surface.stride(), rows - 2);
        EXPECT_EQ(appended, rows <= 3) << rows;
        EXPECT_FALSE(png->finish()) << rows;
        EXPECT_FALSE(std::filesystem::exists(path)) << rows;
    }
    {
        auto png = PngWriter::open(path, 4, 3);
        ASSERT_TRUE(png && png->append(surface.pixels(), surface.stride(), 1));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// kit keeps cairo's headers to itself: the three calls the probe below makes.
extern "C" {
typedef struct _cairo_surface cairo_surface_t;
cairo_surface_t* cairo_get_group_target(cairo_t* cr);
int cairo_image_surface_get_width(cairo_surface_t* surface);
int cairo_image_surface_get_height(cairo_surface_t* surface);
}

namespace {
// Notes the size of the surface it is drawn on (a faded view's group, when one is pushed).
struct GroupProbe : View {
    using View::View;
    bool anywhere = false;  // may draw beyond its bounds
    int width = 0, height = 0;
    void draw(GraphicsContext& c, const Rect&) override {
        cairo_surface_t* target = cairo_get_group_target(c.cairo());
        width = cairo_image_surface_get_width(target);
        height = cairo_image_surface_get_height(target);
        c.setFillColor({0.1, 0.3, 0.8, 1});
        c.fillRect({2, 2, 20, 10});
    }
    bool drawsWithinBounds() const override { return !anywhere; }
};
}  // namespace

// A faded view is drawn through a group of its own: the group spans the whole pixels the view and
// its subviews can reach, not the whole frame (a faded bar at a phone screen's foot took a second
// frame's memory); with a subview that may draw anywhere it spans the clip. The bar comes out the
// same either way.
TEST(Renderer, AFadedViewsGroupSpansOnlyWhatItsViewsReach) {
    Bitmap pictures[2];
    for (const bool anywhere : {false, true}) {
        SCOPED_TRACE(anywhere ? "a subview that may draw anywhere" : "views within their bounds");
        auto window = View::make<Window>(Rect{0, 0, 375, 667});
        window->setBackgroundColor({1, 1, 1, 1});
        auto bar = View::make(Rect{0, 555.5, 375, 111.5});
        bar->setBackgroundColor({0.9, 0.4, 0.2, 1});
        bar->setAlpha(0.8);
        window->addSubview(bar);
        auto probe = View::make<GroupProbe>(Rect{10, 20, 100, 40});
        probe->anywhere = anywhere;
        bar->addSubview(probe);
        RenderSurface surface(window->bounds().size, 2);
        surface.draw(*window);
        if (anywhere) {
            EXPECT_EQ(probe->width, 750);
            EXPECT_EQ(probe->height, 1334);
        } else {
            EXPECT_EQ(probe->width, 750);
            EXPECT_EQ(probe->height, 1334 - 1111);  // rows 1111 to 1334, the first one partly covered
        }
        pictures[anywhere ? 1 : 0] = surface.bitmap();
    }
    EXPECT_EQ(pictures[0].rgba, pictures[1].rgba);
}

// And the four the clip probe below makes.
extern "C" {
void cairo_save(cairo_t* cr);
void cairo_restore(cairo_t* cr);
void cairo_identity_matrix(cairo_t* cr);
void cairo_clip_extents(cairo_t* cr, double* x1, double* y1, double* x2, double* y2);
}

namespace {
// Notes the most device rows its drawing was clipped to.
struct ClipProbe : View {
    using View::View;
    int mostRows = 0;
    void draw(GraphicsContext& c, const Rect&) override {
        cairo_t* cr = c.cairo();
        cairo_save(cr);
        cairo_identity_matrix(cr);
        double x1, y1, x2, y2;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        cairo_restore(cr);
        mostRows = std::max(mostRows, static_cast<int>(y2 - y1));
    }
    bool drawsWithinBounds() const override { return true; }
};

// A picture of stripes and a ramp, so that a shift or a seam in its scaling shows.
std::shared_ptr<Image> pattern(int width, int height) {
    return Image::fromBitmap(testsupport::paintedBitmap(width, height, [&](int x, int y, std::uint8_t* p) {
        p[0] = static_cast<std::uint8_t>(x * 255 / width);
        p[1] = (y / 3) % 2 ? 230 : 20;
        p[2] = static_cast<std::uint8_t>((x + y) * 7);
        p[3] = x < width / 4 ? 160 : 255;
    }));
}
}  // namespace

// A shot is drawn and written a band of rows at a time (a whole frame took 4 MB at 2x beside
// everything the screen holds), and comes out as the frame drawn in one piece: text, pictures
// scaled up and down, a faded view and a rounded border across the bands' edges, at whole scales
// and another.
TEST(Renderer, AShotWrittenInBandsIsTheFrameDrawnInOnePiece) {
    testsupport::ScratchFolder folder("ovidra-render-bands");
    for (const double scale : {2.0, 3.0, 1.5}) {
        SCOPED_TRACE(scale);
        auto window = View::make<Window>(Rect{0, 0, 200, 300.5});
        window->setBackgroundColor(Color::white(0.95));
        auto label = View::make<Label>(Rect{8, 40, 184, 60});
        label->setNumberOfLines(0);
        label->setText("实名认证之后才能上网。Text that wraps over the edge of a band, 第二行");
        window->addSubview(label);
        auto up = View::make<ImageView>(Rect{10.5, 100.25, 120, 70});
        up->setImage(pattern(37, 23));
        window->addSubview(up);
        auto down = View::make<ImageView>(Rect{120, 110, 70, 50});
        down->setImage(pattern(300, 200));
        down->setContentMode(ContentMode::ScaleAspectFill);
        down->setClipsToBounds(true);
        window->addSubview(down);
        auto faded = View::make(Rect{20, 180, 160, 40});
        faded->setBackgroundColor({0.2, 0.5, 0.9, 1});
        faded->setAlpha(0.6);
        faded->addSubview(View::make<Drawing>(Rect{5, 5, 20, 20}));
        window->addSubview(faded);
        auto ring = View::make(Rect{30, 230, 100, 60});
        ring->setBorderWidth(3);
        ring->setBorderColor({0.8, 0.1, 0.1, 1});
        ring->setCornerRadius(12);
        window->addSubview(ring);
        auto probe = View::make<ClipProbe>(Rect{0, 0, 4, 300.5});
        window->addSubview(probe);

        const std::string path = (folder.path() / "shot.png").string();
        ASSERT_TRUE(Renderer::renderToFile(*window, path, scale));
        const int bandRows = probe->mostRows;
        std::ifstream in(path, std::ios::binary);
        const auto banded = ImageCodec::decode(Data(std::istreambuf_iterator<char>(in), {}));
        ASSERT_TRUE(banded);
        const Bitmap whole = Renderer::renderToBitmap(*window, scale);
        ASSERT_EQ(banded->width, whole.width);
        ASSERT_EQ(banded->height, whole.height);
        EXPECT_EQ(whole.height, static_cast<int>(std::ceil(300.5 * scale)));
        const std::size_t row = static_cast<std::size_t>(whole.width) * 4;
        for (int y = 0; y < whole.height; ++y) {
            ASSERT_TRUE(std::equal(banded->rgba.begin() + y * row, banded->rgba.begin() + (y + 1) * row,
                                   whole.rgba.begin() + y * row))
                << "row " << y;
        }
        EXPECT_EQ(bandRows, 256);  // drawn under a band's clip
    }
}
