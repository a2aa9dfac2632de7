#pragma once

// A test picture whose pixels say what a test looks for (where they lie, which quadrant, stripes
// that show a shift): `paint(x, y, rgba)` sets each pixel's four bytes, rows top to bottom.

#include <cstddef>
#include <cstdint>

#include "kit/foundation/ImageCodec.h"

namespace testsupport {

template <class Paint>
kit::Bitmap paintedBitmap(int width, int height, Paint paint) {
    kit::Bitmap b;
    b.width = width;
    b.height = height;
    b.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) paint(x, y, &b.rgba[(static_cast<std::size_t>(y) * width + x) * 4]);
    }
    return b;
}

}  // namespace testsupport
