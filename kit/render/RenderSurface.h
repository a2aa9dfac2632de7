#pragma once

#include <string>

#include "kit/foundation/ImageCodec.h"
#include "kit/ui/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class View;

// An offscreen picture of a fixed size in points at a scale, drawn into again and again (the
// desktop shell's frames, shots, benchmarks). Each draw starts from white: the ground is laid where
// the views leave some showing.
class RenderSurface {
public:
    RenderSurface(Size points, double scale);
    ~RenderSurface();
    RenderSurface(const RenderSurface&) = delete;
    RenderSurface& operator=(const RenderSurface&) = delete;
    // Starts making the pixels of a surface of `points` at `scale` on a worker: the next surface of
    // that many pixels takes them instead of making its own (waiting for the worker if it has begun
    // and is not done; a task no worker has begun is never waited for), and its first draw finds
    // the memory in place (the system hands out fresh memory page by page as it is first written, a
    // couple of milliseconds for a phone screen's frame). One set is kept at a time: a later call
    // replaces it; surfaces of other sizes leave it be.
    static void makeAhead(Size points, double scale);

    void draw(View& root);
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    // Whether its pixels are the ones made ahead (makeAhead()).
    bool pixelsMadeAhead() const { return madeAhead_; }
    // Premultiplied ARGB32 rows (cairo's native layout), `stride` bytes apart.
    const unsigned char* pixels() const;
    int stride() const;
    Bitmap bitmap() const;
    // The picture as a PNG file, encoded straight from the surface's rows: no copy of the pixels
    // and no whole file in memory (a contact sheet is tens of megabytes as either). False when the
    // file cannot be written.
    bool writePng(const std::string& path) const;

private:
    double scale_;
    int width_, height_;
    cairo_surface_t* surface_;
    bool madeAhead_ = false;
};

}  // namespace kit
