#pragma once

#include <map>
#include <string>
#include <vector>

#include "kit/foundation/ImageCodec.h"
#include "kit/ui/Geometry.h"

namespace kit {

// The kinds of code the scanner knows, by the names the camera's metadata uses.
enum class Symbology { QRCode, EAN13, EAN8, Code128, Code39, Interleaved2of5, Other };

const char* symbologyName(Symbology symbology);

// One code found in a picture: its kind and its text (UTF-8, as ZBar decodes it).
struct BarcodeSymbol {
    Symbology type = Symbology::Other;
    std::string data;
};

// Finds codes in a still picture with ZBar's image scanner. Every symbology ZBar knows is on
// until switched off. Codes are returned in the order ZBar reports them.
class BarcodeScanner {
public:
    BarcodeScanner();
    void setEnabled(Symbology symbology, bool enabled);
    bool isEnabled(Symbology symbology) const;

    // `crop` is a part of the picture in unit coordinates (0..1 of width and height); codes are
    // only looked for inside it. The whole picture by default.
    std::vector<BarcodeSymbol> scan(const Bitmap& picture, Rect crop = Rect(0, 0, 1, 1)) const;

private:
    std::map<Symbology, bool> enabled_;
};

}  // namespace kit
