// The web view's page path on arbitrary bytes: parsing, laying out at two widths, drawing, the
// page's text and taps at a few points never crash, and every picture the page asks for comes
// back as one resolved address (asked once).
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "kit/ui/WebDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string html(reinterpret_cast<const char*>(data), size);
    // Every picture the page names is "there", so layout and drawing take the picture paths too.
    static cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    kit::WebDocument page(html, "http://127.0.0.1/dir/page?x=1",
                          [](const std::string&) { return kit::WebImage{picture, {8, 6}}; });
    std::set<std::string> asked;
    for (const auto& url : page.takeImageRequests()) {
        if (!asked.insert(url).second) std::abort();  // asked twice
    }
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 160, 240);
    cairo_t* cr = cairo_create(surface);
    for (int width : {320, 37}) {
        page.layout(width, 480);
        page.draw(cr, {0, 0, 160, 240});
        for (auto [x, y] : {std::pair{5, 5}, std::pair{width / 2, 40}, std::pair{10, page.height() - 2}}) {
            auto hit = page.tap(x, y);
            if (hit.kind != kit::WebDocument::Activation::Kind::None && hit.url.empty()) std::abort();
        }
    }
    (void)page.text();
    (void)page.title();
    cairo_destroy(cr);
    return 0;
}
