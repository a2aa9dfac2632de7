#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/ui/Font.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/TextRun.h"
#include "kit/ui/TextTypes.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoContext PangoContext;

namespace kit {

// One laid-out text (pango) on the pinned fonts, shared by measurement (Font, Label) and drawing
// (GraphicsContext). Internal to kit/ui and kit/render.
class TextLayout {
public:
    // width <= 0: unbounded (no wrapping). maxLines 0: no limit. Laid out in points, once, for
    // measuring and for drawing at any scale: cairo makes the glyphs for the scale it draws at
    // from the same faces, and a layout made for that scale would have the same numbers (no
    // hinting, unrounded positions), so the faces are not loaded again for each scale.
    TextLayout(const std::string& text, const Font& font, double width, LineBreakMode mode, int maxLines,
               TextAlignment alignment);
    // The same for text of several runs, each in its own font and colour (the colours take the place
    // of the context's source colour when drawn).
    TextLayout(const TextRuns& runs, double width, LineBreakMode mode, int maxLines, TextAlignment alignment);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // Logical size of the shown lines, in points.
    Size size() const { return size_; }
    int lineCount() const { return lines_; }
    // Draws the shown lines with their top-left at `origin` in the current source colour, clipped
    // to the shown lines.
    void draw(cairo_t* cr, Point origin) const;

    // The byte offset of the character drawn at `p` (relative to the origin `draw` takes), or nothing
    // when `p` is above, below or beside the shown lines. The whole character counts, both halves.
    std::optional<std::size_t> byteIndexAt(Point p) const;

    // The font map every text uses; loads resources/fonts/fonts.conf the first time.
    static void* fontMap();
    // Loads the font map and the faces every screen shows (Latin and Chinese, in the system font)
    // on a worker, so the first text measured finds them loaded; until then, text waits for them.
    // Only those: a screen without bold text (the boot guide) would otherwise wait for the bold face.
    static void preload();
    // Starts the thread kept for the font library: pango asks glib for a thread of its own for
    // each font pattern it meets (one to match it, one to sort its fallbacks), and glib ends the
    // process when the system has none left. From this call on, such work runs on the kept thread
    // when the system refuses another. For main, before it measures what the system gives, which
    // then counts this one. Whether it started.
    static bool reserveFontThread();
    // A new pango context on that font map with the app's text options (no hinting, unrounded
    // positions), for this class's layouts and those made outside it; the caller unrefs it.
    static PangoContext* newContext();
    // Ascent and descent of the Latin face of `font`, in points.
    static void metrics(const Font& font, double& ascent, double& descent);

private:
    void layOut(const std::string& text, const Font& font, double width, LineBreakMode mode, int maxLines,
                TextAlignment alignment, const TextRuns* runs);
    // A pango layout of the text wrapped within `width` (none when 0); the byte ranges
    // `zeroWidth` take no room.
    static PangoLayout* makeLayout(const std::string& text, const Font& font, double width,
                                   LineBreakMode mode, const TextRuns* runs,
                                   const std::vector<std::pair<std::size_t, std::size_t>>& zeroWidth);
    PangoLayout* layout_ = nullptr;
    Size size_;
    int lines_ = 0;
    double offsetX_ = 0;
};

// A layout kept from frame to frame, as views that draw text keep theirs: laying text out costs
// more than drawing it. The same one measures and draws, at every scale. Made again when asked
// for another width, or after reset() (the owner's text, font or settings changed).
class KeptTextLayout {
public:
    using Make = std::function<std::unique_ptr<TextLayout>(double width)>;
    const TextLayout& layoutFor(double width, const Make& make);
    void reset() { layout_.reset(); }

private:
    std::unique_ptr<TextLayout> layout_;
    double width_ = 0;
};

}  // namespace kit
