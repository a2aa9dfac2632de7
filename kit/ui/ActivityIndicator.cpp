/*
 * A spinner view that starts hidden and shows while animating. Its visibility follows two flags:
 * startAnimating always shows it, and stopping hides it only when hidesWhenStopped is set. draw
 * paints twelve spokes whose alpha rises around the circle.
 */
#include "kit/ui/ActivityIndicator.h"

#include <cmath>

#include "kit/ui/GraphicsContext.h"

namespace kit {

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style)
    : style_(style), color_(style == ActivityIndicatorStyle::Gray ? Color::gray() : Color::whiteColor()) {
    // WhiteLarge is a 37-point square; White and Gray are 20.
    double size = style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20;
    setFrame({0, 0, size, size});
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ActivityIndicator::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicator::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicator::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    setHidden(h && !animating_);
}

void ActivityIndicator::draw(GraphicsContext& c, const Rect&) {
    Rect b = bounds();
    double r = std::min(b.width(), b.height()) / 2;
    c.setLineCap(LineCap::Round);
    // In a 20-point frame, r is 10, so each spoke is 2 wide and runs from radius 5 to radius 9.
    c.setLineWidth(r / 5);
    for (int i = 0; i < 12; ++i) {
        double angle = i * M_PI / 6;
        // Alpha rises from 25% of the colour's own alpha at spoke 0 to 100% at spoke 11; the
        // spokes are 30 degrees apart.
        c.setStrokeColor(color_.withAlpha(color_.a * (0.25 + 0.75 * i / 11.0)));
        c.strokeLine({b.midX() + std::cos(angle) * r * 0.5, b.midY() + std::sin(angle) * r * 0.5},
                     {b.midX() + std::cos(angle) * r * 0.9, b.midY() + std::sin(angle) * r * 0.9});
    }
}

}  // namespace kit
