// Pictures from servers (banners, venue photos, QR images, cached files) read by ImageCodec: any
// bytes give a picture or nothing, never a crash, and a decoded picture has the size the header
// announced and exactly width × height × 4 bytes.
#include <cstddef>
#include <cstdint>

#include "kit/foundation/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kit::Data bytes(data, data + size);
    const auto format = kit::ImageCodec::sniff(bytes);
    const auto announced = kit::ImageCodec::size(bytes);
    // A small pixel limit (256 x 256) keeps each run fast, so the time goes to the formats' paths
    // rather than to inflating large pictures; the limit itself is part of what is exercised.
    const auto bitmap = kit::ImageCodec::decode(bytes, 1L << 16);
    if (!bitmap) return 0;
    if (format == kit::ImageCodec::Format::Unknown) __builtin_trap();
    if (bitmap->width <= 0 || bitmap->height <= 0) __builtin_trap();
    if (bitmap->rgba.size() != static_cast<std::size_t>(bitmap->width) * bitmap->height * 4) __builtin_trap();
    if (announced && (announced->first != bitmap->width || announced->second != bitmap->height)) __builtin_trap();
    return 0;
}
