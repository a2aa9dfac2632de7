/*
 * Decodes PNG and JPEG bytes into top-to-bottom RGBA bitmaps and encodes bitmaps back, choosing
 * the codec from the leading signature bytes. decode and size both route through sniff. Decoding
 * reads only the header first and checks the dimensions against the pixel limit before allocating
 * the pixel buffer, while size stops after the header with no limit. libpng images are released
 * with png_image_free on each path and TurboJPEG handles by the TjHandle guard, and every failure
 * comes back as an empty optional.
 */
#include "kit/foundation/ImageCodec.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kit {

namespace {

// The eight-byte signature every PNG file starts with.
const std::uint8_t kPngMagic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Accepts only when width × height ≤ maxPixels and the RGBA byte count fits in an int; e.g. 5000 ×
// 8000 is exactly the default 40,000,000 pixels and 160,000,000 bytes, so it passes, while 5000 ×
// 8001 fails the pixel check.
bool fitsLimit(long long width, long long height, long maxPixels) {
    if (width <= 0 || height <= 0) return false;
    // Checked before any pixel buffer is allocated, so a forged header cannot make us allocate
    // gigabytes; the division keeps the product from overflowing.
    if (maxPixels <= 0 || width > maxPixels / height) return false;
    return width * height * 4 <= static_cast<long long>(std::numeric_limits<int>::max());
}

// Both encoders rely on this. Passing LONG_MAX as the limit lifts only the pixel cap, and the
// buffer must hold exactly width × height × 4 bytes, so a 2 × 3 bitmap needs 24.
bool validBitmap(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0) return false;
    if (!fitsLimit(bitmap.width, bitmap.height, std::numeric_limits<long>::max())) return false;
    return bitmap.rgba.size() == static_cast<std::size_t>(bitmap.width) * bitmap.height * 4;
}

// TurboJPEG handles, released on every path.
struct TjHandle {
    tjhandle h;
    explicit TjHandle(tjhandle handle) : h(handle) {}
    ~TjHandle() {
        if (h) tjDestroy(h);
    }
    // Copying is deleted so one handle is never destroyed twice.
    TjHandle(const TjHandle&) = delete;
    TjHandle& operator=(const TjHandle&) = delete;
};

// Reads only the header through libpng's simplified API. No pixel limit applies because no pixels
// are allocated, and zero dimensions give nothing.
std::optional<std::pair<int, int>> pngSize(const Data& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // The png_image is zeroed and given its version first, as the simplified API expects. A failed
    // begin still calls png_image_free.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        png_image_free(&image);
        return std::nullopt;
    }
    std::pair<int, int> size{static_cast<int>(image.width), static_cast<int>(image.height)};
    png_image_free(&image);
    if (size.first <= 0 || size.second <= 0) return std::nullopt;
    return size;
}

std::optional<Bitmap> decodePng(const Data& bytes, long maxPixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        png_image_free(&image);
        return std::nullopt;
    }
    if (!fitsLimit(image.width, image.height, maxPixels)) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Set after the header read, this asks libpng to convert palette, grey or 16-bit sources to
    // 8-bit RGBA during the finish read.
    image.format = PNG_FORMAT_RGBA;
    Bitmap bitmap;
    bitmap.width = static_cast<int>(image.width);
    bitmap.height = static_cast<int>(image.height);
    // PNG_IMAGE_SIZE gives width × height × 4 for this format. The zero row stride below means
    // tightly packed rows, matching Bitmap's layout.
    bitmap.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bitmap.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    png_image_free(&image);
    return bitmap;
}

std::optional<std::pair<int, int>> jpegSize(const Data& bytes) {
    TjHandle tj(tjInitDecompress());
    if (!tj.h) return std::nullopt;
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.h, bytes.data(), bytes.size(), &width, &height, &subsamp, &colorspace) != 0) {
        return std::nullopt;
    }
    if (width <= 0 || height <= 0) return std::nullopt;
    return std::pair{width, height};
}

std::optional<Bitmap> decodeJpeg(const Data& bytes, long maxPixels) {
    TjHandle tj(tjInitDecompress());
    if (!tj.h) return std::nullopt;
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj.h, bytes.data(), bytes.size(), &width, &height, &subsamp, &colorspace) != 0) {
        return std::nullopt;
    }
    // The header alone gives the dimensions, so the limit is checked before the width × height × 4
    // buffer is allocated.
    if (!fitsLimit(width, height, maxPixels)) return std::nullopt;
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    // A truncated or damaged stream only raises a warning in libjpeg and leaves grey rows behind;
    // we stop on it and report nothing rather than show a half picture as if it were whole.
    if (tjDecompress2(tj.h, bytes.data(), bytes.size(), bitmap.rgba.data(), width, width * 4, height,
                      TJPF_RGBA, TJFLAG_STOPONWARNING) != 0) {
        return std::nullopt;
    }
    return bitmap;
}

}  // namespace

ImageCodec::Format ImageCodec::sniff(const Data& bytes) {
    if (bytes.size() >= sizeof kPngMagic &&
        std::equal(std::begin(kPngMagic), std::end(kPngMagic), bytes.begin())) {
        return Format::Png;
    }
    // FF D8 FF is the JPEG start-of-image marker followed by the next marker's lead byte. Bytes
    // too short for either signature are Unknown.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return Format::Jpeg;
    return Format::Unknown;
}

// Unknown bytes fall out of the switch and give nothing, as do failures inside either decoder.
std::optional<Bitmap> ImageCodec::decode(const Data& bytes, long maxPixels) {
    switch (sniff(bytes)) {
        case Format::Png:
            return decodePng(bytes, maxPixels);
        case Format::Jpeg:
            return decodeJpeg(bytes, maxPixels);
        case Format::Unknown:
            break;
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> ImageCodec::size(const Data& bytes) {
    switch (sniff(bytes)) {
        case Format::Png:
            return pngSize(bytes);
        case Format::Jpeg:
            return jpegSize(bytes);
        case Format::Unknown:
            break;
    }
    return std::nullopt;
}

std::optional<Data> ImageCodec::encodePng(const Bitmap& bitmap) {
    if (!validBitmap(bitmap)) return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bitmap.width);
    image.height = static_cast<png_uint_32>(bitmap.height);
    image.format = PNG_FORMAT_RGBA;
    // One pass into a buffer of the largest size the picture can take (libpng's own bound), cut to
    // what was written: compressing twice, once to measure, doubled the cost of every frame.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    // size is both ways: it carries the buffer capacity in and the byte count written out, which
    // the resize below keeps.
    Data out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, bitmap.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    png_image_free(&image);
    out.resize(size);
    return out;
}

std::optional<Data> ImageCodec::encodeJpeg(const Bitmap& bitmap, double quality) {
    if (!validBitmap(bitmap)) return std::nullopt;
    if (!(quality >= 0)) quality = 0;  // NaN as well
    // Maps 0..1 to libjpeg's 1..100: 0.8 gives 80, 0.004 rounds to 0 and is raised to 1, and 1.5
    // is capped at 1.0 and gives 100. NaN or a negative value becomes 0 and so gives 1.
    int q = static_cast<int>(std::lround(std::min(quality, 1.0) * 100));
    q = std::clamp(q, 1, 100);
    TjHandle tj(tjInitCompress());
    if (!tj.h) return std::nullopt;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Rows of width × 4 bytes with 4:2:0 chroma subsampling. TurboJPEG allocates the output buffer
    // itself, so it is copied into Data and released with tjFree whether or not compression
    // succeeded.
    int rc = tjCompress2(tj.h, bitmap.rgba.data(), bitmap.width, bitmap.width * 4, bitmap.height, TJPF_RGBA,
                         &buffer, &size, TJSAMP_420, q, 0);
    std::optional<Data> out;
    if (rc == 0 && buffer) out = Data(buffer, buffer + size);
    tjFree(buffer);
    return out;
}

}  // namespace kit
