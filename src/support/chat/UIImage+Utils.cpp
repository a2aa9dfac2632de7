/*
 * Image helpers for the chat bubbles, each handing its picture straight to one kit::ImageDrawing
 * call: render at a size, mask with another picture, or fill with a color.
 */
#include "support/chat/UIImage+Utils.h"

#include "kit/ui/ImageDrawing.h"

namespace UIImageUtils {

std::shared_ptr<kit::Image> renderAtSize(const kit::Image& image, kit::Size size) {
    return kit::ImageDrawing::render(image, size);
}

std::shared_ptr<kit::Image> maskWithImage(const kit::Image& image, const kit::Image& mask) {
    return kit::ImageDrawing::mask(image, mask);
}

std::shared_ptr<kit::Image> maskWithColor(const kit::Image& image, kit::Color color) {
    return kit::ImageDrawing::fill(image, color);
}

}  // namespace UIImageUtils
