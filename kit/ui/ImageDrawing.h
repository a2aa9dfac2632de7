#pragma once

#include <functional>
#include <memory>

#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/Image.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

// New pictures drawn from others (scale 1, one pixel per point): a picture redrawn at another
// size, a picture cut to the shape of another, a shape filled with a colour. Each returns nullptr
// when the result would be empty.
class GraphicsContext;

class ImageDrawing {
public:
    // A picture of `size` points at `scale` pixels a point, of what `paint` draws (in points) on a
    // clear ground: a drawing made once and laid on again and again.
    static std::shared_ptr<Image> draw(Size size, double scale,
                                       const std::function<void(GraphicsContext&)>& paint);
    // `image` stretched over the whole of `size` (its cap insets kept, so a balloon keeps its corners).
    static std::shared_ptr<Image> render(const Image& image, Size size);
    // A picture of the mask's size: `image` scaled to fill it and centred, kept only where the mask
    // is opaque (the mask's alpha).
    static std::shared_ptr<Image> mask(const Image& image, const Image& mask);
    // The shape of `image` (its alpha) filled with `color`.
    static std::shared_ptr<Image> fill(const Image& image, Color color);
    // The pixels of a premultiplied ARGB32 cairo image surface as straight RGBA.
    static Bitmap bitmapOf(cairo_surface_t* surface);
};

}  // namespace kit
