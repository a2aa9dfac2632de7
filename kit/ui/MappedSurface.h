#pragma once

#include <cstddef>

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

// A premultiplied ARGB32 cairo image surface whose pixels are mapped memory, not allocated: the
// system hands it out page by page as rows are written, so a surface of a whole frame drawn only
// in part (a picture landed where it lies, a shot drawn a band at a time) takes memory for the rows
// written alone, and it all goes back at once when the surface goes. Starts clear.
class MappedSurface {
public:
    MappedSurface(int width, int height);
    ~MappedSurface();
    MappedSurface(const MappedSurface&) = delete;
    MappedSurface& operator=(const MappedSurface&) = delete;

    // Null when no memory could be mapped (or the size is empty).
    cairo_surface_t* surface() const { return surface_; }
    const unsigned char* row(int y) const;
    int stride() const { return stride_; }
    // Gives back the whole pages of rows `first` to `first + count` (they read clear again); a
    // page shared with rows outside them stays.
    void release(int first, int count);
    // Clears the box of `width` x `height` pixels at (x, y) and keeps its pages, for the surface
    // to be drawn on again without the system handing them out afresh.
    void clear(int x, int y, int width, int height);

private:
    unsigned char* pixels_ = nullptr;
    std::size_t bytes_ = 0;
    int stride_ = 0;
    cairo_surface_t* surface_ = nullptr;
};

}  // namespace kit
