#include "kit/render/RenderSurface.h"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/render/Renderer.h"
#include "kit/ui/ImageDrawing.h"

namespace kit {

namespace {

int pixelsAlong(double points, double scale) {
    return std::max(1, static_cast<int>(std::ceil(points * scale)));
}

}  // namespace

RenderSurface::RenderSurface(Size points, double scale) : scale_(scale > 0 ? scale : 1) {
    width_ = pixelsAlong(points.width, scale_);
    height_ = pixelsAlong(points.height, scale_);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
}

RenderSurface::~RenderSurface() {
    cairo_surface_destroy(surface_);
}

void RenderSurface::draw(View& root) {
    cairo_t* cr = cairo_create(surface_);
    cairo_scale(cr, scale_, scale_);
    // The pictures the frame needs start decoding before the white ground is laid. A window whose
    // own opaque views fill the picture needs none.
    Renderer::prepare(root, cr);
    if (!Renderer::coversClip(root, cr)) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    Renderer::drawPrepared(root, cr);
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

bool RenderSurface::writePng(const std::string& path) const {
    cairo_surface_flush(surface_);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width_);
    image.height = static_cast<png_uint_32>(height_);
    // Cairo keeps each pixel as one native-endian 32-bit ARGB word. Every draw starts from opaque
    // white, so its premultiplied values are the plain ones and go to libpng as they are.
    image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    // Shots and contact sheets are working pictures, looked at and compared, not archived: the
    // fast setting writes a frame in a fraction of the default's time for a slightly larger file.
    image.flags = PNG_IMAGE_FLAG_FAST;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = png_image_write_to_stdio(&image, file, 0, cairo_image_surface_get_data(surface_),
                                                  cairo_image_surface_get_stride(surface_), nullptr);
    png_image_free(&image);
    if (std::fclose(file) == 0 && written) return true;
    std::remove(path.c_str());
    return false;
}

}  // namespace kit
