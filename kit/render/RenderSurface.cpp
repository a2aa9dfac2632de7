#include "kit/render/RenderSurface.h"

#include <cairo.h>

#include <cmath>

#include "kit/render/Renderer.h"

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
    Bitmap out;
    out.width = width_;
    out.height = height_;
    out.rgba.resize(static_cast<std::size_t>(width_) * height_ * 4);
    const unsigned char* data = pixels();
    for (int y = 0; y < height_; ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride());
        for (int x = 0; x < width_; ++x) {
            std::uint32_t px = row[x], a = px >> 24;
            auto un = [a](std::uint32_t v) {
                return a ? static_cast<std::uint8_t>((v * 255 + a / 2) / a) : 0;
            };
            std::uint8_t* p = &out.rgba[(static_cast<std::size_t>(y) * width_ + x) * 4];
            p[0] = un((px >> 16) & 0xff);
            p[1] = un((px >> 8) & 0xff);
            p[2] = un(px & 0xff);
            p[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

}  // namespace kit
