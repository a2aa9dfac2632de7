#include "identity/GesturePasswordButton.h"

#include <memory>
#include <vector>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/ImageDrawing.h"

namespace {
const kit::Color kDotRight = kit::Color::rgb(2, 174, 240);
const kit::Color kHaloRight = kit::Color::rgb(30, 175, 235);
const kit::Color kWrong = kit::Color::rgb(208, 36, 36);
}  // namespace

GesturePasswordButton::GesturePasswordButton() : GesturePasswordButton(kit::Rect()) {}

GesturePasswordButton::GesturePasswordButton(kit::Rect frame) : kit::View(frame) {
    setBackgroundColor(kit::Color::clear());
}

namespace {
void strokeRing(kit::GraphicsContext& context, double w, double h) {
    context.setLineWidth(2);
    context.strokeEllipse(kit::Rect(2, 2, w - 3, h - 3));
}

// The plain white ring of a dot that is not part of a drawing, the same on every dot of every pad:
// drawn once for a size and a scale and laid on after (its smoothed stroke costs several times
// what laying its pixels on does, nine times in each frame of the pad).
std::shared_ptr<kit::Image> plainRing(kit::Size size, double scale) {
    struct Ring {
        kit::Size size;
        double scale;
        std::shared_ptr<kit::Image> image;
    };
    static std::vector<Ring> rings;  // the pads of one device: a size or two
    for (const auto& ring : rings)
        if (ring.size == size && ring.scale == scale) return ring.image;
    auto image = kit::ImageDrawing::draw(size, scale, [&](kit::GraphicsContext& context) {
        context.setStrokeColor(kit::Color::whiteColor());
        strokeRing(context, size.width, size.height);
    });
    if (!image) return nullptr;
    constexpr std::size_t kKept = 4;
    if (rings.size() >= kKept) rings.pop_back();
    rings.insert(rings.begin(), {size, scale, image});
    return image;
}
}  // namespace

void GesturePasswordButton::draw(kit::GraphicsContext& context, const kit::Rect&) {
    const double w = bounds().width(), h = bounds().height();
    if (!selected_) {
        // Laid on pixel for pixel only: elsewhere the ring's edges would come out otherwise.
        const double scale = context.pixelsPerPoint();
        const kit::Rect whole(0, 0, w, h);
        if (scale > 0 && context.onWholePixels(whole) == whole) {
            if (auto ring = plainRing(whole.size, scale)) {
                context.drawImage(*ring, whole);
                return;
            }
        }
    }
    const kit::Rect ring(2, 2, w - 3, h - 3);
    if (selected_) {
        const kit::Color dot = success_ ? kDotRight : kWrong;
        context.setStrokeColor(dot);
        context.setFillColor(dot);
        // The centre sits one point right of the middle, as it always has.
        context.fillEllipse(kit::Rect(w / 2 - w / 8 + 1, h / 2 - h / 8, w / 4, h / 4));
    } else {
        context.setStrokeColor(kit::Color::whiteColor());
    }
    strokeRing(context, w, h);
    if (selected_) {
        context.setFillColor((success_ ? kHaloRight : kWrong).withAlpha(0.3));
        context.fillEllipse(ring);
    }
}
