#include "kit/render/SolidFill.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <vector>

#include "kit/ui/CairoFixed.h"
#include "kit/ui/GraphicsContext.h"

namespace kit {

namespace {

// Beyond this many pixels from the origin cairo clamps coordinates to its fixed point's range.
constexpr double kReach = 1 << 20;
constexpr std::size_t kMostKept = 64;

// A rectangle's edges in fixed point, where cairo_rectangle puts them: the near corner converted,
// the far edges as the near ones plus the converted size (so 12.1 + 32.3 is not 44.4).
struct Edges {
    std::int32_t x0, y0, x1, y1;
};

std::optional<Edges> edgesOf(cairo_t* cr, const Rect& r) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return std::nullopt;
    double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    cairo_matrix_transform_point(&m, &x, &y);
    cairo_matrix_transform_distance(&m, &w, &h);
    if (!(std::fabs(x) < kReach && std::fabs(y) < kReach && w > 0 && w < kReach && h > 0 && h < kReach))
        return std::nullopt;
    Edges e{cairoFixed<8>(x), cairoFixed<8>(y), 0, 0};
    e.x1 = e.x0 + cairoFixed<8>(w);
    e.y1 = e.y0 + cairoFixed<8>(h);
    if (e.x1 <= e.x0 || e.y1 <= e.y0) return std::nullopt;
    return e;
}

SolidFill::Box touchedOf(const Edges& e) {
    return {e.x0 >> 8, e.y0 >> 8, (e.x1 + 255) >> 8, (e.y1 + 255) >> 8};
}

bool holds(const SolidFill::Box& outer, const SolidFill::Box& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

SolidFill::Box meet(const SolidFill::Box& a, const SolidFill::Box& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// An ARGB32 image surface's pixels (the frames' surfaces are ARGB32).
struct Target {
    cairo_surface_t* surface;
    unsigned char* data;
    int stride, width, height;
};

// The surface drawn on, when its pixels are plain 32-bit words at device pixels.
std::optional<Target> targetOf(cairo_t* cr) {
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return std::nullopt;
    cairo_surface_t* surface = cairo_get_group_target(cr);
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return std::nullopt;
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return std::nullopt;
    double dx = 0, dy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(surface, &dx, &dy);
    cairo_surface_get_device_scale(surface, &sx, &sy);
    if (dx != 0 || dy != 0 || sx != 1 || sy != 1) return std::nullopt;
    unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data) return std::nullopt;
    return Target{surface,
                  data,
                  cairo_image_surface_get_stride(surface),
                  cairo_image_surface_get_width(surface),
                  cairo_image_surface_get_height(surface)};
}

// The library's wide-character fill stores 32-bit words as fast as memory is set, whatever the
// word: a row of pixels of one colour.
static_assert(sizeof(wchar_t) == sizeof(std::uint32_t));

void setRows(const Target& t, const SolidFill::Box& box, std::uint32_t word) {
    const SolidFill::Box b = meet(box, {0, 0, t.width, t.height});
    if (b.x0 >= b.x1 || b.y0 >= b.y1) return;
    const auto rowWords = static_cast<std::size_t>(b.x1 - b.x0);
    unsigned char* first =
        t.data + static_cast<std::size_t>(b.y0) * t.stride + static_cast<std::size_t>(b.x0) * 4;
    const auto value = static_cast<wchar_t>(word);
    if (rowWords * sizeof(std::uint32_t) == static_cast<std::size_t>(t.stride)) {
        std::wmemset(reinterpret_cast<wchar_t*>(first), value,
                     rowWords * static_cast<std::size_t>(b.y1 - b.y0));
    } else {
        for (int y = b.y0; y < b.y1; ++y)
            std::wmemset(reinterpret_cast<wchar_t*>(first + static_cast<std::size_t>(y - b.y0) * t.stride),
                         value, rowWords);
    }
    cairo_surface_mark_dirty_rectangle(t.surface, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
}

// Pixels of a small ARGB32 surface, each of `ground`, with `paint` drawn on them by cairo.
template <std::size_t N>
std::array<std::uint32_t, N * N> drawnOnSmall(std::uint32_t ground,
                                              const std::function<void(GraphicsContext&)>& paint) {
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, N, N);
    cairo_surface_flush(small);
    const Target t{small, cairo_image_surface_get_data(small), cairo_image_surface_get_stride(small), N, N};
    setRows(t, {0, 0, N, N}, ground);
    cairo_t* cr = cairo_create(small);
    GraphicsContext context(cr);
    paint(context);
    cairo_destroy(cr);
    cairo_surface_flush(small);
    std::array<std::uint32_t, N * N> out{};
    for (std::size_t y = 0; y < N; ++y)
        std::memcpy(&out[y * N], t.data + y * t.stride, N * sizeof(std::uint32_t));
    cairo_surface_destroy(small);
    return out;
}

// The word cairo stores for an opaque colour, found by cairo on one pixel with the same calls.
std::uint32_t pixelOf(const Color& colour) {
    struct Known {
        Color colour;
        std::uint32_t value;
    };
    thread_local std::vector<Known> known;
    for (const Known& k : known)
        if (k.colour == colour) return k.value;
    const std::uint32_t value = drawnOnSmall<1>(0, [&](GraphicsContext& c) {
        c.setFillColor(colour);
        c.fillRect({0, 0, 1, 1});
    })[0];
    if (known.size() >= kMostKept) known.clear();
    known.push_back({colour, value});
    return value;
}

// The stored word of an opaque colour: the value a row of such pixels is set with.
std::optional<std::uint32_t> wordOfOpaque(const Color& colour) {
    if (colour.clamped().a < 1) return std::nullopt;
    return pixelOf(colour);
}

// The nine kinds of pixel of a rectangle whose edges lie `fx0`..`fy1` 256ths into their pixels
// (near edges; far edges, 0 when on a pixel line), filled in `colour` on `ground`: drawn by cairo
// on 3 x 3 pixels, corners, edges and middle, each pixel as the same fill of a larger rectangle
// with the same fractions leaves it (cairo works a pixel's coverage out from the part of it the
// rectangle takes).
const std::array<std::uint32_t, 9>& edgePixels(std::uint32_t ground, const Color& colour,
                                               const std::array<int, 4>& fractions) {
    struct Known {
        std::uint32_t ground;
        Color colour;
        std::array<int, 4> fractions;
        std::array<std::uint32_t, 9> pixels;
    };
    thread_local std::vector<Known> known;
    for (const Known& k : known)
        if (k.ground == ground && k.colour == colour && k.fractions == fractions)
            return k.pixels;
    const auto [fx0, fy0, fx1, fy1] = fractions;
    const auto pixels = drawnOnSmall<3>(ground, [&](GraphicsContext& c) {
        c.setFillColor(colour);
        c.fillRect({fx0 / 256.0, fy0 / 256.0, (512 + fx1 - fx0) / 256.0, (512 + fy1 - fy0) / 256.0});
    });
    if (known.size() >= kMostKept) known.clear();
    known.push_back({ground, colour, fractions, pixels});
    return known.back().pixels;
}

// Whether the clip is one rectangle holding every pixel of `box` wholly.
bool clipHolds(cairo_t* cr, const SolidFill::Box& box) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    bool holds = false;
    if (list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1) {
        const cairo_rectangle_t& r = list->rectangles[0];
        holds = r.x <= box.x0 && r.y <= box.y0 && r.x + r.width >= box.x1 && r.y + r.height >= box.y1;
    }
    cairo_rectangle_list_destroy(list);
    return holds;
}

}  // namespace

std::optional<SolidFill::Box> SolidFill::touchedBy(cairo_t* cr, const Rect& rect) {
    const auto edges = edgesOf(cr, rect);
    if (!edges) return std::nullopt;
    return touchedOf(*edges);
}

bool SolidFill::fill(cairo_t* cr, const Rect& rect, Color colour, const Box& clear,
                     std::optional<Color> ground) {
    const auto word = wordOfOpaque(colour);
    if (!word) return false;
    const auto edges = edgesOf(cr, rect);
    if (!edges) return false;
    const Box touched = touchedOf(*edges);
    if (!holds(clear, touched)) return false;
    const auto target = targetOf(cr);
    if (!target) return false;
    const std::array<int, 4> fractions{edges->x0 & 255, edges->y0 & 255, edges->x1 & 255, edges->y1 & 255};
    const bool whole = fractions == std::array<int, 4>{0, 0, 0, 0};
    if (!whole) {
        // Part pixels blend with what is under them: only a known ground makes them one colour
        // each, and only a plain fill through a plain clip shades them as the small drawing does.
        if (!ground || ground->clamped().a < 1 || cairo_get_antialias(cr) != CAIRO_ANTIALIAS_DEFAULT)
            return false;
        const int innerX = (edges->x1 >> 8) - ((edges->x0 + 255) >> 8);
        const int innerY = (edges->y1 >> 8) - ((edges->y0 + 255) >> 8);
        if (innerX < 1 || innerY < 1 || !clipHolds(cr, touched)) return false;
    }

    // The whole pixels in the colour, set as memory is: they all lie wholly inside the clip.
    const int xs[4] = {touched.x0, (edges->x0 + 255) >> 8, edges->x1 >> 8, touched.x1};
    const int ys[4] = {touched.y0, (edges->y0 + 255) >> 8, edges->y1 >> 8, touched.y1};
    cairo_surface_flush(target->surface);
    setRows(*target, {xs[1], ys[1], xs[2], ys[2]}, *word);
    if (whole) return true;

    // The part pixels along the edges, a few rows and columns, set as the small drawing on the
    // ground left them.
    const auto& pixels = edgePixels(pixelOf(*ground), colour, fractions);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            if (row != 1 || col != 1)
                setRows(*target, {xs[col], ys[row], xs[col + 1], ys[row + 1]},
                        pixels[static_cast<std::size_t>(row * 3 + col)]);
    return true;
}

bool SolidFill::setWhole(cairo_t* cr, const std::vector<Box>& boxes, Color colour) {
    const auto target = targetOf(cr);
    if (!target) return false;
    const auto word = wordOfOpaque(colour);
    if (!word) return false;
    cairo_surface_flush(target->surface);
    for (const Box& box : boxes) setRows(*target, box, *word);
    return true;
}

Color SolidFill::paintedOver(Color ground, Color over) {
    struct Known {
        Color ground, over, result;
    };
    thread_local std::vector<Known> known;  // a screen has a handful of such pairs
    for (const Known& k : known)
        if (k.ground == ground && k.over == over) return k.result;
    const std::uint32_t word =
        drawnOnSmall<1>(pixelOf(ground), [&](GraphicsContext& c) {
            c.setFillColor(over);
            c.fillRect({0, 0, 1, 1});
        })[0];
    // Opaque, so not premultiplied: each channel's byte set again as exactly that byte.
    const Color result{((word >> 16) & 0xff) / 255.0, ((word >> 8) & 0xff) / 255.0, (word & 0xff) / 255.0, 1};
    if (known.size() >= kMostKept) known.clear();
    known.push_back({ground, over, result});
    return result;
}

}  // namespace kit
