#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Geometry.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kit {

// A picture a page shows: a cairo surface and its size in points.
struct WebImage {
    cairo_surface_t* surface = nullptr;
    Size size;
};

// One HTML page, parsed, laid out and drawn with litehtml on pango and cairo with the pinned
// fonts. It fetches nothing and runs no scripts: the pictures it names are asked for by address
// (takeImageRequests) and looked up through `images` when laid out and drawn; linked style sheets
// are not loaded, <style> elements and style attributes are. Any input, however malformed, gives
// a document.
class WebDocument {
public:
    // The picture at a (resolved) address, when it has arrived.
    using ImageLookup = std::function<std::optional<WebImage>(const std::string& url)>;

    // Elements nested deeper than this make the page too complex to show; so do tables nested in
    // tables deeper than kMaxTableNesting, whose layout time doubles with every level.
    static constexpr int kMaxNestingDepth = 400;
    static constexpr int kMaxTableNesting = 8;

    WebDocument(const std::string& html, const std::string& baseURL, ImageLookup images);
    ~WebDocument();
    WebDocument(const WebDocument&) = delete;
    WebDocument& operator=(const WebDocument&) = delete;

    // The page nests too deep to be shown; the document is empty.
    bool isTooComplex() const { return tooDeep_; }

    // Lays the page out for a viewport of `width` x `height` points (again after a picture
    // arrived). The page may come out wider than the viewport.
    void layout(int width, int height);
    int width() const;
    int height() const;

    // Draws the part of the page within `clip` (page coordinates) with the page's origin at the
    // context's origin.
    void draw(cairo_t* cr, const Rect& clip);

    // The <title>, and the text a reader sees (white space collapsed), for finding things on it.
    const std::string& title() const;
    std::string text() const;

    // Addresses of the pictures asked for since the last call, resolved, each once.
    std::vector<std::string> takeImageRequests();

    // A tap at a page point: a link (its resolved address), a GET form's submit button (the
    // address with the form's fields as its query), or nothing.
    struct Activation {
        enum class Kind { None, Link, Form } kind = Kind::None;
        std::string url;
    };
    Activation tap(int x, int y);

    // `reference` resolved against the page's base address.
    std::string resolve(const std::string& reference) const;
    // `reference` (surrounding white space ignored) resolved against `base`; the base itself for an
    // empty reference.
    static std::string resolve(const std::string& base, const std::string& reference);

private:
    class Container;
    std::unique_ptr<Container> container_;
    bool tooDeep_ = false;
};

}  // namespace kit
