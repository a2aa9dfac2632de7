/*
 * Places the strip button's picture and caption at fixed heights, centred on the content rect's
 * middle.
 */
#include "app/MyStyleButton.h"

kit::Rect MyStyleButton::imageRectForContentRect(const kit::Rect& contentRect) const {
    return {contentRect.x() + contentRect.width() / 2 - 15, 22, 31, 31};
}

kit::Rect MyStyleButton::titleRectForContentRect(const kit::Rect& contentRect) const {
    return {contentRect.x() + contentRect.width() / 2 - 21, 56, 42, 30};
}
