#include "kit/ui/GraphicsContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kit/ui/CairoFixed.h"
#include "kit/ui/Image.h"
#include "kit/ui/MappedSurface.h"
#include "kit/ui/TextLayout.h"
#include "kit/ui/View.h"

namespace kit {

namespace {
// Larger drawings (a photo zoomed far in) scale as they go rather than keep a huge copy.
constexpr long kMaxScaledSide = 4096;

void drawNinePieces(cairo_t* cr_, const Image& image, const Rect& target) {
    // Nine pieces: the corners keep their size, the edges stretch along their length and the middle
    // both ways. A target smaller than the caps shrinks the caps in proportion.
    const Bitmap& b = image.bitmap();
    const EdgeInsets& caps = image.capInsets();
    const double scale = image.scale();
    auto fit = [](double first, double second, double available) {
        double sum = first + second;
        double k = sum > available && sum > 0 ? available / sum : 1;
        return std::pair{first * k, second * k};
    };
    auto [left, right] = fit(caps.left, caps.right, target.width());
    auto [top, bottom] = fit(caps.top, caps.bottom, target.height());
    const double srcX[4] = {0, caps.left * scale, b.width - caps.right * scale, static_cast<double>(b.width)};
    const double srcY[4] = {0, caps.top * scale, b.height - caps.bottom * scale,
                            static_cast<double>(b.height)};
    const double dstX[4] = {target.x(), target.x() + left, target.maxX() - right, target.maxX()};
    const double dstY[4] = {target.y(), target.y() + top, target.maxY() - bottom, target.maxY()};
    cairo_surface_t* surface = image.cairoSurface();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            double sw = srcX[col + 1] - srcX[col], sh = srcY[row + 1] - srcY[row];
            double dw = dstX[col + 1] - dstX[col], dh = dstY[row + 1] - dstY[row];
            if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
            // Each piece samples only its own pixels: a sub-surface padded at its edges, so the
            // stretched middle never bleeds in colour from the corners.
            cairo_surface_t* piece =
                cairo_surface_create_for_rectangle(surface, srcX[col], srcY[row], sw, sh);
            cairo_save(cr_);
            // Hard piece edges: two soft edges meeting on one pixel would let the background show
            // through as a faint seam.
            cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
            cairo_rectangle(cr_, dstX[col], dstY[row], dw, dh);
            cairo_clip(cr_);
            cairo_translate(cr_, dstX[col], dstY[row]);
            cairo_scale(cr_, dw / sw, dh / sh);
            cairo_set_source_surface(cr_, piece, 0, 0);
            cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
            cairo_paint(cr_);
            cairo_restore(cr_);
            cairo_surface_destroy(piece);
        }
}

// Pictures smaller than this are laid on in one go: splitting them costs more than it saves.
constexpr int kLeastSplitArea = 128 * 128;

// The landed pixels' opaque middle: the whole less a thin ring where a scaled picture's edges
// fade (an opaque picture's landed pixels are opaque but for a pixel or two around them).
void findOpaqueBox(Image::Landed& landed) {
    const int width = cairo_image_surface_get_width(landed.surface);
    const int height = cairo_image_surface_get_height(landed.surface);
    if (width * height < kLeastSplitArea) return;
    const unsigned char* data = cairo_image_surface_get_data(landed.surface);
    const int stride = cairo_image_surface_get_stride(landed.surface);
    auto opaque = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y) {
            const auto* row =
                reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
            for (int x = x0; x < x1; ++x)
                if ((row[x] >> 24) != 0xff) return false;
        }
        return true;
    };
    for (int ring = 0; ring <= 3; ++ring) {
        const int x0 = ring, y0 = ring, x1 = width - ring, y1 = height - ring;
        if (x1 - x0 < 1 || y1 - y0 < 1) return;
        if (!opaque(x0, y0, x1, y1)) continue;
        landed.opaqueX = x0, landed.opaqueY = y0, landed.opaqueWidth = x1 - x0, landed.opaqueHeight = y1 - y0;
        return;
    }
}

// Laid on unscaled, on whole pixels, with its top left at (x, y): what the drawing adds, added the
// same way (over). Over leaves an opaque pixel as it is, so the opaque middle of a large picture is
// copied as it is.
void layLanded(cairo_t* cr, const Image::Landed& landed, int x0, int y0) {
    const int w = cairo_image_surface_get_width(landed.surface),
              h = cairo_image_surface_get_height(landed.surface);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, landed.surface, x0, y0);
    auto lay = [&](int x, int y, int width, int height) {
        if (width <= 0 || height <= 0) return;
        cairo_rectangle(cr, x0 + x, y0 + y, width, height);
        cairo_fill(cr);
    };
    if (landed.opaqueWidth > 0 && landed.opaqueHeight > 0) {
        const int ox = landed.opaqueX, oy = landed.opaqueY, ow = landed.opaqueWidth, oh = landed.opaqueHeight;
        lay(0, 0, w, oy);
        lay(0, oy + oh, w, h - oy - oh);
        lay(0, oy, ox, oh);
        lay(ox + ow, oy, w - ox - ow, oh);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        lay(ox, oy, ow, oh);
    } else {
        lay(0, 0, w, h);
    }
}

// The landed pixels laid on a surface of one opaque colour, as layLanded() lays them on pixels of
// that colour; the caller's.
cairo_surface_t* landedOn(const Image::Landed& landed, const Color& colour) {
    const int w = cairo_image_surface_get_width(landed.surface),
              h = cairo_image_surface_get_height(landed.surface);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    GraphicsContext ground(cr);
    ground.setFillColor(colour);
    ground.fillRect({0, 0, static_cast<double>(w), static_cast<double>(h)});
    layLanded(cr, landed, 0, 0);
    const bool made = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!made || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    return surface;
}

}  // namespace

void GraphicsContext::paintPicture(cairo_t* cr, const Picture& picture) {
    cairo_save(cr);
    if (picture.clips) {
        cairo_rectangle(cr, picture.rect.x(), picture.rect.y(), picture.rect.width(), picture.rect.height());
        cairo_clip(cr);
    }
    cairo_translate(cr, picture.target.x(), picture.target.y());
    cairo_scale(cr, picture.target.width() / picture.width, picture.target.height() / picture.height);
    cairo_set_source_surface(cr, picture.surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, picture.width, picture.height);
    cairo_fill(cr);
    cairo_restore(cr);
}

GraphicsContext::GraphicsContext(cairo_t* cr) : cr_(cr) {}

void GraphicsContext::save() {
    cairo_save(cr_);
    stack_.push_back({fill_, stroke_, lineWidth_, cap_});
}

void GraphicsContext::restore() {
    cairo_restore(cr_);
    if (stack_.empty()) return;
    fill_ = stack_.back().fill;
    stroke_ = stack_.back().stroke;
    lineWidth_ = stack_.back().lineWidth;
    cap_ = stack_.back().cap;
    stack_.pop_back();
}

void GraphicsContext::translate(double dx, double dy) {
    cairo_translate(cr_, dx, dy);
}
void GraphicsContext::scale(double sx, double sy) {
    cairo_scale(cr_, sx, sy);
}

void GraphicsContext::clipToRect(const Rect& r) {
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr_);
}

void GraphicsContext::clipToRoundedRect(const Rect& r, double radius) {
    cairo_new_path(cr_);
    addRoundedRect(r, radius);
    cairo_clip(cr_);
}

bool GraphicsContext::isOutsideClip(const Rect& r) const {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);  // a box around the clip, in user space
    return r.maxX() <= x1 || r.x() >= x2 || r.maxY() <= y1 || r.y() >= y2;
}

void GraphicsContext::setSource(Color c) {
    Color k = c.clamped();
    cairo_set_source_rgba(cr_, k.r, k.g, k.b, k.a);
}

void GraphicsContext::applyStroke() {
    setSource(stroke_);
    cairo_set_line_width(cr_, lineWidth_);
    cairo_set_line_cap(cr_, cap_ == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap_ == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::fillRect(const Rect& r) {
    cairo_new_path(cr_);
    addRect(r);
    fillPath();
}

void GraphicsContext::strokeRect(const Rect& r) {
    cairo_new_path(cr_);
    addRect(r);
    strokePath();
}

void GraphicsContext::fillRoundedRect(const Rect& r, double radius) {
    cairo_new_path(cr_);
    addRoundedRect(r, radius);
    fillPath();
}

void GraphicsContext::strokeRoundedRect(const Rect& r, double radius) {
    cairo_new_path(cr_);
    addRoundedRect(r, radius);
    strokePath();
}

void GraphicsContext::fillEllipse(const Rect& r) {
    cairo_new_path(cr_);
    addEllipse(r);
    fillPath();
}

void GraphicsContext::strokeEllipse(const Rect& r) {
    cairo_new_path(cr_);
    addEllipse(r);
    strokePath();
}

void GraphicsContext::strokeLine(Point from, Point to) {
    cairo_new_path(cr_);
    moveTo(from);
    lineTo(to);
    strokePath();
}

void GraphicsContext::beginPath() {
    cairo_new_path(cr_);
}
void GraphicsContext::moveTo(Point p) {
    cairo_move_to(cr_, p.x, p.y);
}
void GraphicsContext::lineTo(Point p) {
    cairo_line_to(cr_, p.x, p.y);
}
void GraphicsContext::curveTo(Point c1, Point c2, Point e) {
    cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, e.x, e.y);
}
void GraphicsContext::addRect(const Rect& r) {
    cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
}

void GraphicsContext::addRoundedRect(const Rect& r, double radius) {
    double rad = std::max(0.0, std::min({radius, r.width() / 2, r.height() / 2}));
    if (rad <= 0) {
        addRect(r);
        return;
    }
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x1 - rad, y0 + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr_, x1 - rad, y1 - rad, rad, 0, M_PI / 2);
    cairo_arc(cr_, x0 + rad, y1 - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr_, x0 + rad, y0 + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}

void GraphicsContext::addEllipse(const Rect& r) {
    if (r.width() <= 0 || r.height() <= 0) return;
    cairo_save(cr_);
    cairo_translate(cr_, r.midX(), r.midY());
    cairo_scale(cr_, r.width() / 2, r.height() / 2);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::closePath() {
    cairo_close_path(cr_);
}

void GraphicsContext::fillPath() {
    mayHavePainted_ = true;
    setSource(fill_);
    cairo_fill(cr_);
}

void GraphicsContext::strokePath() {
    mayHavePainted_ = true;
    applyStroke();
    cairo_stroke(cr_);
}

Size GraphicsContext::drawText(const std::string& text, const Rect& rect, const Font& font, Color color,
                               TextAlignment alignment, LineBreakMode mode, int maxLines) {
    if (text.empty()) return {};
    return drawTextLayout(TextLayout(text, font, rect.width(), mode, maxLines, alignment), rect,
                          alignment, color);
}

Size GraphicsContext::drawTextLayout(const TextLayout& layout, const Rect& rect, TextAlignment alignment,
                                     std::optional<Color> color) {
    mayHavePainted_ = true;
    if (color) setSource(*color);
    Size s = layout.size();
    double x = rect.x();
    if (alignment == TextAlignment::Center) x += (rect.width() - s.width) / 2;
    if (alignment == TextAlignment::Right) x += rect.width() - s.width;
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr_);
    layout.draw(cr_, {x, rect.y()});
    cairo_restore(cr_);
    return s;
}

Size GraphicsContext::drawText(const TextRuns& runs, const Rect& rect, TextAlignment alignment,
                               LineBreakMode mode, int maxLines) {
    if (joinedText(runs).empty()) return {};
    return drawTextLayout(TextLayout(runs, rect.width(), mode, maxLines, alignment), rect, alignment);
}

Size GraphicsContext::drawText(const std::string& text, const Rect& rect, const Font& font,
                               TextAlignment alignment, LineBreakMode mode) {
    return drawText(text, rect, font, fill_, alignment, mode, 0);
}

Rect GraphicsContext::imageRect(Size s, const Rect& r, ContentMode mode) {
    if (s.width <= 0 || s.height <= 0) return r;
    switch (mode) {
        case ContentMode::ScaleToFill:
            return r;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            double fx = r.width() / s.width, fy = r.height() / s.height;
            double f = mode == ContentMode::ScaleAspectFit ? std::min(fx, fy) : std::max(fx, fy);
            double w = s.width * f, h = s.height * f;
            return {r.x() + (r.width() - w) / 2, r.y() + (r.height() - h) / 2, w, h};
        }
        case ContentMode::Center:
            return {r.x() + (r.width() - s.width) / 2, r.y() + (r.height() - s.height) / 2, s.width,
                    s.height};
        case ContentMode::Top:
            return {r.x() + (r.width() - s.width) / 2, r.y(), s.width, s.height};
        case ContentMode::Left:
            return {r.x(), r.y() + (r.height() - s.height) / 2, s.width, s.height};
        case ContentMode::TopLeft:
            return {r.x(), r.y(), s.width, s.height};
    }
    return r;
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect, ContentMode mode) {
    // The known ground holds only until the first thing is painted on it.
    const bool onGround = groundBoxes_ && !mayHavePainted_;
    mayHavePainted_ = true;
    Rect target = imageRect(image.size(), rect, mode);
    if (target.width() <= 0 || target.height() <= 0) return;
    // Every mode paints within `target` only: a picture off screen (the pages of a pager beside
    // the one shown) costs neither its decoding, nor its scaled copy, nor its drawing.
    if (isOutsideClip(target)) return;
    const Bitmap& b = image.bitmap();
    if (b.width <= 0 || b.height <= 0) return;
    const bool stretched = mode == ContentMode::ScaleToFill && image.capInsets() != EdgeInsets{};
    // Scaling with a good filter (and a stretched picture's nine pieces) costs far more than
    // drawing a picture pixel for pixel, and a picture is mostly drawn at the same size frame
    // after frame: draw the image's copy made for the pixel size it lands on. A rotated or skewed
    // drawing scales as it goes.
    cairo_surface_t* scaled = nullptr;
    cairo_surface_t* surface = nullptr;  // the picture's own surface only when no copy stands in
    int width = b.width, height = b.height;
    if (const auto copy = copySize(target, b.width, b.height, stretched)) {
        const int w = static_cast<int>(copy->width), h = static_cast<int>(copy->height);
        const Rect local{0, 0, target.width(), target.height()};
        scaled = stretched ? image.scaledSurface(w, h, target.size,
                                                 [&](cairo_t* cr) { drawNinePieces(cr, image, local); })
                           : image.scaledSurface(w, h);
        if (scaled) {
            surface = scaled;
            width = w;
            height = h;
        }
    }
    if (stretched && !scaled) {
        drawNinePieces(cr_, image, target);
        return;
    }
    if (!surface) surface = image.cairoSurface();
    const bool clips = mode != ContentMode::ScaleToFill && mode != ContentMode::ScaleAspectFit;
    const Picture picture{surface, rect, target, clips, width, height};
    if (!drawLanded(image, picture,
                    scaled ? Size{static_cast<double>(width), static_cast<double>(height)} : Size{},
                    onGround))
        paintPicture(cr_, picture);
    if (scaled) cairo_surface_destroy(scaled);
}

std::optional<GraphicsContext::LandingSite> GraphicsContext::landingSite(cairo_t* cr, const Rect& area) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
        cairo_get_antialias(cr) != CAIRO_ANTIALIAS_DEFAULT)
        return std::nullopt;
    // The landed pixels are those of a drawing on a surface of the same size, the same clip and
    // the same pixel grid: only then do the same sums come out pixel for pixel.
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return std::nullopt;
    double dx = 0, dy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(target, &dx, &dy);
    cairo_surface_get_device_scale(target, &sx, &sy);
    if (dx != 0 || dy != 0 || sx != 1 || sy != 1) return std::nullopt;
    double x0 = area.minX(), y0 = area.minY(), x1 = area.maxX(), y1 = area.maxY();
    cairo_matrix_transform_point(&m, &x0, &y0);
    cairo_matrix_transform_point(&m, &x1, &y1);
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return std::nullopt;
    const double left = std::floor(std::min(x0, x1)), top = std::floor(std::min(y0, y1));
    const double right = std::ceil(std::max(x0, x1)), bottom = std::ceil(std::max(y0, y1));
    if (right - left <= 0 || bottom - top <= 0 || right - left > kMaxScaledSide ||
        bottom - top > kMaxScaledSide)
        return std::nullopt;
    // One rectangle of clip, holding every pixel the drawing touches (a clip cut through the
    // drawing shades its edge pixels its own way).
    LandingSite site;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    const bool one = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1;
    if (one) {
        const cairo_rectangle_t& r = list->rectangles[0];
        site.clip = {r.x, r.y, r.width, r.height};
    }
    cairo_rectangle_list_destroy(list);
    cairo_restore(cr);
    if (!one || left < site.clip[0] || top < site.clip[1] || right > site.clip[0] + site.clip[2] ||
        bottom > site.clip[1] + site.clip[3])
        return std::nullopt;
    site.matrix = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    site.left = static_cast<int>(left);
    site.top = static_cast<int>(top);
    site.width = static_cast<int>(right - left);
    site.height = static_cast<int>(bottom - top);
    site.surfaceWidth = cairo_image_surface_get_width(target);
    site.surfaceHeight = cairo_image_surface_get_height(target);
    return site;
}

namespace {

// The scratch pictures are landed on, kept from one landing to the next. A fresh mapping for each
// landing had the system hand out and zero every page its rows touched, and take them back after:
// a star of 46 rows was 34 page faults, which cost more than drawing it. A landing clears what
// it wrote, so the scratch is clear for the next, and the pages stay with it. After a frame whose
// landings reached over more rows than kKeptScratchBytes, they are given back: a screen's second
// frame lands pictures all over it, and those pages would stay for the run.
struct LandingScratch {
    std::mutex mutex;
    std::unique_ptr<MappedSurface> surface;
    int width = 0, height = 0;
    int firstRow = 0, endRow = 0;  // the rows written since the scratch last gave its pages back
};
LandingScratch& landingScratch() {
    // Never destroyed: a frame may be drawn while statics go.
    static auto* scratch = new LandingScratch;
    return *scratch;
}

}  // namespace

cairo_surface_t* GraphicsContext::landOnClearGround(const LandingSite& site,
                                                    const std::function<void(cairo_t*)>& paint) {
    // Drawn on a clear surface of the target's size: cairo's sums for a picture depend on where it
    // lies on the surface, so a smaller one would shade some pixels a step differently. It is
    // mapped, so only the rows the picture touches take memory (a heap allocation of the whole
    // 4 MB at 2x is zeroed throughout, and may stay with the process). The kept one serves, unless
    // another thread is landing on it.
    auto& kept = landingScratch();
    std::unique_lock lock(kept.mutex, std::try_to_lock);
    std::optional<MappedSurface> own;
    MappedSurface* scratch = nullptr;
    if (lock.owns_lock()) {
        if (!kept.surface || kept.width != site.surfaceWidth || kept.height != site.surfaceHeight) {
            kept.surface.reset();  // its pages go before the new one's come
            kept.surface = std::make_unique<MappedSurface>(site.surfaceWidth, site.surfaceHeight);
            kept.width = site.surfaceWidth;
            kept.height = site.surfaceHeight;
            kept.firstRow = kept.endRow = 0;
        }
        scratch = kept.surface.get();
    } else {
        scratch = &own.emplace(site.surfaceWidth, site.surfaceHeight);
    }
    cairo_surface_t* ground = scratch->surface();
    if (!ground) {
        if (lock.owns_lock()) kept.surface.reset();  // no memory to be had: the next landing tries again
        return nullptr;
    }
    cairo_t* cr = cairo_create(ground);
    cairo_rectangle(cr, site.clip[0], site.clip[1], site.clip[2], site.clip[3]);
    cairo_clip(cr);
    const cairo_matrix_t m{site.matrix[0], site.matrix[1], site.matrix[2],
                           site.matrix[3], site.matrix[4], site.matrix[5]};
    cairo_set_matrix(cr, &m);
    paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(ground);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, site.width, site.height);
    const bool ok = cairo_surface_status(ground) == CAIRO_STATUS_SUCCESS &&
                    cairo_surface_status(out) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        cairo_surface_flush(out);
        unsigned char* to = cairo_image_surface_get_data(out);
        const int toStride = cairo_image_surface_get_stride(out);
        for (int row = 0; row < site.height; ++row)
            std::memcpy(to + static_cast<std::size_t>(row) * toStride,
                        scratch->row(site.top + row) + static_cast<std::size_t>(site.left) * 4,
                        static_cast<std::size_t>(site.width) * 4);
        cairo_surface_mark_dirty(out);
    }
    if (lock.owns_lock()) {
        // The drawing touched the site's pixels alone (landingSite() holds them all).
        scratch->clear(site.left, site.top, site.width, site.height);
        const bool none = kept.endRow <= kept.firstRow;
        kept.firstRow = none ? site.top : std::min(kept.firstRow, site.top);
        kept.endRow = none ? site.top + site.height : std::max(kept.endRow, site.top + site.height);
    }
    if (!ok) {
        cairo_surface_destroy(out);
        return nullptr;
    }
    return out;
}

namespace {
std::size_t writtenBytes(const LandingScratch& kept) {
    if (!kept.surface || kept.endRow <= kept.firstRow) return 0;
    return static_cast<std::size_t>(kept.endRow - kept.firstRow) *
           static_cast<std::size_t>(kept.surface->stride());
}
}  // namespace

void GraphicsContext::endFrame() {
    auto& kept = landingScratch();
    std::lock_guard lock(kept.mutex);
    if (writtenBytes(kept) <= kKeptScratchBytes) return;
    kept.surface->release(kept.firstRow, kept.endRow - kept.firstRow);
    kept.firstRow = kept.endRow = 0;
}

std::size_t GraphicsContext::landingScratchBytes() {
    auto& kept = landingScratch();
    std::lock_guard lock(kept.mutex);
    return writtenBytes(kept);
}

Rect GraphicsContext::onWholePixels(const Rect& r) const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx == 0 || m.yy == 0) return r;
    auto snap = [](double v, double scale, double offset) {
        const double device = std::round(v * scale + offset);
        return std::isfinite(device) ? (device - offset) / scale : v;
    };
    const double x0 = snap(r.minX(), m.xx, m.x0), x1 = snap(r.maxX(), m.xx, m.x0);
    const double y0 = snap(r.minY(), m.yy, m.y0), y1 = snap(r.maxY(), m.yy, m.y0);
    return {std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
}

double GraphicsContext::pixelsPerPoint() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return m.xy == 0 && m.yx == 0 && m.xx > 0 && m.xx == m.yy ? m.xx : 0;
}

bool GraphicsContext::onKnownGround(int x, int y, int width, int height) const {
    if (!groundBoxes_) return false;
    for (const auto& [x0, y0, x1, y1] : *groundBoxes_)
        if (x0 <= x && y0 <= y && x + width <= x1 && y + height <= y1) return true;
    return false;
}

bool GraphicsContext::isPlainCopy(cairo_t* cr, const Picture& picture) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
    // The edges as cairo's paths have them (24.8 fixed point): whole pixels, and the picture's
    // pixels one for one between them.
    auto fixedX = [&](double x) { return cairoFixed<8>(x * m.xx + m.x0); };
    auto fixedY = [&](double y) { return cairoFixed<8>(y * m.yy + m.y0); };
    auto whole = [](std::int32_t fixed) { return fixed % 256 == 0; };
    const Rect& t = picture.target;
    const std::int32_t x0 = fixedX(t.minX()), x1 = fixedX(t.maxX()), y0 = fixedY(t.minY()),
                       y1 = fixedY(t.maxY());
    if (!whole(x0) || !whole(y0) || x1 - x0 != picture.width * 256 || y1 - y0 != picture.height * 256)
        return false;
    if (!picture.clips) return true;
    const Rect area = t.intersection(picture.rect);
    return area.isEmpty() || (whole(fixedX(area.minX())) && whole(fixedX(area.maxX())) &&
                              whole(fixedY(area.minY())) && whole(fixedY(area.maxY())));
}

bool GraphicsContext::drawLanded(const Image& image, const Picture& picture, Size copy, bool onGround) {
    // A picture whose drawing is a plain copy of its pixels would land as those very pixels: it
    // is laid on as it is, and keeps nothing (a screen's backdrop would keep a second full frame).
    if (isPlainCopy(cr_, picture)) return false;
    const Rect area = picture.clips ? picture.target.intersection(picture.rect) : picture.target;
    const auto site = landingSite(cr_, area);
    if (!site) return false;
    const auto& mx = site->matrix;
    const auto& clip = site->clip;
    const Image::LandingKey key{mx[0],
                                mx[1],
                                mx[2],
                                mx[3],
                                mx[4],
                                mx[5],
                                picture.rect.x(),
                                picture.rect.y(),
                                picture.rect.width(),
                                picture.rect.height(),
                                picture.target.x(),
                                picture.target.y(),
                                picture.target.width(),
                                picture.target.height(),
                                picture.clips ? 1.0 : 0.0,
                                static_cast<double>(picture.width),
                                static_cast<double>(picture.height),
                                copy.width,
                                copy.height,
                                clip[0],
                                clip[1],
                                clip[2],
                                clip[3],
                                static_cast<double>(site->surfaceWidth),
                                static_cast<double>(site->surfaceHeight)};
    const Image::Landed landed = image.landedSurface(key, [&]() -> Image::Landed {
        cairo_surface_t* out = landOnClearGround(*site, [&](cairo_t* cr) { paintPicture(cr, picture); });
        if (!out) return {};
        Image::Landed made;
        made.surface = out;
        made.x = site->left;
        made.y = site->top;
        findOpaqueBox(made);
        return made;
    });
    if (!landed.surface) return false;
    const int w = cairo_image_surface_get_width(landed.surface),
              h = cairo_image_surface_get_height(landed.surface);
    // On pixels of one known colour the pixels come out as the landed ones laid on that colour,
    // worked out once (kept with the landed pixels, for the last colour, within their budget) and
    // copied as they are. A picture mostly opaque is copied as it is already: a second copy of it
    // would only take memory.
    const bool mostlyOpaque = 2L * landed.opaqueWidth * landed.opaqueHeight >= static_cast<long>(w) * h;
    cairo_save(cr_);
    cairo_surface_t* composed = nullptr;
    if (onGround && !mostlyOpaque && onKnownGround(landed.x, landed.y, w, h)) {
        if (landed.onGround && landed.groundColour == groundColour_) {
            composed = cairo_surface_reference(landed.onGround);
        } else if ((composed = landedOn(landed, groundColour_))) {
            image.keepLandedOnGround(key, groundColour_, composed);
        }
    }
    if (composed) {
        cairo_identity_matrix(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr_, composed, landed.x, landed.y);
        cairo_rectangle(cr_, landed.x, landed.y, w, h);
        cairo_fill(cr_);
        cairo_surface_destroy(composed);
    } else {
        layLanded(cr_, landed, landed.x, landed.y);
    }
    cairo_restore(cr_);
    Image::release(landed);
    return true;
}

void GraphicsContext::prepareImage(const std::shared_ptr<const Image>& image, const Rect& rect,
                                   ContentMode mode) {
    if (!image) return;
    const Rect target = imageRect(image->size(), rect, mode);
    if (target.width() <= 0 || target.height() <= 0 || isOutsideClip(target)) return;
    // The picture's pixel size from its points and scale (a named picture's pixels are not read
    // yet). A stretched picture's copy is drawn from its nine pieces on the main thread: only its
    // decoding starts here.
    const bool stretched = mode == ContentMode::ScaleToFill && image->capInsets() != EdgeInsets{};
    const auto copy = stretched ? std::nullopt
                                : copySize(target, std::lround(image->size().width * image->scale()),
                                           std::lround(image->size().height * image->scale()), false);
    if (copy) {
        Image::prepareScaledCopy(image, static_cast<int>(copy->width), static_cast<int>(copy->height));
    } else {
        Image::decodeAhead(image);
    }
}

std::optional<Size> GraphicsContext::copySize(const Rect& target, long pixelWidth, long pixelHeight,
                                              bool stretched) const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0) return std::nullopt;  // turned or skewed: scaled as it is drawn
    const long w = std::lround(std::fabs(target.width() * m.xx));
    const long h = std::lround(std::fabs(target.height() * m.yy));
    if (!stretched && w == pixelWidth && h == pixelHeight) return std::nullopt;
    if (w <= 0 || h <= 0 || w > kMaxScaledSide || h > kMaxScaledSide) return std::nullopt;
    return Size{static_cast<double>(w), static_cast<double>(h)};
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect) {
    drawImage(image, rect, ContentMode::ScaleToFill);
}

}  // namespace kit
