#include "identity/GesturePasswordButton.h"

#include "kit/ui/GraphicsContext.h"

namespace {
const kit::Color kDotRight = kit::Color::rgb(2, 174, 240);
const kit::Color kHaloRight = kit::Color::rgb(30, 175, 235);
const kit::Color kWrong = kit::Color::rgb(208, 36, 36);
}  // namespace

GesturePasswordButton::GesturePasswordButton() : GesturePasswordButton(kit::Rect()) {}

GesturePasswordButton::GesturePasswordButton(kit::Rect frame) : kit::View(frame) {
    setBackgroundColor(kit::Color::clear());
}

void GesturePasswordButton::draw(kit::GraphicsContext& context, const kit::Rect&) {
    const double w = bounds().width(), h = bounds().height();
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
    context.setLineWidth(2);
    context.strokeEllipse(ring);
    if (selected_) {
        context.setFillColor((success_ ? kHaloRight : kWrong).withAlpha(0.3));
        context.fillEllipse(ring);
    }
}
