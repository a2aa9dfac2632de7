#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sandbox/operator/SandboxCrypto.h"

namespace sandbox {

// The pictures the operator serves, drawn here so the sandbox needs no image files: the home
// banner, the jump-list icons and the ID QR code. A jump-list icon is the app's own picture of
// that grid entry when the resources folder is at hand, else a plain coloured disc.
class PictureMaker {
public:
    static Bytes banner();         // 640 x 256
    static Bytes icon(int index);  // 80 x 80 from the resources, else 96 x 96 drawn
    // A QR code of the text, `scale` pixels per module with a 4-module quiet zone; nothing when
    // the text does not fit a QR code.
    static std::optional<Bytes> qrCode(const std::string& text, int scale = 6);

    // A venue's photo, 360 x 270: kind 0 the door, 1 the counter, 2 the room; colours by `seed`.
    static Bytes venuePhoto(const std::string& seed, int kind);

    // RGB rows top to bottom, 3 bytes a pixel.
    static Bytes encodePng(int width, int height, const Bytes& rgb);
};

}  // namespace sandbox
