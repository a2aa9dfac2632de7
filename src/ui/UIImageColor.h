#pragma once

#include <memory>

#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/Image.h"

// Solid-colour pictures, used as button backgrounds.
class UIImageColor {
public:
    // A new picture of `size` points at scale 1, filled with `color`.
    static std::shared_ptr<kit::Image> imageWithColor(kit::Color color, kit::Size size);
};
