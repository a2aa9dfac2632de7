/*
 * Wraps litehtml so that a page can be parsed, laid out, drawn with cairo and tapped, and supplies
 * its document_container with pango text, cairo painting and ICU line breaking. The constructor
 * parses an empty page in place of one whose tags or tables nest beyond set limits. Callers run
 * layout with the viewport size before width, height or draw mean anything, and draw passes the
 * cairo context through litehtml as the drawing handle. Images are not fetched here: the container
 * queues each URL litehtml asks for, to be taken with takeImageRequests, and reads sizes and
 * pixels through the ImageLookup callback. A tap first lets litehtml's mouse handling report a
 * link, then looks for a form's submit button and builds a GET query.
 */
#include "kit/ui/WebDocument.h"

#include <cairo.h>
#include <litehtml/litehtml.h>
#include <litehtml/el_text.h>
#include <litehtml/url.h>
#include <pango/pangocairo.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/ui/TextLayout.h"

namespace kit {

namespace {

// The browser's own style sheet: how the elements look before the page's styles.
constexpr const char* kDefaultStyles = R"css(
html, address, blockquote, body, center, dd, div, dl, dt, fieldset, form, footer, header, h1, h2,
h3, h4, h5, h6, hr, legend, li, main, nav, ol, p, pre, section, article, aside, ul, figure,
figcaption, details, summary { display: block; }
head, script, style, title, meta, link, base, noscript, template, area, map, param, datalist,
input[type=hidden], [hidden] { display: none; }
html { color: black; }
body { margin: 8px; line-height: 1.3; }
p, blockquote, dl, figure, pre, ul, ol { margin-top: 1em; margin-bottom: 1em; }
li ul, li ol { margin-top: 0; margin-bottom: 0; }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.83em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4 { margin: 1.33em 0; font-weight: bold; }
h5 { font-size: 0.83em; margin: 1.67em 0; font-weight: bold; }
h6 { font-size: 0.67em; margin: 2.33em 0; font-weight: bold; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: smaller; }
big { font-size: larger; }
sub { vertical-align: sub; font-size: smaller; }
sup { vertical-align: super; font-size: smaller; }
center { text-align: center; }
blockquote { margin-left: 40px; margin-right: 40px; }
pre, code, kbd, samp, tt { font-family: monospace; }
pre { white-space: pre; }
hr { border: 1px inset #aaa; margin: 0.5em auto; }
ul, ol, menu, dir { padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul { list-style-type: circle; }
li { display: list-item; }
dd { margin-left: 40px; }
a:link, a { color: #0000ee; text-decoration: underline; cursor: pointer; }
img { display: inline-block; }
br { display: block; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; padding: 1px; vertical-align: inherit; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
input, select, textarea, button { display: inline-block; font-size: 13px; border: 1px solid #888;
  padding: 2px 4px; background-color: white; color: black; }
input { width: 150px; height: 1.3em; }
input[type=submit], input[type=button], input[type=reset], button { width: auto;
  background-color: #e8e8e8; border-radius: 3px; }
input { white-space: nowrap; overflow: hidden; }
textarea { width: 150px; height: 3em; }
)css";

// Built on first use and never freed, so the default style sheet is parsed once for every
// document. The static's initialisation runs once even with concurrent first callers.
litehtml::context& sharedContext() {
    static litehtml::context* context = [] {
        auto* c = new litehtml::context;
        c->load_master_stylesheet(kDefaultStyles);
        return c;
    }();
    return *context;
}

void setColor(cairo_t* cr, const litehtml::web_color& c) {
    // litehtml's 0–255 channels are scaled to cairo's 0–1: 255 gives 1.0 and 128 gives about
    // 0.502.
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void roundedRectPath(cairo_t* cr, const litehtml::position& p, const litehtml::border_radiuses& r) {
    double x = p.x, y = p.y, w = p.width, h = p.height;
    // Only the horizontal radii are used, each clamped to half the shorter side: a 100×40 box
    // asking for 30 gets 20.
    auto limit = [&](int v) { return std::clamp(static_cast<double>(v), 0.0, std::min(w, h) / 2); };
    double tl = limit(r.top_left_x), tr = limit(r.top_right_x), br = limit(r.bottom_right_x),
           bl = limit(r.bottom_left_x);
    cairo_new_path(cr);
    // With all radii at zero the path is a plain rectangle. Otherwise it runs clockwise from the
    // end of the top-left corner, and each arc is a quarter circle in cairo's y-down angles, so
    // -π/2 to 0 is the top-right corner.
    if (tl + tr + br + bl <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    cairo_move_to(cr, x + tl, y);
    cairo_line_to(cr, x + w - tr, y);
    if (tr > 0) cairo_arc(cr, x + w - tr, y + tr, tr, -M_PI / 2, 0);
    cairo_line_to(cr, x + w, y + h - br);
    if (br > 0) cairo_arc(cr, x + w - br, y + h - br, br, 0, M_PI / 2);
    cairo_line_to(cr, x + bl, y + h);
    if (bl > 0) cairo_arc(cr, x + bl, y + h - bl, bl, M_PI / 2, M_PI);
    cairo_line_to(cr, x, y + tl);
    if (tl > 0) cairo_arc(cr, x + tl, y + tl, tl, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// application/x-www-form-urlencoded: unreserved bytes as they are, space as "+", the rest %XX.
std::string formEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Bytes are read unsigned, so UTF-8 bytes above 0x7F are escaped one by one: "a b/é" becomes
    // "a+b%2F%C3%A9".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string lowered(const char* text) {
    // Null gives an empty string; each byte is lowered on its own.
    std::string out = text ? text : "";
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Roughly how deep the page's elements nest: opening tags less closing ones, leaving out elements
// that hold no content or that the next of their kind closes. Comments and the text of script,
// style, title and textarea elements are skipped.
int nestingDepth(const std::string& html) {
    // Example: "<div><div><p>x</div></div>" gives 2, with the <p> counting neither way.
    static const std::set<std::string> flat = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                               "link", "meta", "param", "source", "track", "wbr", "p",
                                               "li", "td", "th", "tr", "option", "dt", "dd"};
    int depth = 0, deepest = 0;
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] != '<') continue;
        if (html.compare(i, 4, "<!--") == 0) {
            auto end = html.find("-->", i + 4);
            // An unterminated comment or tag ends the scan with the deepest level seen so far.
            if (end == std::string::npos) break;
            // i lands on the '>' of "-->", and the loop's ++i steps past it.
            i = end + 2;
            continue;
        }
        bool closing = i + 1 < html.size() && html[i + 1] == '/';
        std::size_t j = i + 1 + (closing ? 1 : 0);
        std::string name;
        // Names stop at 16 characters. A '<' followed by no letter or digit, as in "<!DOCTYPE" or
        // "< ", is not a tag.
        while (j < html.size() && std::isalnum(static_cast<unsigned char>(html[j])) && name.size() < 16)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[j++])));
        if (name.empty()) continue;
        auto close = html.find('>', j);
        if (close == std::string::npos) break;
        if (!closing && (name == "script" || name == "style" || name == "title" || name == "textarea")) {
            // The first "</name" in any letter case ends the element's text.
            std::size_t end = close;
            for (;;) {
                end = html.find("</", end);
                if (end == std::string::npos) break;
                if (lowered(html.substr(end + 2, name.size()).c_str()) == name) break;
                end += 2;
            }
            if (end == std::string::npos) break;
            // The opening tag was not counted. Resuming at the '<' of the closing tag, which the
            // loop's ++i then skips, keeps the closing tag from being counted either.
            i = end;
            continue;
        }
        i = close;
        // A tag ending in "/>" counts as self-closing.
        if (flat.count(name) || html[close - 1] == '/') continue;
        // Clamped at zero, so stray closing tags can't make later opening tags look shallower.
        depth = std::max(0, depth + (closing ? -1 : 1));
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

// How deep tables (by tag or by style) nest in the parsed page.
int tableNesting(const litehtml::element::ptr& e) {
    // Counts only elements whose computed display is table or inline-table, so a table made by CSS
    // counts as much as a <table>; a table in a cell of a table gives 2. The recursion follows the
    // element tree, whose depth the constructor has already checked through the tag count.
    int deepest = 0;
    for (int i = 0, n = static_cast<int>(e->get_children_count()); i < n; ++i)
        deepest = std::max(deepest, tableNesting(e->get_child(i)));
    const auto display = e->get_display();
    return deepest + (display == litehtml::display_table || display == litehtml::display_inline_table ? 1 : 0);
}

}  // namespace

// The document_container that litehtml calls back into while it lays out, draws and handles
// clicks. Its public fields carry state to WebDocument: title_ from set_caption, requested_ and
// seen_ for image URLs, clicked_ from anchor clicks, and the viewport size, which is 320×480 until
// layout sets it. Fonts are raw Font pointers handed to litehtml as handles, layouts are cached
// per font and text, and clip rectangles stack between set_clip and del_clip.
class WebDocument::Container final : public litehtml::document_container {
public:
    Container(std::string baseURL, ImageLookup images)
        : base_(std::move(baseURL)), images_(std::move(images)), pango_(TextLayout::newContext()) {}

    ~Container() {
        // The document goes first, while the fonts, layouts and pango context it was built with
        // still exist.
        document_.reset();
        for (auto& [text, layout] : layouts_) g_object_unref(layout);
        for (auto* font : fonts_) {
            pango_font_description_free(font->desc);
            delete font;
        }
        g_object_unref(pango_);
    }

    std::shared_ptr<litehtml::document> document_;
    std::string base_;
    ImageLookup images_;
    std::string title_;
    // URLs litehtml asked for, in order, waiting for takeImageRequests.
    std::vector<std::string> requested_;
    // Every URL ever queued, so each URL is reported once per document.
    std::set<std::string> seen_;
    std::string clicked_;
    int viewportWidth_ = 320, viewportHeight_ = 480;

    // A null reference becomes empty, which the static resolve turns into the base itself.
    std::string resolve(const char* reference) const { return WebDocument::resolve(base_, reference ? reference : ""); }

    // --- litehtml::document_container ------------------------------------------------------------

    litehtml::uint_ptr create_font(const char*, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics* fm) override {
        // The requested face is ignored in favour of one fixed family list. Weight 600 and up is
        // bold and anything lighter is normal; the size is clamped to 1–500 pixels. Ascent and
        // descent are pango units rounded up to whole pixels, and the x-height is taken as half
        // the size, at least 1: 16px gives 8.
        auto* font = new Font;
        font->desc = pango_font_description_new();
        pango_font_description_set_family(font->desc, "Liberation Sans,WenQuanYi Micro Hei");
        pango_font_description_set_weight(font->desc, weight >= 600 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(font->desc,
                                          italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        size = std::clamp(size, 1, 500);
        pango_font_description_set_absolute_size(font->desc, size * PANGO_SCALE);
        font->decoration = decoration;
        PangoFontMetrics* m = pango_context_get_metrics(pango_, font->desc, nullptr);
        font->ascent = static_cast<int>(std::ceil(pango_font_metrics_get_ascent(m) / double(PANGO_SCALE)));
        font->descent = static_cast<int>(std::ceil(pango_font_metrics_get_descent(m) / double(PANGO_SCALE)));
        pango_font_metrics_unref(m);
        font->size = size;
        fonts_.push_back(font);
        if (fm) {
            fm->ascent = font->ascent;
            fm->descent = font->descent;
            fm->height = font->ascent + font->descent;
            fm->x_height = std::max(1, size / 2);
            // Spaces are drawn under underline or line-through so the line continues across them.
            fm->draw_spaces = (decoration & (litehtml::font_decoration_underline |
                                             litehtml::font_decoration_linethrough)) != 0;
        }
        // The handle is the Font's address; fonts_ owns it until delete_font or the destructor.
        return reinterpret_cast<litehtml::uint_ptr>(font);
    }

    void delete_font(litehtml::uint_ptr handle) override {
        auto* font = reinterpret_cast<Font*>(handle);
        // Only handles listed in fonts_ are freed, so an unknown or repeated handle does nothing.
        auto it = std::find(fonts_.begin(), fonts_.end(), font);
        if (it == fonts_.end()) return;
        *it = nullptr;
        pango_font_description_free(font->desc);
        delete font;
        fonts_.erase(it);
    }

    int text_width(const char* text, litehtml::uint_ptr handle) override {
        // Measured from the cached layout's logical extents, in pango units, and rounded to the
        // nearest pixel.
        PangoLayout* layout = layoutFor(text, handle);
        if (!layout) return 0;
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        return static_cast<int>(std::lround(logical.width / double(PANGO_SCALE)));
    }

    void draw_text(litehtml::uint_ptr hdc, const char* text, litehtml::uint_ptr handle, litehtml::web_color color,
                   const litehtml::position& pos) override {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        auto* font = reinterpret_cast<Font*>(handle);
        PangoLayout* layout = layoutFor(text, handle);
        if (!layout || !font) return;
        cairo_save(cr);
        applyClip(cr);
        setColor(cr, color);
        // litehtml gives the box, not the baseline. The baseline is the box's bottom less the
        // font's descent, and the layout is moved up by its own baseline to sit on it.
        double baseline = pos.bottom() - font->descent;
        double layoutBaseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
        cairo_move_to(cr, pos.x, baseline - layoutBaseline);
        pango_cairo_show_layout(cr, layout);
        // Decoration lines are size/16 thick, at least 1: a 24px font gives 1.5. The underline
        // sits 1.5 thicknesses below the baseline, line-through 30% of the ascent above it, and
        // overline at the ascent.
        double thickness = std::max(1.0, font->size / 16.0);
        cairo_set_line_width(cr, thickness);
        auto line = [&](double y) {
            cairo_move_to(cr, pos.x, y);
            cairo_line_to(cr, pos.right(), y);
            cairo_stroke(cr);
        };
        if (font->decoration & litehtml::font_decoration_underline) line(baseline + 1.5 * thickness);
        if (font->decoration & litehtml::font_decoration_linethrough) line(baseline - font->ascent * 0.3);
        if (font->decoration & litehtml::font_decoration_overline) line(baseline - font->ascent);
        cairo_restore(cr);
    }

    // 96/72 in integer arithmetic: 12pt gives 16px and 10pt gives 13.
    int pt_to_px(int pt) const override { return pt * 4 / 3; }
    int get_default_font_size() const override { return 16; }
    const char* get_default_font_name() const override { return "sans-serif"; }

    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        cairo_save(cr);
        applyClip(cr);
        // An image marker is drawn only when the lookup has the image; otherwise the marker falls
        // back to a drawn shape.
        if (!marker.image.empty()) {
            if (auto image = images_(resolve(marker.image.c_str()))) {
                paintImage(cr, *image, marker.pos.x, marker.pos.y, marker.pos.width, marker.pos.height);
                cairo_restore(cr);
                return;
            }
        }
        setColor(cr, marker.color);
        const auto& p = marker.pos;
        // At least 2 pixels. A circle is a 1px outline inset half a pixel, a square fills the
        // whole marker box, and every other type is a filled disc.
        double size = std::max(2, std::min(p.width, p.height));
        double cx = p.x + p.width / 2.0, cy = p.y + p.height / 2.0;
        switch (marker.marker_type) {
            case litehtml::list_style_type_none:
                break;
            case litehtml::list_style_type_circle:
                cairo_set_line_width(cr, 1);
                cairo_arc(cr, cx, cy, size / 2 - 0.5, 0, 2 * M_PI);
                cairo_stroke(cr);
                break;
            case litehtml::list_style_type_square:
                cairo_rectangle(cr, p.x, p.y, p.width, p.height);
                cairo_fill(cr);
                break;
            default:
                cairo_arc(cr, cx, cy, size / 2, 0, 2 * M_PI);
                cairo_fill(cr);
                break;
        }
        cairo_restore(cr);
    }

    void load_image(const char* src, const char*, bool) override {
        std::string url = resolve(src);
        // Empty URLs and URLs already seen are dropped, so each URL is queued once.
        if (url.empty() || !seen_.insert(url).second) return;
        requested_.push_back(url);
    }

    void get_image_size(const char* src, const char*, litehtml::size& sz) override {
        // The size is 0×0 until the lookup knows the image; known sizes are rounded to whole
        // pixels.
        if (auto image = images_(resolve(src))) {
            sz.width = static_cast<int>(std::lround(image->size.width));
            sz.height = static_cast<int>(std::lround(image->size.height));
        } else {
            sz.width = sz.height = 0;
        }
    }

    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        cairo_save(cr);
        applyClip(cr);
        // Painting is clipped to the rounded border box and then to the clip box, so it stays
        // inside both.
        roundedRectPath(cr, bg.border_box, bg.border_radius);
        cairo_clip(cr);
        cairo_rectangle(cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height);
        cairo_clip(cr);
        if (bg.color.alpha) {
            setColor(cr, bg.color);
            cairo_paint(cr);
        }
        std::optional<WebImage> image;
        if (!bg.image.empty()) image = images_(resolve(bg.image.c_str()));
        if (image && image->surface && bg.image_size.width > 0 && bg.image_size.height > 0) {
            double w = bg.image_size.width, h = bg.image_size.height;
            double x0 = bg.position_x, y0 = bg.position_y;
            bool repeatX = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
            bool repeatY = bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
            const auto& clip = bg.clip_box;
            // On a repeating axis the start shifts by whole tiles to the last tile start at or
            // before the clip edge: position 130, clip edge 0 and tile width 50 give ceil(2.6)=3
            // tiles back, so -20.
            if (repeatX) x0 -= std::ceil((x0 - clip.x) / w) * w;
            if (repeatY) y0 -= std::ceil((y0 - clip.y) / h) * h;
            int tiles = 0;
            // At most 10000 tiles are drawn; a non-repeating axis draws a single tile at its
            // position.
            for (double y = y0; y < clip.bottom() && tiles < 10000; y += h) {
                for (double x = x0; x < clip.right() && tiles < 10000; x += w, ++tiles) {
                    paintImage(cr, *image, x, y, w, h);
                    if (!repeatX) break;
                }
                if (!repeatY) break;
            }
        }
        cairo_restore(cr);
    }

    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p, bool) override {
        auto* cr = reinterpret_cast<cairo_t*>(hdc);
        cairo_save(cr);
        applyClip(cr);
        auto visible = [](const litehtml::border& side) {
            return side.width > 0 && side.style != litehtml::border_style_none &&
                   side.style != litehtml::border_style_hidden;
        };
        // A side that isn't visible counts as width 0, so its neighbours' inner corners are not
        // inset for it.
        int l = visible(b.left) ? b.left.width : 0, t = visible(b.top) ? b.top.width : 0,
            r = visible(b.right) ? b.right.width : 0, bo = visible(b.bottom) ? b.bottom.width : 0;
        double x = p.x, y = p.y, w = p.width, h = p.height;
        auto side = [&](const litehtml::border& border, std::initializer_list<std::pair<double, double>> points) {
            setColor(cr, border.color);
            cairo_new_path(cr);
            bool first = true;
            for (auto [px, py] : points) {
                if (first) cairo_move_to(cr, px, py);
                else cairo_line_to(cr, px, py);
                first = false;
            }
            cairo_close_path(cr);
            cairo_fill(cr);
        };
        // Each side is a filled trapezoid whose inner edge is inset by the neighbouring widths, so
        // the sides meet in mitred corners; radii and dash styles are not drawn. The top of a
        // 100-wide box with left 2, right 4 and top 3 is (0,0), (100,0), (96,3), (2,3).
        if (t) side(b.top, {{x, y}, {x + w, y}, {x + w - r, y + t}, {x + l, y + t}});
        if (bo) side(b.bottom, {{x, y + h}, {x + w, y + h}, {x + w - r, y + h - bo}, {x + l, y + h - bo}});
        if (l) side(b.left, {{x, y}, {x + l, y + t}, {x + l, y + h - bo}, {x, y + h}});
        if (r) side(b.right, {{x + w, y}, {x + w - r, y + t}, {x + w - r, y + h - bo}, {x + w, y + h}});
        cairo_restore(cr);
    }

    void set_caption(const char* caption) override { title_ = caption ? caption : ""; }
    void set_base_url(const char* base) override {
        // Resolved against the current base, so a relative base address works; an empty one is
        // ignored.
        if (base && *base) base_ = resolve(base);
    }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    // Recorded for tap, which clears it before each tap and reads it after.
    void on_anchor_click(const char* url, const litehtml::element::ptr&) override { clicked_ = resolve(url); }
    void set_cursor(const char*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
        // Latin letters only; other scripts have no case to change here.
        bool start = true;
        for (auto& c : text) {
            auto u = static_cast<unsigned char>(c);
            if (tt == litehtml::text_transform_uppercase || (tt == litehtml::text_transform_capitalize && start))
                c = static_cast<char>(std::toupper(u));
            else if (tt == litehtml::text_transform_lowercase)
                c = static_cast<char>(std::tolower(u));
            // Capitalize uppercases a byte at the start or after whitespace; each byte is changed
            // on its own.
            start = std::isspace(u) != 0;
        }
    }
    // Linked style sheets come back empty, so only the page's own style rules and the default
    // sheet apply.
    void import_css(litehtml::tstring& text, const litehtml::tstring&, litehtml::tstring&) override { text.clear(); }
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override {
        // The radii and the two flags are ignored. The rectangles stack until del_clip pops them,
        // and applyClip sets them on each drawing call.
        clips_.push_back(pos);
    }
    void del_clip() override {
        if (!clips_.empty()) clips_.pop_back();
    }
    void get_client_rect(litehtml::position& client) const override {
        // The viewport at the origin, as set by layout.
        client = litehtml::position(0, 0, viewportWidth_, viewportHeight_);
    }
    // An <input> shows its value as its text (buttons their label, passwords as dots); every
    // other element is litehtml's own.
    std::shared_ptr<litehtml::element> create_element(const char* tag, const litehtml::string_map& attributes,
                                                      const std::shared_ptr<litehtml::document>& doc) override {
        // Returning nullptr leaves the element to litehtml; the input types listed below are left
        // to it as well.
        if (lowered(tag) != "input") return nullptr;
        auto attribute = [&](const char* name, const char* fallback) {
            auto it = attributes.find(name);
            return it == attributes.end() ? std::string(fallback) : it->second;
        };
        std::string type = lowered(attribute("type", "text").c_str());
        if (type == "hidden" || type == "checkbox" || type == "radio" || type == "file" || type == "image")
            return nullptr;
        // A submit or reset input without a value gets a default label.
        std::string value = attribute("value", type == "submit" ? "提交" : type == "reset" ? "重置" : "");
        if (type == "password") {
            std::size_t count = 0;
            // Counts characters, not bytes, by skipping UTF-8 continuation bytes: "pässword" has 9
            // bytes and gives 8 dots, capped at 64.
            for (unsigned char c : value) count += (c & 0xC0) != 0x80;
            value.clear();
            for (std::size_t i = 0; i < std::min<std::size_t>(count, 64); ++i) value += "\u2022";
        }
        auto element = std::make_shared<litehtml::html_tag>(doc);
        if (!value.empty()) element->appendChild(std::make_shared<litehtml::el_text>(value.c_str(), doc));
        return element;
    }
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        // Width and height follow layout's viewport so media queries match the laid-out size; the
        // other values are fixed.
        media.width = media.device_width = viewportWidth_;
        media.height = media.device_height = viewportHeight_;
        media.color = 8;
        media.color_index = 256;
        media.monochrome = 0;
        media.resolution = 163;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "zh";
        culture = "CN";
    }

    // The engine may start a new line before any word it is given, so the words are the pieces
    // between the places where a line may break, found by ICU's line breaker (the rules pango
    // breaks our labels by): Chinese text breaks between characters, but never before "，" or "、".
    void split_text(const char* text, const std::function<void(const char*)>& on_word,
                    const std::function<void(const char*)>& on_space) override {
        // Before each byte, the break offsets at or before it are used up, and a break exactly at
        // this byte ends the word so far. Whitespace bytes always end a word and are passed on one
        // by one. If ICU breaks "你好，世界" at bytes 3, 9, 12 and 15, as the rules above say, the
        // words are "你", "好，", "世" and "界".
        const std::size_t size = std::strlen(text);
        std::vector<std::size_t> breaks = lineBreaks(text, size);
        auto nextBreak = breaks.begin();
        std::string word;
        auto flush = [&] {
            if (!word.empty()) on_word(word.c_str());
            word.clear();
        };
        for (std::size_t at = 0; at < size; ++at) {
            while (nextBreak != breaks.end() && *nextBreak <= at) {
                if (*nextBreak == at) flush();
                ++nextBreak;
            }
            const char c = text[at];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                flush();
                on_space(std::string(1, c).c_str());
            } else {
                word += c;
            }
        }
        // The break at the text's end is never reached inside the loop, so the last word is sent
        // here.
        flush();
    }

    void paintImage(cairo_t* cr, const WebImage& image, double x, double y, double w, double h) {
        // Empty images or rectangles draw nothing. Otherwise the surface's pixels are scaled to
        // fill w×h, clipped to that rectangle, with good-quality filtering.
        if (!image.surface || w <= 0 || h <= 0 || image.size.width <= 0 || image.size.height <= 0) return;
        cairo_save(cr);
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        int pw = cairo_image_surface_get_width(image.surface), ph = cairo_image_surface_get_height(image.surface);
        if (pw > 0 && ph > 0) cairo_scale(cr, w / pw, h / ph);
        cairo_set_source_surface(cr, image.surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    }

private:
    struct Font {
        PangoFontDescription* desc = nullptr;
        unsigned decoration = 0;
        int ascent = 0, descent = 0, size = 16;
    };

    PangoLayout* layoutFor(const char* text, litehtml::uint_ptr handle) {
        auto* font = reinterpret_cast<Font*>(handle);
        if (!font || !text) return nullptr;
        // The key is the font's address, a unit separator and the text, so the address digits
        // can't run into the text. Each layout is kept until the container goes.
        std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(font));
        key += '\x1f';
        key += text;
        auto it = layouts_.find(key);
        if (it != layouts_.end()) return it->second;
        PangoLayout* layout = pango_layout_new(pango_);
        pango_layout_set_font_description(layout, font->desc);
        pango_layout_set_text(layout, text, -1);
        layouts_.emplace(std::move(key), layout);
        return layout;
    }

    // The byte offsets after which a line may break, in order (the text's end included); none when
    // ICU cannot break the text.
    std::vector<std::size_t> lineBreaks(const char* text, std::size_t size) {
        std::vector<std::size_t> breaks;
        // Offsets come back as int32_t, so longer text gets no breaks.
        if (size > static_cast<std::size_t>(INT32_MAX)) return breaks;
        UErrorCode status = U_ZERO_ERROR;
        // Made once per container and reused; if making it fails, it stays null and is tried again
        // on the next call.
        if (!lineBreaker_) {
            lineBreaker_.reset(icu::BreakIterator::createLineInstance(icu::Locale("zh", "CN"), status));
            if (U_FAILURE(status)) lineBreaker_.reset();
        }
        if (!lineBreaker_) return breaks;
        // On UTF-8 text ICU's offsets are byte offsets.
        UText* utf8 = utext_openUTF8(nullptr, text, static_cast<int64_t>(size), &status);
        if (U_SUCCESS(status)) lineBreaker_->setText(utf8, status);
        if (U_SUCCESS(status)) {
            for (int32_t at = lineBreaker_->next(); at != icu::BreakIterator::DONE; at = lineBreaker_->next())
                breaks.push_back(static_cast<std::size_t>(at));
        }
        utext_close(utf8);
        return breaks;
    }

    // Callers wrap this in cairo_save and cairo_restore, so the clip lasts only for that drawing
    // call.
    void applyClip(cairo_t* cr) {
        for (const auto& c : clips_) cairo_rectangle(cr, c.x, c.y, c.width, c.height);
        if (!clips_.empty()) cairo_clip(cr);
    }

    PangoContext* pango_;
    std::vector<Font*> fonts_;
    std::unordered_map<std::string, PangoLayout*> layouts_;
    std::vector<litehtml::position> clips_;
    std::unique_ptr<icu::BreakIterator> lineBreaker_;
};

WebDocument::WebDocument(const std::string& html, const std::string& baseURL, ImageLookup images)
    : container_(std::make_unique<Container>(baseURL, std::move(images))) {
    // The engine's time grows much faster than the depth of the element tree; a page nested
    // deeper than any real one is not parsed at all.
    tooDeep_ = nestingDepth(html) > kMaxNestingDepth;
    // An empty string takes the place of a too-deep page, so document_ still exists and every
    // method works on an empty page.
    container_->document_ =
        litehtml::document::createFromUTF8(tooDeep_ ? "" : html.c_str(), container_.get(), &sharedContext());
    // Parsing is quick; the layout of tables in tables is what takes long.
    const auto root = container_->document_ ? container_->document_->root() : nullptr;
    // Checked on the parsed tree, after parsing but before any layout, so a page that fails is
    // parsed a second time as empty.
    if (!tooDeep_ && root && tableNesting(root) > kMaxTableNesting) {
        tooDeep_ = true;
        container_->document_ = litehtml::document::createFromUTF8("", container_.get(), &sharedContext());
    }
}

WebDocument::~WebDocument() = default;

void WebDocument::layout(int width, int height) {
    // Each size is at least 1. media_changed re-runs media queries for the new size before render.
    // render lays out at the width only, so the height reaches litehtml only through the media
    // features and the client rect.
    container_->viewportWidth_ = std::max(1, width);
    container_->viewportHeight_ = std::max(1, height);
    if (container_->document_) {
        container_->document_->media_changed();
        container_->document_->render(container_->viewportWidth_);
    }
}

int WebDocument::width() const {
    // Both sizes are 0 without a document and otherwise reflect the last layout.
    return container_->document_ ? container_->document_->width() : 0;
}

int WebDocument::height() const {
    return container_->document_ ? container_->document_->height() : 0;
}

void WebDocument::draw(cairo_t* cr, const Rect& clip) {
    if (!container_->document_) return;
    // The clip is widened to whole pixels plus one on the right and bottom: x 10.5 and width 20.2
    // give x 10 and width 22.
    litehtml::position area(static_cast<int>(std::floor(clip.x())), static_cast<int>(std::floor(clip.y())),
                            static_cast<int>(std::ceil(clip.width())) + 1, static_cast<int>(std::ceil(clip.height())) + 1);
    // Drawn at offset 0,0, so page coordinates are the context's coordinates.
    container_->document_->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &area);
}

const std::string& WebDocument::title() const {
    return container_->title_;
}

std::string WebDocument::text() const {
    if (!container_->document_ || !container_->document_->root()) return {};
    // The body's text, with a break after every block so that words of neighbouring blocks stay apart.
    std::string all;
    std::function<void(const litehtml::element::ptr&, int)> walk = [&](const litehtml::element::ptr& e, int depth) {
        // Depth is capped at 500. Hidden subtrees are skipped, leaves add their text, and any
        // non-inline element adds a space after its children.
        if (depth > 500) return;
        if (e->get_display() == litehtml::display_none) return;
        std::size_t count = e->get_children_count();
        if (count == 0) {
            e->get_text(all);
            return;
        }
        for (std::size_t i = 0; i < count; ++i) walk(e->get_child(static_cast<int>(i)), depth + 1);
        if (e->get_display() != litehtml::display_inline) all += ' ';
    };
    walk(container_->document_->root(), 0);
    std::string out;
    bool space = true;
    // Whitespace runs collapse to one space and leading space is dropped: "<p>a</p><p>b  c</p>"
    // gives "a b c".
    for (char c : all) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!space) out += ' ';
            space = true;
        } else {
            out += c;
            space = false;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::vector<std::string> WebDocument::takeImageRequests() {
    // Hands over the queue and leaves it empty; seen_ keeps each URL from coming back.
    return std::exchange(container_->requested_, {});
}

std::string WebDocument::resolve(const std::string& reference) const {
    return container_->resolve(reference.c_str());
}

std::string WebDocument::resolve(const std::string& base, const std::string& reference) {
    auto first = reference.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return base;
    std::string ref = reference.substr(first, reference.find_last_not_of(" \t\r\n") - first + 1);
    if (base.empty()) return ref;
    return litehtml::resolve(litehtml::url(base), litehtml::url(ref)).string();
}

WebDocument::Activation WebDocument::tap(int x, int y) {
    auto& doc = container_->document_;
    if (!doc) return {};
    // Cleared so that a link from an earlier tap isn't reported. The press, release and leave at
    // the point let litehtml run its anchor handling, which fills clicked_ through
    // on_anchor_click. A link wins over any form button.
    container_->clicked_.clear();
    litehtml::position::vector boxes;
    doc->on_lbutton_down(x, y, x, y, boxes);
    doc->on_lbutton_up(x, y, x, y, boxes);
    doc->on_mouse_leave(boxes);
    if (!container_->clicked_.empty()) return {Activation::Kind::Link, container_->clicked_};

    // A submit button of a form: the form's fields go to its action as a query.
    auto root = doc->root();
    if (!root) return {};
    auto el = root->get_element_by_point(x, y, x, y);
    litehtml::element::ptr button;
    // Finds the nearest submit input, image input or button at or above the tapped element; a
    // button with no type submits.
    for (auto e = el; e; e = e->parent()) {
        std::string tag = lowered(e->get_tagName());
        std::string type = lowered(e->get_attr("type", ""));
        if ((tag == "input" && (type == "submit" || type == "image")) ||
            (tag == "button" && (type.empty() || type == "submit"))) {
            button = e;
            break;
        }
    }
    if (!button) return {};
    litehtml::element::ptr form;
    for (auto e = button->parent(); e; e = e->parent()) {
        if (lowered(e->get_tagName()) == "form") {
            form = e;
            break;
        }
    }
    if (!form) return {};
    std::string method = lowered(form->get_attr("method", "get"));
    // Only GET forms, or forms with an empty method, are submitted; others give an empty
    // Activation.
    if (method != "get" && !method.empty()) return {};
    std::string query;
    auto add = [&](const char* name, const std::string& value) {
        // Fields without a name are skipped, and pairs are joined by '&'.
        if (!name || !*name) return;
        if (!query.empty()) query += '&';
        query += formEncode(name) + "=" + formEncode(value);
    };
    std::function<void(const litehtml::element::ptr&)> collect = [&](const litehtml::element::ptr& e) {
        // Fields are gathered depth-first in document order, without looking inside a control. A
        // disabled input is skipped, only the tapped button counts among buttons, checked boxes
        // default to "on", and file inputs are left out.
        std::string tag = lowered(e->get_tagName());
        if (tag == "input") {
            std::string type = lowered(e->get_attr("type", "text"));
            if (e->get_attr("disabled")) return;
            if (type == "submit" || type == "image" || type == "button" || type == "reset") {
                if (e == button) add(e->get_attr("name"), e->get_attr("value", ""));
            } else if (type == "checkbox" || type == "radio") {
                if (e->get_attr("checked")) add(e->get_attr("name"), e->get_attr("value", "on"));
            } else if (type != "file") {
                add(e->get_attr("name"), e->get_attr("value", ""));
            }
            return;
        }
        if (tag == "button") {
            if (e == button) add(e->get_attr("name"), e->get_attr("value", ""));
            return;
        }
        if (tag == "textarea") {
            std::string text;
            e->get_text(text);
            add(e->get_attr("name"), text);
            return;
        }
        if (tag == "select") {
            litehtml::element::ptr chosen;
            for (std::size_t i = 0; i < e->get_children_count(); ++i) {
                auto option = e->get_child(static_cast<int>(i));
                if (lowered(option->get_tagName()) != "option") continue;
                // The first option marked selected wins, or else the first option. Its value
                // attribute is sent, or its text if it has none.
                if (!chosen || option->get_attr("selected")) chosen = option;
                if (option->get_attr("selected")) break;
            }
            if (chosen) {
                std::string text;
                chosen->get_text(text);
                add(e->get_attr("name"), chosen->get_attr("value") ? chosen->get_attr("value") : text);
            }
            return;
        }
        for (std::size_t i = 0; i < e->get_children_count(); ++i) collect(e->get_child(static_cast<int>(i)));
    };
    collect(form);
    // The action is resolved against the base, so an empty one gives the base. Its query and
    // fragment are cut, and the fields follow one '?': action "/s?x=1#top" with field q "a b" ends
    // in "/s?q=a+b".
    std::string action = container_->resolve(form->get_attr("action", ""));
    auto cut = action.find_first_of("?#");
    if (cut != std::string::npos) action.resize(cut);
    return {Activation::Kind::Form, action + "?" + query};
}

}  // namespace kit
