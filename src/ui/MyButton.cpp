/*
 * Places the 25-point image centred across the button at 20% of its height, with the full-width
 * title band right below it, a quarter of the height tall.
 */
#include "ui/MyButton.h"

namespace {
constexpr double kImageSide = 25;
}

MyButton::MyButton(kit::Rect frame) : kit::Button(frame) {
    titleLabel()->setTextAlignment(kit::TextAlignment::Center);
}

kit::Rect MyButton::imageRectForContentRect(const kit::Rect&) const {
    const kit::Rect f = frame();
    return {(f.width() - kImageSide) / 2, f.height() * 0.2, kImageSide, kImageSide};
}

kit::Rect MyButton::titleRectForContentRect(const kit::Rect&) const {
    const kit::Rect f = frame();
    // For a 100-high button the title band runs from y = 45 to 70.
    return {0, f.height() * 0.2 + kImageSide, f.width(), f.height() * 0.25};
}
