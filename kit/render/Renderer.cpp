#include "kit/render/Renderer.h"

#include <cairo.h>

#include <cmath>
#include <fstream>

#include "kit/foundation/Log.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit {

namespace {

void setColor(cairo_t* cr, Color c) {
    Color k = c.clamped();
    cairo_set_source_rgba(cr, k.r, k.g, k.b, k.a);
}

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<Data*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void Renderer::draw(View& root, cairo_t* cr) {
    Window::layoutForDisplay(root);
    drawView(root, cr, true);
}

void Renderer::drawView(View& view, cairo_t* cr, bool isRoot) {
    if (view.isHidden() || view.alpha() < 0.01) return;
    Rect frame = view.frame();
    Rect local{0, 0, frame.width(), frame.height()};
    double radius = view.cornerRadius();

    cairo_save(cr);
    if (!isRoot) cairo_translate(cr, frame.x(), frame.y());
    bool group = view.alpha() < 1;
    if (group) cairo_push_group(cr);

    GraphicsContext context(cr);
    if (view.backgroundColor().a > 0) {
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

    if (view.borderWidth() > 0 && view.borderColor().a > 0) {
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
    if (!(scale > 0)) scale = 1;
    Rect b = root.bounds();
    int width = std::max(1, static_cast<int>(std::ceil(b.width() * scale)));
    int height = std::max(1, static_cast<int>(std::ceil(b.height() * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    setColor(cr, Color::whiteColor());
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    draw(root, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    Bitmap out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            std::uint32_t px = row[x];
            std::uint32_t a = px >> 24;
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
    cairo_surface_destroy(surface);
    return out;
}

Data Renderer::renderToPng(View& root, double scale) {
    if (!(scale > 0)) scale = 1;
    Rect b = root.bounds();
    int width = std::max(1, static_cast<int>(std::ceil(b.width() * scale)));
    int height = std::max(1, static_cast<int>(std::ceil(b.height() * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    setColor(cr, Color::whiteColor());
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    draw(root, cr);
    cairo_destroy(cr);
    Data png;
    cairo_surface_write_to_png_stream(surface, appendTo, &png);
    cairo_surface_destroy(surface);
    return png;
}

bool Renderer::renderToFile(View& root, const std::string& path, double scale) {
    Data png = renderToPng(root, scale);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out ||
        !out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()))) {
        Log::write("Renderer: cannot write " + path);
        return false;
    }
    return true;
}

}  // namespace kit
