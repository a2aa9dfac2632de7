// A text is laid out once, in points, and drawn at every scale from that one layout. What a frame
// shows must be what a layout made for the frame's own scale shows: the same glyphs in the same
// pixels, wrapped, aligned and cut off alike.
#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/ui/Font.h"
#include "kit/ui/TextLayout.h"

using namespace kit;

namespace {

// An ARGB32 image of width and height points at the given scale, painted white. For example, 160
// by 120 at 1.5x is 240 by 180 pixels. The scale is applied after the paint, and the dark source
// colour is left current for drawing.
struct Frame {
    cairo_surface_t* surface;
    cairo_t* cr;
    Frame(double scale, double width, double height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width * scale),
                                             static_cast<int>(height * scale))),
          cr(cairo_create(surface)) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, scale, scale);
        cairo_set_source_rgb(cr, 0.1, 0.2, 0.3);
    }
    // The context is destroyed before the surface it draws on.
    ~Frame() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // Flushes pending drawing first, then copies every row including stride padding, so two frames
    // of the same size compare byte for byte.
    std::vector<unsigned char> pixels() {
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        return {data, data + cairo_image_surface_get_stride(surface) * cairo_image_surface_get_height(surface)};
    }
};

}  // namespace

TEST(TextLayout, DrawnAtAnyScaleAsALayoutMadeForThatScale) {
    struct Case {
        const char* text;
        Font font;
        double width;  // 0: one line
        TextAlignment alignment;
    } cases[] = {
        {"定位 Ovidra 1", Font::systemFont(17), 0, TextAlignment::Left},
        {"北京市", Font::boldSystemFont(17), 0, TextAlignment::Left},
        {"未实名认证 138****8000", Font::systemFont(14), 0, TextAlignment::Left},
        {"网吧 Ovidra 定位：北京市海淀区中关村大街 27 号", Font::systemFont(15), 120, TextAlignment::Center},
        {"one two three four five six seven eight", Font::systemFont(10), 90, TextAlignment::Right},
    };
    // 1.5 gives a scale that does not divide pixels evenly, and the fractional origin below keeps
    // glyphs off the pixel grid at every scale.
    const double scales[] = {1, 2, 3, 1.5};
    const Point origin{3.3, 5.7};
    for (const auto& c : cases) {
        for (double scale : scales) {
            SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(scale) + "x");
            // One layout in points per case and scale, drawn into a frame with that scale's
            // matrix.
            const TextLayout laidOut(c.text, c.font, c.width, LineBreakMode::WordWrap, 0, c.alignment);
            const Size size = laidOut.size();
            Frame ours(scale, 160, 120), theirs(scale, 160, 120);
            laidOut.draw(ours.cr, origin);

            // The same text laid out by pango for the frame's own matrix, drawn where ours is.
            PangoContext* context = TextLayout::newContext();
            // Applies theirs' scaled matrix to the context, so pango lays out and hints for that
            // scale.
            pango_cairo_update_context(theirs.cr, context);
            PangoLayout* layout = pango_layout_new(context);
            PangoFontDescription* desc = pango_font_description_new();
            pango_font_description_set_family(desc, "Liberation Sans,WenQuanYi Micro Hei,Noto Color Emoji");
            pango_font_description_set_weight(desc, c.font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
            // Absolute size in Pango units: the point size times PANGO_SCALE.
            pango_font_description_set_absolute_size(desc, c.font.pointSize() * PANGO_SCALE);
            pango_layout_set_font_description(layout, desc);
            pango_layout_set_text(layout, c.text, static_cast<int>(std::strlen(c.text)));
            if (c.width > 0) {
                // A nonzero width wraps in Pango units, at words first and then at characters. A
                // width of 0 leaves a single line.
                pango_layout_set_width(layout, static_cast<int>(c.width * PANGO_SCALE));
                pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            }
            pango_layout_set_alignment(layout, c.alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                               : c.alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                                     : PANGO_ALIGN_LEFT);
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            // The heights must match exactly, not just within rounding.
            EXPECT_DOUBLE_EQ(static_cast<double>(logical.height) / PANGO_SCALE, size.height);
            // Clips to the box ours reports, so text ours cuts off is cut off in the reference
            // too.
            cairo_rectangle(theirs.cr, origin.x, origin.y, size.width + 1e-6, size.height);
            cairo_clip(theirs.cr);
            // Shifts left by the logical x offset, which alignment within a set width can make
            // nonzero, so the logical box starts at origin as ours does.
            cairo_move_to(theirs.cr, origin.x - static_cast<double>(logical.x) / PANGO_SCALE, origin.y);
            pango_cairo_show_layout(theirs.cr, layout);
            pango_font_description_free(desc);
            g_object_unref(layout);
            // The test owns the context newContext returns and releases it along with the layout
            // and description.
            g_object_unref(context);

            EXPECT_TRUE(ours.pixels() == theirs.pixels());
            // Comparing with a blank frame catches a case where both sides drew nothing and would
            // compare equal anyway.
            EXPECT_FALSE(ours.pixels() == Frame(scale, 160, 120).pixels()) << "nothing drawn";
        }
    }
}
