// Backgrounds on a colour the renderer knows (a see-through one filled with the colour it comes
// out as, cells with part-pixel edges over it) come out the same pixel for pixel as backgrounds
// drawn by cairo one by one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "kit/render/PageFrames.h"
#include "kit/ui/CollectionView.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"

using namespace kit;
using testing_frames::box;

namespace {

const Color kShade{0.2, 0.2, 0.2, 0.5};
const Color kCell{0.97, 0.96, 0.9, 1};
const Color kBlue{0.1, 0.3, 0.9, 1};

// A view that paints a band across itself in its own draw(), by default with a fill.
struct Banded : View {
    using View::View;
    std::function<void(GraphicsContext&, const Rect& band)> paint = [](GraphicsContext& c, const Rect& band) {
        c.setFillColor(kBlue);
        c.fillRect(band);
    };
    void draw(GraphicsContext& c, const Rect&) override { paint(c, {0, 20, bounds().width(), 9.3}); }
    bool drawsWithinBounds() const override { return true; }
};

// Two rows of four cells at fractional places, 0.6 points apart, in `holder`; each with a label.
void cells(View& holder, double top) {
    const double width = (100 - 3 * 0.6) / 4;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) {
            auto cell = box(holder, {col * (width + 0.6), top + row * 30.43, width, 29.83}, kCell);
            auto label = View::make<Label>(Rect{2.3, 18.1, width - 4, 10});
            label->setText("餐饮");
            cell->addSubview(label);
        }
}

}  // namespace

// Each case builds cells on some ground in a white page; the frame must match the one drawn view
// by view, at 1x, 2x and 3x, fresh and in a kept surface after the colours changed.
TEST(SolidBackgrounds, MatchCairosFillsOnEveryGround) {
    struct Case {
        const char* name;
        // Builds on the page; returns a view whose colour changes between the kept frames.
        std::function<std::shared_ptr<View>(View& page)> build;
    } cases[] = {
        {"on a see-through list over the white page",
         [](View& page) {
             auto list = box(page, {0, 10, 100, 80}, kShade);
             cells(*list, 3.3);
             return list;
         }},
        {"in a scrolled collection view",
         [](View& page) {
             CollectionViewFlowLayout layout;
             layout.itemSize = {10, 10};
             auto list = View::make<CollectionView>(Rect{0, 10, 100, 80}, layout);
             list->setBackgroundColor(kShade);
             page.addSubview(list);
             auto scroller = View::make<ScrollView>(Rect{0, 0, 100, 80});
             list->addSubview(scroller);
             scroller->setBounds({0, 7.25, 100, 80});
             cells(*scroller, 3.3);
             return std::shared_ptr<View>(list);
         }},
        {"on a holder that paints a band of its own under them",
         [](View& page) {
             auto holder = View::make<Banded>(Rect{0, 10, 100, 80});
             holder->setBackgroundColor(kShade);
             page.addSubview(holder);
             cells(*holder, 3.3);
             return std::shared_ptr<View>(holder);
         }},
        {"an earlier sibling's subview reaching under a cell's edge",
         [](View& page) {
             auto list = box(page, {0, 10, 100, 80}, kShade);
             auto early = box(*list, {0, 0, 5, 5}, Color::clear());
             box(*early, {24.3, 2.1, 2.2, 40}, kBlue);
             cells(*list, 3.3);
             return list;
         }},
        {"partly hidden by a later bar",
         [](View& page) {
             auto list = box(page, {0, 10, 100, 80}, kShade);
             cells(*list, 3.3);
             box(page, {0, 40.5, 100, 8}, kBlue);
             return list;
         }},
        {"see-through on a holder that paints, partly hidden by a later bar",
         [](View& page) {
             auto holder = View::make<Banded>(Rect{0, 10, 100, 80});
             page.addSubview(holder);
             auto list = box(*holder, {0, 5, 100, 70}, kShade);
             cells(*list, 3.3);
             box(page, {0, 40.5, 100, 8}, kBlue);
             return list;
         }},
        {"on a see-through list that a faded parent blends",
         [](View& page) {
             auto parent = box(page, {0, 0, 100, 100}, Color::clear());
             parent->setAlpha(0.7);
             auto list = box(*parent, {0, 10, 100, 80}, kShade);
             cells(*list, 3.3);
             return list;
         }},
        {"on a see-through list over a cell (part pixels under it)",
         [](View& page) {
             box(page, {10.3, 12.6, 40.2, 50.1}, kCell);
             auto list = box(page, {0, 10, 100, 80}, kShade);
             cells(*list, 3.3);
             return list;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_frames::expectPageFramesMatch(c.build, {0.9, 0.4, 0.1, 0.55}, {0.3, 0.8, 0.5, 1});
    }
}

// Whatever a holder paints under the cells with (a stroke, text, a picture, or cairo itself
// through its context), the cells' edges blend with what it painted.
TEST(SolidBackgrounds, AHolderPaintingAnyWayIsNoKnownColour) {
    Bitmap stripes{4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 200)};
    auto picture = Image::fromBitmap(std::move(stripes));
    using Paint = std::function<void(GraphicsContext&, const Rect&)>;
    const Paint paints[] = {
        [](GraphicsContext& c, const Rect& band) {
            c.setStrokeColor(kBlue);
            c.setLineWidth(9);
            c.strokeLine({0, band.midY()}, {band.maxX(), band.midY()});
        },
        [](GraphicsContext& c, const Rect& band) {
            c.drawText("餐饮 住宿 购物 娱乐 出行", band, Font::systemFont(9), kBlue);
        },
        [&](GraphicsContext& c, const Rect& band) { c.drawImage(*picture, band); },
        [](GraphicsContext& c, const Rect& band) {
            GraphicsContext other(c.cairo());
            other.setFillColor(kBlue);
            other.fillRect(band);
        },
    };
    for (const auto& paint : paints)
        testing_frames::expectPageFramesMatch(
            [&](View& page) {
                auto holder = View::make<Banded>(Rect{0, 10, 100, 80});
                holder->setBackgroundColor(kCell);
                holder->paint = paint;
                page.addSubview(holder);
                cells(*holder, 3.3);
                return std::shared_ptr<View>(holder);
            },
            {0.9, 0.4, 0.1, 1}, {0.3, 0.8, 0.5, 1});
}
