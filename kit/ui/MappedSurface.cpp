/*
 * Backs a cairo ARGB32 image surface with an anonymous private mapping made with MAP_NORESERVE.
 * The constructor maps stride × height bytes and wraps them in the surface. clear zeroes a box but
 * keeps its pages, while release hands whole pages back with MADV_DONTNEED. The destructor
 * destroys the surface before unmapping its memory.
 */
#include "kit/ui/MappedSurface.h"

#include <cairo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace kit {

MappedSurface::MappedSurface(int width, int height) {
    // Cairo's stride can exceed width × 4 for alignment. It is zero or negative for an unusable
    // width, which leaves the surface null.
    stride_ = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride_ <= 0 || height <= 0) return;
    bytes_ = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height);
    void* memory =
        mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return;
    pixels_ = static_cast<unsigned char*>(memory);
    surface_ = cairo_image_surface_create_for_data(pixels_, CAIRO_FORMAT_ARGB32, width, height, stride_);
}

MappedSurface::~MappedSurface() {
    if (surface_) cairo_surface_destroy(surface_);  // the last reference: nothing reads the memory after this
    if (pixels_) munmap(pixels_, bytes_);
}

const unsigned char* MappedSurface::row(int y) const {
    return pixels_ + static_cast<std::size_t>(y) * stride_;
}

void MappedSurface::clear(int x, int y, int width, int height) {
    if (!pixels_ || width <= 0 || height <= 0) return;
    // Flushes cairo before writing the bytes directly, then marks the rectangle dirty so cairo
    // knows the memory changed underneath it.
    cairo_surface_flush(surface_);
    for (int row = y; row < y + height; ++row)
        std::memset(pixels_ + static_cast<std::size_t>(row) * stride_ + static_cast<std::size_t>(x) * 4, 0,
                    static_cast<std::size_t>(width) * 4);
    cairo_surface_mark_dirty_rectangle(surface_, x, y, width, height);
}

void MappedSurface::release(int first, int count) {
    if (!pixels_ || count <= 0) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(row(first));
    // The start is rounded up and the end rounded down to page boundaries. With 4096-byte pages,
    // rows spanning bytes 1000 to 9000 give back only 4096 to 8192.
    const std::uintptr_t from = (start + page - 1) / page * page;
    const std::uintptr_t to = (start + static_cast<std::size_t>(count) * stride_) / page * page;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace kit
