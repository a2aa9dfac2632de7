// The floor under the app's start-up: the least any program must do to show the app's first frame.
// It takes the pinned fonts (the app's own fontconfig file, so the same font files are scanned and
// opened), lays out and draws one line of Chinese with pango and cairo on a white 750x1334 frame,
// the phone's screen at its scale, and writes it as the app writes a frame: straight from the
// surface with libpng's fast setting. No kit and no desktop library: only fontconfig, pango, cairo
// and libpng are loaded.
//
//   bench_LeanFrame FONTS.CONF OUT.png
//
// bench/startup.sh times it against `ovidra --headless`, both to their first frame's file.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <png.h>

#include <bit>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_LeanFrame FONTS.CONF OUT.png\n");
        return 2;
    }
    FcConfig* config = FcConfigCreate();
    if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(argv[1]), FcTrue) ||
        !FcConfigBuildFonts(config)) {
        std::fprintf(stderr, "bench_LeanFrame: cannot load %s\n", argv[1]);
        return 1;
    }
    FcConfigSetCurrent(config);
    FcConfigDestroy(config);

    constexpr int kWidth = 750, kHeight = 1334;
    constexpr double kScale = 2;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, kScale, kScale);

    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    PangoContext* context = pango_font_map_create_context(map);
    pango_cairo_update_context(cr, context);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* font =
        pango_font_description_from_string("Liberation Sans,WenQuanYi Micro Hei 17px");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, "请稍候，正在定位", -1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 20, 40);
    pango_cairo_show_layout(cr, layout);
    cairo_surface_flush(surface);

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    image.flags = PNG_IMAGE_FLAG_FAST;
    std::FILE* file = std::fopen(argv[2], "wb");
    const bool written =
        file && png_image_write_to_stdio(&image, file, 0, cairo_image_surface_get_data(surface),
                                         cairo_image_surface_get_stride(surface), nullptr);
    png_image_free(&image);
    const bool closed = file && std::fclose(file) == 0;
    // Freed as a program that goes on would free them (the process's end is not timed).
    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return written && closed ? 0 : 1;
}
