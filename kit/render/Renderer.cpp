#include "kit/render/Renderer.h"

#include <cairo.h>

#include <cmath>

#include "kit/foundation/Log.h"
#include "kit/render/RenderSurface.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {

void Renderer::draw(View& root, cairo_t* cr) {
    prepare(root, cr);
    drawPrepared(root, cr);
}

void Renderer::drawPrepared(View& root, cairo_t* cr) {
    drawView(root, cr, true);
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

// The walk drawView() takes, with the same skips and clips, and nothing painted.
void Renderer::prepareView(View& view, cairo_t* cr, bool isRoot) {
    if (view.isHidden() || view.alpha() < 0.01) return;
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

void Renderer::drawView(View& view, cairo_t* cr, bool isRoot) {
    if (view.isHidden() || view.alpha() < 0.01) return;
    Rect frame = view.frame();
    Rect local{0, 0, frame.width(), frame.height()};
    double radius = view.cornerRadius();

    cairo_save(cr);
    enterFrame(view, cr, isRoot);
    // A view wholly outside the clip paints nothing of its own (background and border lie within
    // its bounds); when it also clips its subviews, nothing of its subtree shows either. Pages of
    // a pager beside the one shown and rows scrolled away cost no drawing.
    const bool outside = GraphicsContext(cr).isOutsideClip(local);
    if (outside && view.clipsToBounds()) {
        cairo_restore(cr);
        return;
    }
    bool group = view.alpha() < 1;
    if (group) cairo_push_group(cr);

    GraphicsContext context(cr);
    if (view.backgroundColor().a > 0 && !outside) {
        context.setFillColor(view.backgroundColor());
        context.fillRoundedRect(local, radius);
    }
    if (view.clipsToBounds()) context.clipToRoundedRect(local, radius);

    Rect b = view.bounds();
    cairo_translate(cr, -b.x(), -b.y());
    cairo_save(cr);
    GraphicsContext own(cr);
    view.draw(own, b);
    cairo_restore(cr);
    view.clearNeedsDisplay();
    auto subviews = view.subviews();
    for (auto& sub : subviews) drawView(*sub, cr, false);
    cairo_translate(cr, b.x(), b.y());

    if (view.borderWidth() > 0 && view.borderColor().a > 0 && !outside) {
        double w = view.borderWidth();
        context.setStrokeColor(view.borderColor());
        context.setLineWidth(w);
        context.strokeRoundedRect(local.insetBy(w / 2, w / 2), std::max(0.0, radius - w / 2));
    }

    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::clamp(view.alpha(), 0.0, 1.0));
    }
    cairo_restore(cr);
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

bool Renderer::renderToFile(View& root, const std::string& path, double scale) {
    RenderSurface surface(root.bounds().size, scale);
    surface.draw(root);
    if (!surface.writePng(path)) {
        Log::write("Renderer: cannot write " + path);
        return false;
    }
    return true;
}

}  // namespace kit
