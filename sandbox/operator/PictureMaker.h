#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sandbox/operator/SandboxCrypto.h"

namespace sandbox {

// The pictures the operator serves, drawn here so the sandbox needs no image files: the home
// banner, the jump-list icons and the ID QR code.
class PictureMaker {
public:
    static Bytes banner();         // 640 x 256
    static Bytes icon(int index);  // 96 x 96, a colour per index
    // A QR code of the text, `scale` pixels per module with a 4-module quiet zone; nothing when
    // the text does not fit a QR code.
    static std::optional<Bytes> qrCode(const std::string& text, int scale = 6);

    // RGB rows top to bottom, 3 bytes a pixel.
    static Bytes encodePng(int width, int height, const Bytes& rgb);
};

}  // namespace sandbox
