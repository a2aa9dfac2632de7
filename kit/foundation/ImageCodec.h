#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kit/foundation/Value.h"

namespace kit {

// A decoded picture: 8-bit RGBA, rows top to bottom, no padding (stride = width * 4).
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// PNG and JPEG decoding and encoding (libpng, libjpeg-turbo). Decoding refuses anything else,
// and pictures larger than maxPixels, with nothing; it never throws.
class ImageCodec {
public:
    static constexpr long kDefaultMaxPixels = 40L * 1000 * 1000;
    enum class Format { Png, Jpeg, Unknown };

    static Format sniff(const Data& bytes);
    static std::optional<Bitmap> decode(const Data& bytes, long maxPixels = kDefaultMaxPixels);
    // Width and height without decoding the pixels.
    static std::optional<std::pair<int, int>> size(const Data& bytes);

    static std::optional<Data> encodePng(const Bitmap& bitmap);
    // quality 0..1, as the app passes it (0.8 = libjpeg quality 80).
    static std::optional<Data> encodeJpeg(const Bitmap& bitmap, double quality);
};

}  // namespace kit
