#pragma once

#include "kit/foundation/ImageCodec.h"
#include "kit/ui/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

class View;

// An offscreen picture of a fixed size in points at a scale, drawn into again and again (the
// desktop shell's frames, benchmarks). Each draw starts from white: the ground is laid where
// the views leave some showing.
class RenderSurface {
public:
    RenderSurface(Size points, double scale);
    // The pixels a surface spans along `points` at `scale` (a scale above 0).
    static int pixelsAlong(double points, double scale);
    ~RenderSurface();
    RenderSurface(const RenderSurface&) = delete;
    RenderSurface& operator=(const RenderSurface&) = delete;

    // `origin` is the root's point that lands on the surface's top left: a band of a picture taller
    // than the surface.
    void draw(View& root, Point origin = {});
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    // Premultiplied ARGB32 rows (cairo's native layout), `stride` bytes apart.
    const unsigned char* pixels() const;
    int stride() const;
    Bitmap bitmap() const;

private:
    double scale_;
    int width_, height_;
    cairo_surface_t* surface_;
};

}  // namespace kit
