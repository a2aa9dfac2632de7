#pragma once

#include <string>

#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Value.h"

typedef struct _cairo cairo_t;

namespace kit {

class View;

// Draws a view tree (a window with everything in it, or any view) as a person would see it, with
// cairo and pango on the pinned fonts. The tree is laid out first. Each view: background colour
// (with its corner radius), its own draw(), its subviews in order, then its border; clipsToBounds
// clips the view's content and subviews to its (rounded) bounds; alpha fades the view and its
// subtree together; hidden views and views with alpha below 0.01 are skipped. The root is drawn at
// the origin on white.
class Renderer {
public:
    static Bitmap renderToBitmap(View& root, double scale = 2);
    static Data renderToPng(View& root, double scale = 2);
    // False (and a log line) when the file cannot be written.
    static bool renderToFile(View& root, const std::string& path, double scale = 2);

    // Into a cairo context whose user space is the root's own coordinates (the shell's window):
    // prepare(), then drawPrepared().
    static void draw(View& root, cairo_t* cr);
    // Lays the tree out and calls willDraw() on each view the frame will draw (shown, and not
    // wholly outside the clip), so that work the frame needs, such as decoding pictures, starts on
    // workers before the drawing reaches it. Nothing is painted.
    static void prepare(View& root, cairo_t* cr);
    // Draws the frame prepare() prepared in the same context.
    static void drawPrepared(View& root, cairo_t* cr);
    // A picture's frame: prepare(), a white ground where the views leave some of the clip showing,
    // drawPrepared().
    static void drawOnWhite(View& root, cairo_t* cr);
    // True when drawing the prepared root paints every pixel of the context's clip opaquely, so
    // that what lies under it (a cleared surface) never shows.
    static bool coversClip(View& root, cairo_t* cr);

    // What a later opaque view (or an opaque subview) hides wholly in whole pixels is not drawn:
    // the pictures come out the same, only faster. Tests switch it off to compare the two.
    static void setSkipsHiddenDrawing(bool skips);

private:
    struct Covers;
    // Moves into the view's frame (and transform): its bounds' size at the origin.
    static void enterFrame(const View& view, cairo_t* cr, bool isRoot);
    static void prepareView(View& view, cairo_t* cr, bool isRoot);
    static void drawView(View& view, cairo_t* cr, bool isRoot, Covers& covers);
};

}  // namespace kit
