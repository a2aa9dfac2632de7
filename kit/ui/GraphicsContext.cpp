#include "kit/ui/GraphicsContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/ui/Image.h"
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

}  // namespace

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
    setSource(fill_);
    cairo_fill(cr_);
}

void GraphicsContext::strokePath() {
    applyStroke();
    cairo_stroke(cr_);
}

Size GraphicsContext::drawText(const std::string& text, const Rect& rect, const Font& font, Color color,
                               TextAlignment alignment, LineBreakMode mode, int maxLines) {
    if (text.empty()) return {};
    return drawTextLayout(TextLayout(text, font, rect.width(), mode, maxLines, alignment, cr_), rect,
                          alignment, color);
}

Size GraphicsContext::drawTextLayout(const TextLayout& layout, const Rect& rect, TextAlignment alignment,
                                     std::optional<Color> color) {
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
    return drawTextLayout(TextLayout(runs, rect.width(), mode, maxLines, alignment, cr_), rect, alignment);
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
    Rect target = imageRect(image.size(), rect, mode);
    const Bitmap& b = image.bitmap();
    if (b.width <= 0 || b.height <= 0 || target.width() <= 0 || target.height() <= 0) return;
    // Every mode paints within `target` only: a picture off screen (the pages of a pager beside
    // the one shown) costs neither its scaled copy nor its drawing.
    if (isOutsideClip(target)) return;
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
    cairo_save(cr_);
    if (mode != ContentMode::ScaleToFill && mode != ContentMode::ScaleAspectFit) {
        cairo_rectangle(cr_, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_clip(cr_);
    }
    cairo_translate(cr_, target.x(), target.y());
    cairo_scale(cr_, target.width() / width, target.height() / height);
    cairo_set_source_surface(cr_, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr_, 0, 0, width, height);
    cairo_fill(cr_);
    cairo_restore(cr_);
    if (scaled) cairo_surface_destroy(scaled);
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
