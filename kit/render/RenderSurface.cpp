#include "kit/render/RenderSurface.h"

#include <cairo.h>
#include <png.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

#include <unistd.h>

#include "kit/foundation/RunLoop.h"
#include "kit/render/Renderer.h"
#include "kit/ui/ImageDrawing.h"

namespace kit {

namespace {

int pixelsAlong(double points, double scale) {
    return std::max(1, static_cast<int>(std::ceil(points * scale)));
}

// Zeroed ARGB32 rows, as cairo makes them for a new surface; freed with std::free.
using Pixels = std::shared_ptr<unsigned char>;

// The worker's task, which either the worker or the surface that wants the pixels begins: a
// surface never waits for a task that no worker has begun (all of them may be busy, or it may be
// one of them), it makes its own.
struct Making {
    std::atomic<bool> begun{false};
    std::promise<Pixels> made;
};

struct Ahead {
    int width = 0, height = 0, stride = 0;
    std::shared_ptr<Making> making;
    std::shared_future<Pixels> pixels;
};
std::mutex gAheadMutex;
std::optional<Ahead> gAhead;

// The pixels made ahead for a surface of this size, as a surface drawing into them, or nothing.
cairo_surface_t* surfaceMadeAhead(int width, int height) {
    std::optional<Ahead> ahead;
    {
        std::lock_guard lock(gAheadMutex);
        if (!gAhead || gAhead->width != width || gAhead->height != height) return nullptr;
        ahead.swap(gAhead);
    }
    if (!ahead->making->begun.exchange(true)) return nullptr;  // no worker got to it: it never will
    Pixels pixels = ahead->pixels.get();
    if (!pixels) return nullptr;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels.get(), CAIRO_FORMAT_ARGB32, width, height, ahead->stride);
    static const cairo_user_data_key_t kPixels{};
    auto* kept = new Pixels(std::move(pixels));  // the surface's own hold on its rows
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &kPixels, kept,
                                    [](void* p) { delete static_cast<Pixels*>(p); }) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        delete kept;
        return nullptr;
    }
    return surface;
}

}  // namespace

RenderSurface::RenderSurface(Size points, double scale) : scale_(scale > 0 ? scale : 1) {
    width_ = pixelsAlong(points.width, scale_);
    height_ = pixelsAlong(points.height, scale_);
    surface_ = surfaceMadeAhead(width_, height_);
    madeAhead_ = surface_ != nullptr;
    if (!surface_) surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
}

void RenderSurface::makeAhead(Size points, double scale) {
    if (!(scale > 0)) scale = 1;
    Ahead ahead;
    ahead.width = pixelsAlong(points.width, scale);
    ahead.height = pixelsAlong(points.height, scale);
    ahead.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, ahead.width);
    if (ahead.stride <= 0) return;
    auto making = std::make_shared<Making>();
    ahead.making = making;
    ahead.pixels = making->made.get_future().share();
    const auto bytes = static_cast<std::size_t>(ahead.stride) * static_cast<std::size_t>(ahead.height);
    {
        std::lock_guard lock(gAheadMutex);
        gAhead = ahead;
    }
    try {
        BackgroundQueue::async([making, bytes] {
            if (making->begun.exchange(true)) return;  // the surface wanted them first
            Pixels pixels;
            if (auto* rows = static_cast<unsigned char*>(std::calloc(bytes, 1))) {
                // A byte of each page written here (fresh memory is zero), so the pages are the
                // process's before the first draw writes them. Volatile: a compiler may take a
                // zeroing of fresh memory for nothing to do.
                const auto page = static_cast<std::size_t>(std::max(1L, sysconf(_SC_PAGESIZE)));
                auto* touched = static_cast<volatile unsigned char*>(rows);
                for (std::size_t at = 0; at < bytes; at += page) touched[at] = 0;
                touched[bytes - 1] = 0;
                try {
                    pixels = Pixels(rows, [](unsigned char* p) { std::free(p); });
                } catch (const std::bad_alloc&) {  // the rows are freed: the surface makes its own
                }
            }
            making->made.set_value(std::move(pixels));
        });
    } catch (const std::system_error&) {
        std::lock_guard lock(gAheadMutex);
        gAhead.reset();  // no worker: the surface makes its own
    }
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
