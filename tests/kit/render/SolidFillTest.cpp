// A solid rectangle set straight into a surface's pixels comes out byte for byte as cairo's own
// fill of it, or is left to cairo.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/render/RenderSurface.h"
#include "kit/render/SolidFill.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/View.h"

using namespace kit;

namespace {

const Color kGround{0.93, 0.35, 0.12, 1};
const Color kFill{0.2, 0.6, 0.85, 1};
constexpr SolidFill::Box kAll{-1000, -1000, 1000, 1000};

// A view drawing the ground over its bounds, then whatever the case draws.
struct Canvas : View {
    using View::View;
    std::function<void(GraphicsContext&)> paint;
    void draw(GraphicsContext& c, const Rect&) override {
        c.setFillColor(kGround);
        c.fillRect(bounds());
        paint(c);
    }
};

void plainFill(GraphicsContext& c, const Rect& r, Color colour) {
    c.setFillColor(colour);
    c.fillRect(r);
}

// The picture of a 32 x 32 point canvas at `scale` painted by `paint`; `setUp` changes the canvas
// (fading or turning it, or putting it in a holder that clips it).
Bitmap drawn(double scale, const std::function<void(GraphicsContext&)>& paint,
             const std::function<void(View& root, const std::shared_ptr<View>& canvas)>& setUp = nullptr) {
    auto root = View::make(Rect{0, 0, 40, 40});
    auto canvas = View::make<Canvas>(Rect{4, 4, 32, 32});
    canvas->paint = paint;
    if (setUp) {
        setUp(*root, canvas);
    } else {
        root->addSubview(canvas);
    }
    RenderSurface surface(root->bounds().size, scale);
    surface.draw(*root);
    return surface.bitmap();
}

}  // namespace

// Every fraction of a pixel for the near and far edges, at 1x, 2x, 3x and 1.5x: the fast fill
// matches cairo's byte for byte, and takes every one of these.
TEST(SolidFill, MatchesCairoAtEveryFractionOfAPixel) {
    const double fractions[] = {0, 0.001, 0.1, 0.25, 0.3, 0.46, 0.5, 0.51, 0.66, 0.75, 0.9, 0.999};
    int differing = 0, declined = 0, cases = 0;
    // A colour and white (whose stored word is four equal bytes).
    for (Color fill : {kFill, Color::whiteColor()})
        for (double scale : {1.0, 2.0, 3.0, 1.5})
            for (double fx : fractions)
                for (double fy : fractions)
                    for (double size : {0.0, 0.3, 0.77}) {
                        // Positions and sizes whose sums land on other fractions than their parts.
                        const Rect r{3 + fx / scale, 4.1 + fy / scale, 9.7 + size, 7.3 + size * 2};
                        const Bitmap plain = drawn(scale, [&](GraphicsContext& c) { plainFill(c, r, fill); });
                        bool took = false;
                        const Bitmap fast = drawn(scale, [&](GraphicsContext& c) {
                            took = SolidFill::fill(c.cairo(), r, fill, kAll, kGround);
                            if (!took) plainFill(c, r, fill);
                        });
                        ++cases;
                        differing += plain.rgba != fast.rgba;
                        declined += !took;
                    }
    EXPECT_EQ(differing, 0) << "of " << cases;
    EXPECT_EQ(declined, 0) << "of " << cases;
}

// Each case is a setting the fast fill must either draw exactly as cairo does, or leave to cairo
// (`fast` says which is expected); the pixels match either way.
TEST(SolidFill, LeavesToCairoWhatItCannotVouchFor) {
    using SetUp = std::function<void(View & root, const std::shared_ptr<View>& canvas)>;
    auto withCanvas = [](std::function<void(View&)> change) -> SetUp {
        return [change](View& root, const std::shared_ptr<View>& canvas) {
            change(*canvas);
            root.addSubview(canvas);
        };
    };
    auto clippedTo = [](Rect clip) { return [clip](GraphicsContext& c) { c.clipToRect(clip); }; };
    auto roundClip = [](GraphicsContext& c) { c.clipToRoundedRect({0, 0, 20, 20}, 3); };
    struct Case {
        const char* name;
        Rect rect;
        bool fast;
        std::optional<Color> ground = kGround;
        Color colour = kFill;
        SolidFill::Box clear = kAll;
        std::function<void(GraphicsContext&)> before = nullptr;  // clips
        SetUp setUp = nullptr;
    };
    auto inClip = [&](const char* name, Rect clip, bool fast) {
        return Case{name, {3.3, 4.4, 10, 8}, fast, kGround, kFill, kAll, clippedTo(clip)};
    };
    const Case cases[] = {
        {"whole pixels, no ground needed", {3, 4, 10, 8}, true, std::nullopt},
        {"part pixels without a ground", {3.1, 4, 10, 8}, false, std::nullopt},
        {"see-through colour", {3, 4, 10, 8}, false, kGround, kFill.withAlpha(0.5)},
        {"a touched pixel outside the clear pixels",
         {3.2, 4, 10, 8},
         false,
         kGround,
         kFill,
         {15, 16, 60, 60}},
        {"clear pixels holding every touched one", {3.2, 4, 10, 8}, true, kGround, kFill, {14, 16, 35, 32}},
        {"thinner than a whole pixel", {3.2, 4.2, 0.4, 8}, false},
        {"one whole pixel inside", {3.2, 4.2, 0.9, 8}, true},
        {"turned", {3, 4, 10, 8}, false, kGround, kFill, kAll, nullptr, withCanvas([](View& v) {
             v.setTransform(AffineTransform::rotation(0.2));
         })},
        {"flipped", {3, 4, 10, 8}, false, kGround, kFill, kAll, nullptr, withCanvas([](View& v) {
             v.setTransform(AffineTransform{-1, 0, 0, 1, 0, 0});
         })},
        {"faded in a clipping holder (a group the clip's size)",
         {3, 4, 10, 8},
         false,
         kGround,
         kFill,
         kAll,
         nullptr,
         [](View& root, const std::shared_ptr<View>& canvas) {
             auto holder = View::make(Rect{1.5, 2.5, 37, 36});
             holder->setClipsToBounds(true);
             root.addSubview(holder);
             canvas->setAlpha(0.5);
             holder->addSubview(canvas);
         }},
        // Part pixels in clips of one rectangle: of whole pixels around them, of part pixels
        // around them, cutting through them.
        inClip("in a clip of whole pixels", {2.5, 3.5, 12, 10}, true),
        inClip("in a clip of part pixels", {2.6, 3.7, 12, 10}, false),
        inClip("in a clip cutting through", {5.5, 6, 12, 10}, false),
        {"part pixels inside a rounded clip", {3.3, 4.4, 10, 8}, false, kGround, kFill, kAll, roundClip},
        {"whole pixels wholly inside a rounded clip",
         {3, 4, 10, 8},
         true,
         kGround,
         kFill,
         {10, 10, 46, 46},
         roundClip},
        {"part pixels reaching beyond the surface", {-3.3, 20.4, 40, 20}, false},
        {"whole pixels reaching beyond the surface", {-6, 20.5, 40, 20}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&](bool tryFast, bool* took) {
            return drawn(
                2,
                [&](GraphicsContext& g) {
                    g.save();
                    if (c.before) c.before(g);
                    const bool fast =
                        tryFast && SolidFill::fill(g.cairo(), c.rect, c.colour, c.clear, c.ground);
                    if (!fast) plainFill(g, c.rect, c.colour);
                    if (took) *took = fast;
                    g.restore();
                },
                c.setUp);
        };
        bool took = false;
        EXPECT_EQ(run(false, nullptr).rgba == run(true, &took).rgba, true);
        EXPECT_EQ(took, c.fast);
    }
}

// Whole-pixel boxes set as memory is, in any opaque colour, only on a target fill() takes; cairo's
// fill of the same boxes comes out the same.
TEST(SolidFill, SetsWholeBoxesAsCairoFillsThem) {
    const std::vector<SolidFill::Box> boxes = {{2, 3, 30, 20}, {40, 0, 80, 80}, {-5, 70, 12, 200}};
    struct Case {
        const char* name;
        Color colour;
        bool fast;
    } cases[] = {
        {"white", Color::whiteColor(), true},
        {"black (three bytes of 0, one of 255)", Color::black(), true},
        {"grey", {0.5, 0.5, 0.5, 1}, true},
        {"a dark bar's colour", {0.26, 0.28, 0.31, 1}, true},
        {"see-through white", Color::whiteColor().withAlpha(0.5), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&](bool tryFast, bool* took) {
            return drawn(2, [&](GraphicsContext& g) {
                const bool fast = tryFast && SolidFill::setWhole(g.cairo(), boxes, c.colour);
                if (!fast) {
                    // The same device boxes in the canvas's points (at 4, 4, drawn at 2x).
                    g.setFillColor(c.colour);
                    for (const auto& b : boxes)
                        g.fillRect(
                            {b.x0 / 2.0 - 4, b.y0 / 2.0 - 4, (b.x1 - b.x0) / 2.0, (b.y1 - b.y0) / 2.0});
                }
                if (took) *took = fast;
            });
        };
        bool took = false;
        EXPECT_EQ(run(false, nullptr).rgba == run(true, &took).rgba, true);
        EXPECT_EQ(took, c.fast);
    }
}
