#include "kit/render/RenderSurface.h"

#include <cairo.h>

#include <cmath>

#include "kit/render/Renderer.h"
#include "kit/ui/ImageDrawing.h"

namespace kit {

RenderSurface::RenderSurface(Size points, double scale) : scale_(scale > 0 ? scale : 1) {
    width_ = std::max(1, static_cast<int>(std::ceil(points.width * scale_)));
    height_ = std::max(1, static_cast<int>(std::ceil(points.height * scale_)));
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
}

RenderSurface::~RenderSurface() {
    cairo_surface_destroy(surface_);
}

void RenderSurface::draw(View& root) {
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale_, scale_);
    Renderer::draw(root, cr);
    cairo_destroy(cr);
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
