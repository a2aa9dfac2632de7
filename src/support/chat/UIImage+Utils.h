#pragma once

#include <memory>

#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/Image.h"

// Pictures made from pictures, for the chat's bubbles.
namespace UIImageUtils {

// The picture stretched over a new picture of `size` (scale 1; cap insets kept).
std::shared_ptr<kit::Image> renderAtSize(const kit::Image& image, kit::Size size);
// The picture scaled to fill `mask` and centred, kept where the mask is opaque; nullptr when no
// picture can be made.
std::shared_ptr<kit::Image> maskWithImage(const kit::Image& image, const kit::Image& mask);
// The picture's shape filled with `color`.
std::shared_ptr<kit::Image> maskWithColor(const kit::Image& image, kit::Color color);

}  // namespace UIImageUtils
