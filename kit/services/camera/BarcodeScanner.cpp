/*
 * Wraps ZBar's C image scanner. Symbology switches live in a map and default to on. scan cuts the
 * unit-rectangle crop out of an RGBA bitmap and converts it to 8-bit grey over white. It then runs
 * ZBar with every symbology enabled, applies the map's entries on top, and maps the found codes
 * back to Symbology. ZBar is loaded on demand through Zbar::load; when it is unavailable, scans
 * return nothing and the reason is logged once per process.
 */
#include "kit/services/camera/BarcodeScanner.h"

#include "kit/foundation/Log.h"
#include "kit/services/camera/Zbar.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace kit {

using namespace zbar;  // ZBar's C interface lives in this namespace when compiled as C++

namespace {
// Other has no ZBar type. It maps to ZBAR_NONE, which scan skips, so a setting for Other never
// changes the scanner.
zbar_symbol_type_t zbarType(Symbology symbology) {
    switch (symbology) {
        case Symbology::QRCode: return ZBAR_QRCODE;
        case Symbology::EAN13: return ZBAR_EAN13;
        case Symbology::EAN8: return ZBAR_EAN8;
        case Symbology::Code128: return ZBAR_CODE128;
        case Symbology::Code39: return ZBAR_CODE39;
        case Symbology::Interleaved2of5: return ZBAR_I25;
        case Symbology::Other: break;
    }
    return ZBAR_NONE;
}

// Any type ZBar reports outside these six becomes Other.
Symbology fromZbar(zbar_symbol_type_t type) {
    switch (type) {
        case ZBAR_QRCODE: return Symbology::QRCode;
        case ZBAR_EAN13: return Symbology::EAN13;
        case ZBAR_EAN8: return Symbology::EAN8;
        case ZBAR_CODE128: return Symbology::Code128;
        case ZBAR_CODE39: return Symbology::Code39;
        case ZBAR_I25: return Symbology::Interleaved2of5;
        default: return Symbology::Other;
    }
}
}  // namespace

// These strings are the metadata types that CaptureMetadataOutput compares against the wanted
// types. Other gives "other".
const char* symbologyName(Symbology symbology) {
    switch (symbology) {
        case Symbology::QRCode: return "org.iso.QRCode";
        case Symbology::EAN13: return "org.gs1.EAN-13";
        case Symbology::EAN8: return "org.gs1.EAN-8";
        case Symbology::Code128: return "org.iso.Code128";
        case Symbology::Code39: return "org.iso.Code39";
        case Symbology::Interleaved2of5: return "org.ansi.Interleaved2of5";
        case Symbology::Other: break;
    }
    return "other";
}

BarcodeScanner::BarcodeScanner() = default;

void BarcodeScanner::setEnabled(Symbology symbology, bool enabled) {
    enabled_[symbology] = enabled;
}

// A symbology with no entry counts as enabled.
bool BarcodeScanner::isEnabled(Symbology symbology) const {
    const auto it = enabled_.find(symbology);
    return it == enabled_.end() || it->second;
}

// Returns an empty list for an empty picture, or one whose buffer is shorter than width*height*4
// bytes.
std::vector<BarcodeSymbol> BarcodeScanner::scan(const Bitmap& picture, Rect crop) const {
    std::vector<BarcodeSymbol> found;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() < static_cast<std::size_t>(picture.width) * picture.height * 4)
        return found;

    // The crop in pixels, kept inside the picture.
    const int x0 = std::clamp(static_cast<int>(std::floor(crop.x() * picture.width)), 0, picture.width);
    const int y0 = std::clamp(static_cast<int>(std::floor(crop.y() * picture.height)), 0, picture.height);
    // floor and ceil widen the crop to whole pixels. Clamping x1 and y1 at x0 and y0 keeps the
    // size from going negative. For a crop of (0.25, 0, 0.5, 1) on a 100×40 picture, x runs from
    // 25 to 75 and y from 0 to 40, giving 50×40 pixels.
    const int x1 = std::clamp(static_cast<int>(std::ceil((crop.x() + crop.width()) * picture.width)), x0,
                              picture.width);
    const int y1 = std::clamp(static_cast<int>(std::ceil((crop.y() + crop.height()) * picture.height)), y0,
                              picture.height);
    const int w = x1 - x0, h = y1 - y0;
    // A crop that covers no pixel finds nothing.
    if (w <= 0 || h <= 0) return found;
    const auto& loaded = Zbar::load();
    if (!loaded) {
        // The flag is static, so the log line appears once per process, while every later scan
        // still returns nothing.
        static std::once_flag logged;
        std::call_once(logged, [&] { Log::write("no barcode reader: " + loaded.error()); });
        return found;
    }
    const Zbar& zbar = **loaded;

    // ZBar reads 8-bit grey ("Y800"); transparent pixels count as white paper.
    auto* grey = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(w) * h));
    if (!grey) return found;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = picture.rgba.data() + (static_cast<std::size_t>(y + y0) * picture.width + x0) * 4;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = row + x * 4;
            // Uses Rec. 601 luma weights, then blends over white by alpha. A black pixel with
            // alpha 128 gives 0·0.502 + 255·0.498, which rounds to 127.
            const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            const double a = p[3] / 255.0;
            grey[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>(std::lround(luma * a + 255 * (1 - a)));
        }
    }

    // These smart pointers release the scanner and the image, and through the image's cleanup the
    // grey buffer, on every return below.
    std::unique_ptr<zbar_image_scanner_t, decltype(zbar.zbar_image_scanner_destroy)> scanner(
        zbar.zbar_image_scanner_create(), zbar.zbar_image_scanner_destroy);
    std::unique_ptr<zbar_image_t, decltype(zbar.zbar_image_destroy)> image(zbar.zbar_image_create(),
                                                                           zbar.zbar_image_destroy);
    zbar.zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar.zbar_image_set_size(image.get(), static_cast<unsigned>(w), static_cast<unsigned>(h));
    zbar.zbar_image_set_data(image.get(), grey, static_cast<unsigned long>(w) * h, zbar.zbar_image_free_data);

    // Enabling everything through ZBAR_NONE comes first, so the map's explicit entries then switch
    // single symbologies on or off.
    zbar.zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    for (const auto& [symbology, enabled] : enabled_) {
        const zbar_symbol_type_t type = zbarType(symbology);
        if (type != ZBAR_NONE)
            zbar.zbar_image_scanner_set_config(scanner.get(), type, ZBAR_CFG_ENABLE, enabled ? 1 : 0);
    }
    // zbar_scan_image returns the number of symbols found, so 0 (none) and negative values
    // (errors) both return an empty list.
    if (zbar.zbar_scan_image(scanner.get(), image.get()) <= 0) return found;
    for (const zbar_symbol_t* s = zbar.zbar_image_first_symbol(image.get()); s;
         s = zbar.zbar_symbol_next(s)) {
        BarcodeSymbol symbol;
        symbol.type = fromZbar(zbar.zbar_symbol_get_type(s));
        // The text is copied with its given length, so embedded zero bytes are kept.
        symbol.data.assign(zbar.zbar_symbol_get_data(s), zbar.zbar_symbol_get_data_length(s));
        found.push_back(std::move(symbol));
    }
    return found;
}

}  // namespace kit
