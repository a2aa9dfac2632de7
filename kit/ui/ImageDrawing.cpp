/*
 * Builds new pictures by drawing on a transparent ARGB32 cairo canvas and converting the result to
 * an Image at scale 1, except draw(), which keeps its scale. Canvas owns the surface and its
 * context for the length of one call. shapeOf turns a picture into a pattern stretched over the
 * canvas, which mask() and fill() use as an alpha mask. Every entry point returns nullptr when a
 * side rounds to zero pixels, exceeds kMaxSide or the surface cannot be made.
 */
#include "kit/ui/ImageDrawing.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/View.h"

namespace kit {

namespace {

constexpr int kMaxSide = 8192;

// std::lround rounds halves away from zero: 0.4 points gives 0 pixels (then rejected by drawable),
// 2.5 gives 3.
int pixels(double points) {
    return static_cast<int>(std::lround(points));
}

bool drawable(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

std::shared_ptr<Image> toImage(cairo_surface_t* surface) {
    return Image::fromBitmap(ImageDrawing::bitmapOf(surface), 1);
}

// A transparent ARGB surface with a context; both freed by the destructor.
struct Canvas {
    Canvas(int width, int height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
          cr(cairo_create(surface)) {}
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    // Callers test this before drawing, so a failed surface becomes nullptr rather than an empty
    // picture.
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    cairo_surface_t* surface;
    cairo_t* cr;
};

// The picture's pixels as a pattern covering a canvas of width x height pixels.
cairo_pattern_t* shapeOf(const Image& image, int width, int height) {
    const Bitmap& b = image.bitmap();
    cairo_pattern_t* shape = cairo_pattern_create_for_surface(image.cairoSurface());
    cairo_pattern_set_filter(shape, CAIRO_FILTER_GOOD);
    cairo_matrix_t matrix;
    // Maps canvas pixels to bitmap pixels: a 40x40 bitmap on a 20x20 canvas gives a factor of 2,
    // so canvas pixel (10, 10) samples bitmap pixel (20, 20); using the bitmap's pixel size rather
    // than the point size makes a 2x picture cover the whole canvas.
    cairo_matrix_init_scale(&matrix, static_cast<double>(b.width) / width,
                            static_cast<double>(b.height) / height);
    cairo_pattern_set_matrix(shape, &matrix);
    return shape;
}

}  // namespace

Bitmap ImageDrawing::bitmapOf(cairo_surface_t* surface) {
    // Flushing makes pending drawing visible in the data read below; rows are addressed by stride,
    // which may exceed width * 4.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface),
              height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    Bitmap out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            // ARGB32 holds alpha in the top byte. un undoes premultiplication with rounding: v =
            // 64, a = 128 gives (16320 + 64) / 128 = 128; a fully clear pixel becomes zero in
            // every channel.
            std::uint32_t px = row[x], a = px >> 24;
            auto un = [a](std::uint32_t v) {
                return a ? static_cast<std::uint8_t>((v * 255 + a / 2) / a) : 0;
            };
            std::uint8_t* p = &out.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = un((px >> 16) & 0xff);
            p[1] = un((px >> 8) & 0xff);
            p[2] = un(px & 0xff);
            p[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

std::shared_ptr<Image> ImageDrawing::draw(Size size, double scale,
                                          const std::function<void(GraphicsContext&)>& paint) {
    // Written as a negation so that NaN is rejected along with zero and negative scales.
    if (!(scale > 0)) return nullptr;
    const int width = pixels(size.width * scale), height = pixels(size.height * scale);
    if (!drawable(width, height)) return nullptr;
    Canvas canvas(width, height);
    if (!canvas.ok()) return nullptr;
    // Lets paint work in points while the canvas holds width x height pixels.
    cairo_scale(canvas.cr, scale, scale);
    GraphicsContext context(canvas.cr);
    paint(context);
    return Image::fromBitmap(bitmapOf(canvas.surface), scale);
}

std::shared_ptr<Image> ImageDrawing::render(const Image& image, Size size) {
    int width = pixels(size.width), height = pixels(size.height);
    if (!drawable(width, height)) return nullptr;
    Canvas canvas(width, height);
    if (!canvas.ok()) return nullptr;
    GraphicsContext context(canvas.cr);
    context.drawImage(image, {0, 0, static_cast<double>(width), static_cast<double>(height)},
                      ContentMode::ScaleToFill);
    return toImage(canvas.surface);
}

std::shared_ptr<Image> ImageDrawing::mask(const Image& image, const Image& mask) {
    int width = pixels(mask.size().width), height = pixels(mask.size().height);
    Size source = image.size();
    if (!drawable(width, height) || source.width <= 0 || source.height <= 0) return nullptr;
    Canvas canvas(width, height);
    if (!canvas.ok()) return nullptr;
    // Scaled to fill the mask and centred; whatever overflows is cut off.
    double scale = std::max(width / source.width, height / source.height);
    Rect placed{-(scale * source.width - width) / 2, -(scale * source.height - height) / 2,
                scale * source.width, scale * source.height};
    GraphicsContext context(canvas.cr);
    // The picture goes into a group first, so the mask's alpha applies to the drawn result as a
    // whole.
    cairo_push_group(canvas.cr);
    context.drawImage(image, placed, ContentMode::ScaleToFill);
    cairo_pop_group_to_source(canvas.cr);
    cairo_pattern_t* shape = shapeOf(mask, width, height);
    cairo_mask(canvas.cr, shape);
    cairo_pattern_destroy(shape);
    return toImage(canvas.surface);
}

std::shared_ptr<Image> ImageDrawing::fill(const Image& image, Color color) {
    int width = pixels(image.size().width), height = pixels(image.size().height);
    if (!drawable(width, height)) return nullptr;
    Canvas canvas(width, height);
    if (!canvas.ok()) return nullptr;
    // The clamped colour is painted only where the picture's alpha lets it through.
    Color c = color.clamped();
    cairo_set_source_rgba(canvas.cr, c.r, c.g, c.b, c.a);
    cairo_pattern_t* shape = shapeOf(image, width, height);
    cairo_mask(canvas.cr, shape);
    cairo_pattern_destroy(shape);
    return toImage(canvas.surface);
}

}  // namespace kit
