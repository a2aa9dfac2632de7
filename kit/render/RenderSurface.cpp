/*
 * Keeps one cairo ARGB32 surface, sized once by rounding points times scale up to whole pixels;
 * each draw() scales, shifts by the origin and hands the tree to Renderer::drawOnWhite, then
 * pixels(), stride() and bitmap() read the result.
 */
#include "kit/render/RenderSurface.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "kit/render/Renderer.h"
#include "kit/ui/ImageDrawing.h"

namespace kit {

// Rounds up and never below one pixel: 100.2 points at scale 2 give ceil(200.4) = 201; 0 points
// give 1.
int RenderSurface::pixelsAlong(double points, double scale) {
    return std::max(1, static_cast<int>(std::ceil(points * scale)));
}

// A scale of 0, below it or NaN falls back to 1.
RenderSurface::RenderSurface(Size points, double scale) : scale_(scale > 0 ? scale : 1) {
    width_ = pixelsAlong(points.width, scale_);
    height_ = pixelsAlong(points.height, scale_);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
}

RenderSurface::~RenderSurface() {
    cairo_surface_destroy(surface_);
}

void RenderSurface::draw(View& root, Point origin) {
    cairo_t* cr = cairo_create(surface_);
    // Scaling before translating keeps `origin` in points: origin y 300 at scale 2 shifts the tree
    // up 600 pixels.
    cairo_scale(cr, scale_, scale_);
    cairo_translate(cr, -origin.x, -origin.y);
    Renderer::drawOnWhite(root, cr);
    cairo_destroy(cr);
    // Flushed so that pixels() and bitmap() read the finished drawing.
    cairo_surface_flush(surface_);
}

const unsigned char* RenderSurface::pixels() const {
    return cairo_image_surface_get_data(surface_);
}

int RenderSurface::stride() const {
    return cairo_image_surface_get_stride(surface_);
}

Bitmap RenderSurface::bitmap() const {
    return ImageDrawing::bitmapOf(surface_);
}

}  // namespace kit
