/*
 * Uses fixed offsets inside the content rect: the image 13 points down, the title band from 48 to
 * 78.
 */
#include "ui/MyMainButton.h"

kit::Rect MyMainButton::imageRectForContentRect(const kit::Rect& content) const {
    return {content.x() + content.width() / 2 - 20, 13, 36, 36};
}

kit::Rect MyMainButton::titleRectForContentRect(const kit::Rect& content) const {
    return {content.x(), 48, content.width(), 30};
}
