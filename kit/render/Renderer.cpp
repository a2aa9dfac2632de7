#include "kit/render/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Log.h"
#include "kit/render/PngWriter.h"
#include "kit/render/RenderSurface.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/MappedSurface.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {

bool gSkipsHidden = true;
// How far below a view the search for an opaque area goes (a screen's backdrop is often a few
// plain views down).
constexpr int kLookDepth = 3;
constexpr std::size_t kMostParts = 64;
// The rows of a shot drawn and written at a time.
constexpr int kShotBandRows = 256;
// How far in from its edges a picture drawn at about its own pixel size paints opaquely (its
// samples near an edge reach beyond the picture), and the largest picture so drawn.
constexpr double kPictureEdge = 2;
constexpr double kLargestCopiedSide = 4096;

// A rectangle of whole device pixels: [x0, x1) by [y0, y1).
struct PixelBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return !(x0 < x1 && y0 < y1); }
    double area() const { return empty() ? 0 : (x1 - x0) * (y1 - y0); }
    bool contains(const PixelBox& o) const {
        return o.empty() || (!empty() && x0 <= o.x0 && y0 <= o.y0 && o.x1 <= x1 && o.y1 <= y1);
    }
    PixelBox meet(const PixelBox& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    PixelBox join(const PixelBox& o) const {
        if (o.empty()) return *this;
        if (empty()) return o;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
};

// A box as the drawing context's [x0, y0, x1, y1) of whole pixels (the boxes reach as far as they
// like).
std::array<int, 4> wholeBox(const PixelBox& b) {
    auto whole = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    if (b.empty()) return {};
    return {whole(b.x0), whole(b.y0), whole(b.x1), whole(b.y1)};
}

// The opaque colour a fill in `over` (see-through or not) leaves on a pixel of the opaque
// `ground`: worked out by cairo on one pixel with the same calls, so the sums are the same.
Color paintedOver(Color ground, Color over) {
    struct Known {
        Color ground, over, result;
    };
    constexpr std::size_t kMostKept = 64;
    thread_local std::vector<Known> known;  // a screen has a handful of such pairs
    for (const Known& k : known)
        if (k.ground == ground && k.over == over) return k.result;
    cairo_surface_t* pixel = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(pixel);
    {
        GraphicsContext context(cr);
        for (const Color& colour : {ground, over}) {
            context.setFillColor(colour);
            context.fillRect({0, 0, 1, 1});
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(pixel);
    std::uint32_t word = 0;
    std::memcpy(&word, cairo_image_surface_get_data(pixel), sizeof word);
    cairo_surface_destroy(pixel);
    // Opaque, so not premultiplied: each channel's byte set again as exactly that byte.
    const Color result{((word >> 16) & 0xff) / 255.0, ((word >> 8) & 0xff) / 255.0, (word & 0xff) / 255.0, 1};
    if (known.size() >= kMostKept) known.clear();
    known.push_back({ground, over, result});
    return result;
}

// Beyond every box: what a drawing that may paint anywhere reaches.
constexpr PixelBox kEverywhere{-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};

// Every pixel that painting within `r` (user space under `m`) can touch.
PixelBox touched(const cairo_matrix_t& m, const Rect& r) {
    // Unturned (most views): two corners do, worked out as cairo works out a point.
    if (m.xy == 0 && m.yx == 0 && std::isfinite(r.minX()) && std::isfinite(r.minY()) &&
        std::isfinite(r.maxX()) && std::isfinite(r.maxY())) {
        const double ax = m.xx * r.minX() + m.x0, bx = m.xx * r.maxX() + m.x0;
        const double ay = m.yy * r.minY() + m.y0, by = m.yy * r.maxY() + m.y0;
        if (std::isfinite(ax) && std::isfinite(bx) && std::isfinite(ay) && std::isfinite(by))
            return {std::floor(std::min(ax, bx)), std::floor(std::min(ay, by)), std::ceil(std::max(ax, bx)),
                    std::ceil(std::max(ay, by))};
    }
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (Point p : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.minX(), r.maxY()},
                    Point{r.maxX(), r.maxY()}}) {
        cairo_matrix_transform_point(&m, &p.x, &p.y);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    // Beyond anything a box can contain when the numbers are not numbers.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return {-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};
    return {std::floor(x0), std::floor(y0), std::ceil(x1), std::ceil(y1)};
}

// The pixels wholly inside `r`: a shape that fills `r` covers them entirely, so they take its
// colour whatever was under them (cairo rounds edges to fractions of a pixel, never across a
// pixel's border). None when `m` turns or skews.
PixelBox inside(const cairo_matrix_t& m, const Rect& r) {
    if (m.xy != 0 || m.yx != 0) return {};
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    cairo_matrix_transform_point(&m, &x0, &y0);
    cairo_matrix_transform_point(&m, &x1, &y1);
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return {};
    return {std::ceil(std::min(x0, x1)), std::ceil(std::min(y0, y1)), std::floor(std::max(x0, x1)),
            std::floor(std::max(y0, y1))};
}

// The part of a rounded rectangle clear of its corners' curves.
Rect insetRounded(const Rect& r, double radius) {
    const double k = std::max(0.0, std::min({radius, r.width() / 2, r.height() / 2}));
    return r.insetBy(k, k);
}

// Adds the boxes of pixels that `view` and what it holds paint opaquely, as drawView() paints
// them under the parent's matrix `m` within the clip's whole pixels `clip`: the view's background
// and, a few levels down, its subviews' not inside it. Faded, hidden or transformed views paint
// nothing opaquely.
void addOpaqueBoxes(const View& view, cairo_matrix_t m, const PixelBox& clip, bool isRoot, int depth,
                    std::vector<PixelBox>& boxes) {
    if (view.isHidden() || view.alpha() < 1 || !view.transform().isIdentity() || clip.empty()) return;
    const Rect frame = view.frame();
    if (!isRoot) cairo_matrix_translate(&m, frame.x(), frame.y());
    const Rect local{0, 0, frame.width(), frame.height()};
    const double radius =
        std::max(0.0, std::min({view.cornerRadius(), local.width() / 2, local.height() / 2}));
    PixelBox own;
    if (view.backgroundColor().a >= 1) {
        if (radius <= 0) {
            own = inside(m, local).meet(clip);
        } else {
            const PixelBox wide = inside(m, local.insetBy(0, radius)).meet(clip);
            const PixelBox tall = inside(m, local.insetBy(radius, 0)).meet(clip);
            own = wide.area() >= tall.area() ? wide : tall;
        }
        if (!own.empty()) boxes.push_back(own);
    }
    if (own.contains(touched(m, local))) return;
    const PixelBox within = view.clipsToBounds() ? clip.meet(inside(m, insetRounded(local, radius))) : clip;
    const Rect b = view.bounds();
    cairo_matrix_translate(&m, -b.x(), -b.y());
    if (const auto content = view.opaqueContentRect()) {
        PixelBox painted = inside(m, *content);
        // Larger than a picture's scaled copy: scaled as it is drawn, its edges fading further.
        if (painted.x1 - painted.x0 <= kLargestCopiedSide && painted.y1 - painted.y0 <= kLargestCopiedSide) {
            painted = {painted.x0 + kPictureEdge, painted.y0 + kPictureEdge, painted.x1 - kPictureEdge,
                       painted.y1 - kPictureEdge};
            painted = painted.meet(within).meet(inside(m, b));
            if (!painted.empty() && !own.contains(painted)) boxes.push_back(painted);
        }
    }
    if (depth == 0) return;
    for (const auto& sub : view.subviews()) {
        const std::size_t before = boxes.size();
        addOpaqueBoxes(*sub, m, within, false, depth - 1, boxes);
        // What lies inside the view's own box adds nothing.
        boxes.erase(std::remove_if(boxes.begin() + static_cast<std::ptrdiff_t>(before), boxes.end(),
                                   [&](const PixelBox& box) { return own.contains(box); }),
                    boxes.end());
    }
}

// `from` less `box`, as up to four boxes added to `out`.
void subtract(const PixelBox& from, const PixelBox& box, std::vector<PixelBox>& out) {
    const PixelBox cut = from.meet(box);
    if (cut.empty()) {
        out.push_back(from);
        return;
    }
    const PixelBox pieces[] = {{from.x0, from.y0, from.x1, cut.y0},
                               {from.x0, cut.y1, from.x1, from.y1},
                               {from.x0, cut.y0, cut.x0, cut.y1},
                               {cut.x1, cut.y0, from.x1, cut.y1}};
    for (const PixelBox& piece : pieces)
        if (!piece.empty()) out.push_back(piece);
}

struct ClipBoxes {
    PixelBox inside, touched;
};

// The clip a frame starts from, when it is one rectangle: the pixels wholly in it and those it
// touches. Any other clip leaves nothing wholly inside (and nothing is skipped).
ClipBoxes clipBoxes(cairo_t* cr) {
    ClipBoxes out;
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    if (list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        const cairo_rectangle_t& r = list->rectangles[0];
        const Rect rect{r.x, r.y, r.width, r.height};
        out = {inside(m, rect), touched(m, rect)};
    }
    cairo_rectangle_list_destroy(list);
    return out;
}

}  // namespace

// Boxes of pixels that views still to be drawn will paint opaquely, the next subview's on top,
// and the pixels wholly inside the clip where the drawing is.
struct Renderer::Covers {
    std::vector<PixelBox> boxes;
    PixelBox clip;
    // Whole pixels that hold one opaque colour: a background's, with nothing drawn on them since
    // (what is left of it after drawing over parts: its largest few pieces).
    struct Ground {
        static constexpr std::size_t kMostPieces = 4;
        std::array<PixelBox, kMostPieces> boxes;
        std::size_t count = 0;
        Color color;
        Ground(const PixelBox& box, const Color& colour) : boxes{box}, count(1), color(colour) {}
        // Every view passes its ground on: only the pieces there are, not all the room for them.
        Ground(const Ground& o) : count(o.count), color(o.color) {
            std::copy_n(o.boxes.begin(), count, boxes.begin());
        }
        Ground& operator=(const Ground& o) {
            count = o.count;
            color = o.color;
            std::copy_n(o.boxes.begin(), count, boxes.begin());
            return *this;
        }
        bool holds(const PixelBox& painted) const {
            for (std::size_t i = 0; i < count; ++i)
                if (boxes[i].contains(painted)) return true;
            return false;
        }
    };
    std::optional<Ground> ground;
    // What the last view drawn, with what it holds, may have painted.
    PixelBox reached;
    // Once something reaching `painted` is drawn: what is left of the ground.
    void drawnOver(const PixelBox& painted) {
        if (!ground) return;
        thread_local std::vector<PixelBox> pieces;
        pieces.clear();
        bool touches = false;
        for (std::size_t i = 0; i < ground->count; ++i) {
            if (painted.meet(ground->boxes[i]).empty()) {
                pieces.push_back(ground->boxes[i]);
            } else {
                touches = true;
                subtract(ground->boxes[i], painted, pieces);
            }
        }
        if (!touches) return;
        if (pieces.empty()) {
            ground.reset();
            return;
        }
        const std::size_t kept = std::min(pieces.size(), Ground::kMostPieces);
        std::partial_sort(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(kept), pieces.end(),
                          [](const PixelBox& a, const PixelBox& b) { return a.area() > b.area(); });
        std::copy(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(kept), ground->boxes.begin());
        ground->count = kept;
    }
    bool hides(const PixelBox& painted) const {
        for (const PixelBox& box : boxes)
            if (box.contains(painted)) return true;
        return false;
    }
    // The parts of `painted` that no box hides, when fewer than a handful (a clip of many pieces
    // costs more than it saves).
    bool showing(const PixelBox& painted, std::vector<PixelBox>& parts) const {
        parts.assign(1, painted);
        std::vector<PixelBox> next;
        for (const PixelBox& box : boxes) {
            if (box.meet(painted).empty()) continue;
            next.clear();
            for (const PixelBox& part : parts) subtract(part, box, next);
            parts.swap(next);
            if (parts.size() > kMostParts) return false;
        }
        return true;
    }
};

void Renderer::draw(View& root, cairo_t* cr) {
    prepare(root, cr);
    drawPrepared(root, cr);
}

void Renderer::drawPrepared(View& root, cairo_t* cr) {
    // Pictures that land where they landed in the frame before keep their pixels from it.
    Image::beginFrame();
    Covers covers;
    covers.clip = clipBoxes(cr).inside;
    drawView(root, cr, true, covers);
    GraphicsContext::endFrame();
}

bool Renderer::coversClip(View& root, cairo_t* cr) {
    if (!gSkipsHidden) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const ClipBoxes clip = clipBoxes(cr);
    Covers covers;
    addOpaqueBoxes(root, m, clip.inside, true, kLookDepth, covers.boxes);
    return !clip.touched.empty() && covers.hides(clip.touched);
}

void Renderer::setSkipsHiddenDrawing(bool skips) {
    gSkipsHidden = skips;
}

void Renderer::prepare(View& root, cairo_t* cr) {
    Window::layoutForDisplay(root);
    prepareView(root, cr, true);
}

void Renderer::enterFrame(const View& view, cairo_t* cr, bool isRoot) {
    if (isRoot) return;
    const Rect frame = view.frame();
    cairo_translate(cr, frame.x(), frame.y());
    if (const AffineTransform& t = view.transform(); !t.isIdentity()) {
        cairo_translate(cr, frame.width() / 2, frame.height() / 2);
        const cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
        cairo_transform(cr, &m);
        cairo_translate(cr, -frame.width() / 2, -frame.height() / 2);
    }
}

namespace {

// Where `view` and its subviews draw, in its own coordinates (its frame's size from the origin):
// its bounds and the subviews' extents, when each view of them keeps its drawing within its bounds
// or clips to them; none when one may draw anywhere or is turned.
std::optional<Rect> subtreeExtent(const View& view) {
    const Rect local{0, 0, view.frame().width(), view.frame().height()};
    if (view.clipsToBounds()) return local;
    if (!view.drawsWithinBounds()) return std::nullopt;
    double x0 = local.minX(), y0 = local.minY(), x1 = local.maxX(), y1 = local.maxY();
    const Rect b = view.bounds();
    for (const auto& sub : view.subviews()) {
        if (sub->isHidden() || sub->alpha() < 0.01) continue;
        if (!sub->transform().isIdentity()) return std::nullopt;
        const auto inner = subtreeExtent(*sub);
        if (!inner) return std::nullopt;
        const Rect r = inner->offsetBy(sub->frame().x() - b.x(), sub->frame().y() - b.y());
        x0 = std::min(x0, r.minX());
        y0 = std::min(y0, r.minY());
        x1 = std::max(x1, r.maxX());
        y1 = std::max(y1, r.maxY());
    }
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// The walk drawView() takes, with the same skips and clips, and nothing painted.
void Renderer::prepareView(View& view, cairo_t* cr, bool isRoot) {
    if (view.isHidden() || view.alpha() < 0.01 || !view.transform().isInvertible()) return;
    const Rect local{0, 0, view.frame().width(), view.frame().height()};
    cairo_save(cr);
    enterFrame(view, cr, isRoot);
    GraphicsContext context(cr);
    const bool outside = context.isOutsideClip(local);
    if (!outside || !view.clipsToBounds()) {
        if (view.clipsToBounds()) context.clipToRoundedRect(local, view.cornerRadius());
        const Rect b = view.bounds();
        cairo_translate(cr, -b.x(), -b.y());
        if (!outside) view.willDraw(context);
        auto subviews = view.subviews();
        for (auto& sub : subviews) prepareView(*sub, cr, false);
    }
    cairo_restore(cr);
}

void Renderer::drawView(View& view, cairo_t* cr, bool isRoot, Covers& covers) {
    covers.reached = {};
    // A view squeezed flat (a row opening from its middle, at its start) covers no pixel; drawn, its
    // matrix would leave cairo's context unable to draw anything more of the frame.
    if (view.isHidden() || view.alpha() < 0.01 || !view.transform().isInvertible()) return;
    Rect frame = view.frame();
    Rect local{0, 0, frame.width(), frame.height()};
    double radius = view.cornerRadius();

    cairo_save(cr);
    enterFrame(view, cr, isRoot);
    // A view wholly outside the clip paints nothing of its own (background and border lie within
    // its bounds); when it also clips its subviews, nothing of its subtree shows either. Pages of
    // a pager beside the one shown and rows scrolled away cost no drawing.
    const bool outside = GraphicsContext(cr).isOutsideClip(local);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const PixelBox own = touched(m, local);
    // Hidden under later views: a view that keeps its subviews within its bounds is done.
    const bool underLater = gSkipsHidden && covers.hides(own);
    if ((outside || underLater) && view.clipsToBounds()) {
        cairo_restore(cr);
        return;
    }
    PixelBox reached;
    bool group = view.alpha() < 1;
    if (group) {
        // The group's surface spans the clip: kept to the whole pixels the view and its subviews
        // can reach, a faded bar at the foot of a screen takes its own size, not a frame's.
        if (const auto extent = subtreeExtent(view)) {
            const PixelBox box = touched(m, *extent);
            cairo_identity_matrix(cr);
            cairo_rectangle(cr, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
            cairo_clip(cr);
            cairo_set_matrix(cr, &m);
        }
        cairo_push_group(cr);
    }

    // What the subviews paint opaquely hides the background and the view's own drawing too.
    const Rect b = view.bounds();
    auto subviews = view.subviews();
    const PixelBox clipAround = covers.clip;
    const PixelBox clipInside =
        view.clipsToBounds() ? clipAround.meet(inside(m, insetRounded(local, radius))) : clipAround;
    // Where each subview's boxes start: last subview first, so the top of the stack is always
    // the next subview to draw.
    std::vector<std::size_t> starts(gSkipsHidden ? subviews.size() : 0);
    if (gSkipsHidden) {
        cairo_matrix_t content = m;
        cairo_matrix_translate(&content, -b.x(), -b.y());
        for (std::size_t i = subviews.size(); i-- > 0;) {
            starts[i] = covers.boxes.size();
            addOpaqueBoxes(*subviews[i], content, clipInside, false, kLookDepth, covers.boxes);
        }
    }
    const bool underOwn = underLater || (gSkipsHidden && covers.hides(own));

    GraphicsContext context(cr);
    const Color background = view.backgroundColor();
    const bool paintsBackground = background.a > 0 && !outside && !underOwn;
    // A see-through background on whole pixels of one known colour comes out as one colour:
    // filled with it, at the cost of a plain fill instead of blending every pixel.
    bool onGround = false;
    Color colour = background;
    if (paintsBackground) {
        onGround = gSkipsHidden && background.a < 1 && !group && radius <= 0 && covers.ground &&
                   inside(m, local).contains(own) && clipAround.contains(own) && covers.ground->holds(own);
        if (onGround) colour = paintedOver(covers.ground->color, background);
        context.setFillColor(colour);
        // Partly hidden: painted only where it shows, through a clip of whole device pixels. Only
        // a background on whole pixels wholly inside the clip: cairo covers part pixels (of the
        // shape or of a clip around it) a shade differently under a further clip, whole pixels
        // alike.
        thread_local std::vector<PixelBox> parts;
        const bool cut = gSkipsHidden && radius <= 0 && inside(m, local).contains(own) &&
                         clipAround.contains(own) && covers.showing(own, parts) &&
                         !(parts.size() == 1 && parts[0].contains(own));
        if (cut) {
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_new_path(cr);
            for (const PixelBox& part : parts)
                cairo_rectangle(cr, part.x0, part.y0, part.x1 - part.x0, part.y1 - part.y0);
            cairo_clip(cr);
            cairo_set_matrix(cr, &m);
        }
        context.fillRoundedRect(local, radius);
        if (cut) cairo_restore(cr);
        reached = own;
    }
    // The ground the subviews start on: this view's opaque background, or the one around it when
    // the view paints nothing before them.
    std::optional<Covers::Ground> groundAround = std::move(covers.ground);
    std::optional<Covers::Ground> groundInside;
    if (gSkipsHidden && !group) {
        // A see-through one filled with the one colour it came out as is a ground as well.
        if (paintsBackground && radius <= 0 && (background.a >= 1 || onGround)) {
            const PixelBox box = inside(m, local).meet(clipAround);
            if (!box.empty()) groundInside = Covers::Ground{box, colour};  // the background as it came out
        } else if (background.a <= 0) {
            groundInside = groundAround;
        }
    }
    if (view.clipsToBounds()) context.clipToRoundedRect(local, radius);

    cairo_translate(cr, -b.x(), -b.y());
    // A drawing kept within the view's bounds shows nothing when they lie outside the clip or
    // under later views.
    if (!(outside || underOwn) || !(view.clipsToBounds() || view.drawsWithinBounds())) {
        cairo_save(cr);
        GraphicsContext drawing(cr);
        thread_local std::vector<std::array<int, 4>> groundBoxes;
        if (groundInside) {
            groundBoxes.clear();
            for (std::size_t i = 0; i < groundInside->count; ++i)
                groundBoxes.push_back(wholeBox(groundInside->boxes[i]));
            drawing.setKnownGround(groundInside->color, &groundBoxes);
        }
        view.draw(drawing, b);
        cairo_restore(cr);
        // A view that painted nothing (a plain one, a scroll view, a cell of its own kind) leaves
        // what is known of the pixels under its subviews as it was.
        if (drawing.mayHavePainted()) {
            reached = view.drawsWithinBounds() ? reached.join(own) : kEverywhere;
            groundInside.reset();
        }
    }
    view.clearNeedsDisplay();
    covers.clip = clipInside;
    covers.ground = std::move(groundInside);
    for (std::size_t i = 0; i < subviews.size(); ++i) {
        if (gSkipsHidden) covers.boxes.resize(starts[i]);  // a subview is not hidden by what it paints itself
        drawView(*subviews[i], cr, false, covers);
        reached = reached.join(covers.reached);
        covers.drawnOver(covers.reached);
    }
    covers.clip = clipAround;
    covers.ground = std::move(groundAround);
    cairo_translate(cr, b.x(), b.y());

    if (view.borderWidth() > 0 && view.borderColor().a > 0 && !outside && !underLater) {
        double w = view.borderWidth();
        context.setStrokeColor(view.borderColor());
        context.setLineWidth(w);
        context.strokeRoundedRect(local.insetBy(w / 2, w / 2), std::max(0.0, radius - w / 2));
        reached = reached.join(own);
    }
    // Nothing reaches beyond a view that clips what it holds to its bounds.
    if (view.clipsToBounds()) reached = reached.meet(own);

    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::clamp(view.alpha(), 0.0, 1.0));
    }
    cairo_restore(cr);
    covers.reached = reached;
}

Bitmap Renderer::renderToBitmap(View& root, double scale) {
    RenderSurface surface(root.bounds().size, scale);
    surface.draw(root);
    return surface.bitmap();
}

Data Renderer::renderToPng(View& root, double scale) {
    auto png = ImageCodec::encodePng(renderToBitmap(root, scale));
    return png ? *png : Data{};
}

void Renderer::drawOnWhite(View& root, cairo_t* cr) {
    // The pictures the frame needs start decoding before the white ground is laid. A window whose
    // own opaque views fill the picture needs none.
    prepare(root, cr);
    if (!coversClip(root, cr)) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    drawPrepared(root, cr);
}

bool Renderer::renderToFile(View& root, const std::string& path, double scale) {
    if (!(scale > 0)) scale = 1;
    Window::layoutForDisplay(root);
    const int width = RenderSurface::pixelsAlong(root.bounds().width(), scale);
    const int height = RenderSurface::pixelsAlong(root.bounds().height(), scale);
    // The frame is drawn a band of rows at a time, each band under a clip of its rows, written
    // out, and its pages given back before the next. It is the one surface of the frame's size
    // with the frame's matrix (cairo's sums for a scaled picture depend on where it lies on its
    // surface: bands of surfaces of their own shaded thousands of pixels differently), so the
    // pixels are those of the frame drawn at once, but for a level of one channel here and there
    // in an antialiased edge of a drawing the band's clip cuts. The surface's memory is mapped,
    // not allocated: only the band being drawn takes any.
    MappedSurface frame(width, height);
    if (!frame.surface()) {
        Log::write("Renderer: no memory for a frame of " + std::to_string(width) + "x" +
                   std::to_string(height));
        return false;
    }
    auto png = PngWriter::open(path, width, height);
    Result<void> written = png ? Result<void>{} : Result<void>{fail(png.error())};
    for (int top = 0; written && top < height; top += kShotBandRows) {
        const int rows = std::min(kShotBandRows, height - top);
        cairo_t* cr = cairo_create(frame.surface());
        cairo_rectangle(cr, 0, top, width, rows);
        cairo_clip(cr);
        cairo_scale(cr, scale, scale);
        drawOnWhite(root, cr);
        cairo_destroy(cr);
        cairo_surface_flush(frame.surface());
        written = png->append(frame.row(top), frame.stride(), rows);
        frame.release(top, rows);  // a page shared with the next band stays for it
    }
    if (written) written = png->finish();
    if (!written) {
        Log::write("Renderer: cannot write " + path + ": " + written.error());
        return false;
    }
    return true;
}

}  // namespace kit
