#include "sandbox/operator/PictureMaker.h"

#include "sandbox/operator/OperatorConfig.h"

#include <png.h>
#include <qrencode.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

namespace sandbox {
namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// Writes one pixel at byte offset (y*width+x)*3 with no bounds check, so callers keep x and y
// inside the image; with width 360, x 2 and y 1 the offset is 1086.
void put(Bytes& rgb, int width, int x, int y, Rgb colour) {
    const auto at =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    rgb[at] = colour.r;
    rgb[at + 1] = colour.g;
    rgb[at + 2] = colour.b;
}

// libpng's write callback: its io pointer is the Bytes vector given to png_set_write_fn, and each
// chunk of output is appended to it.
void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

}  // namespace

// Returns empty Bytes when a side is not positive or when rgb does not hold exactly width*height*3
// bytes.
Bytes PictureMaker::encodePng(int width, int height, const Bytes& rgb) {
    Bytes out;
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        return out;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return out;
    }
    // libpng reports errors by a longjmp back to this point; the structs are freed and any partial
    // output is dropped by returning empty.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendToBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // png_write_row takes a non-const pointer, hence the cast; row y starts at byte y*width*3.
        png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<std::size_t>(y) *
                                                                  static_cast<std::size_t>(width) * 3));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

// Clips the rectangle to the image, so a rectangle reaching past an edge draws only its visible
// part, and a zero or negative w or h draws nothing.
void fillRect(Bytes& rgb, int width, int height, int x0, int y0, int w, int h, Rgb colour) {
    for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y) {
        for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x) put(rgb, width, x, y, colour);
    }
}

// 32-bit FNV-1a hash; the multiplication wraps modulo 2^32.
std::uint32_t hashOf(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (const unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

}  // namespace

Bytes PictureMaker::venuePhoto(const std::string& seed, int kind) {
    constexpr int kWidth = 360;
    constexpr int kHeight = 270;
    const std::uint32_t h = hashOf(seed);
    // Each channel comes from a different shift of the hash and lands in 60..219, which keeps the
    // accent away from pure black and pure white.
    const Rgb accent{static_cast<std::uint8_t>(60 + h % 160), static_cast<std::uint8_t>(60 + (h >> 8) % 160),
                     static_cast<std::uint8_t>(60 + (h >> 16) % 160)};
    Bytes rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    // Kind 0 draws the door, kind 1 the counter, and any other value the room.
    switch (kind) {
        case 0:  // the door: sky, a front with a sign band, a glass door and two windows
            fillRect(rgb, kWidth, kHeight, 0, 0, kWidth, kHeight, {170, 210, 240});
            fillRect(rgb, kWidth, kHeight, 30, 60, 300, 210, {225, 220, 210});
            fillRect(rgb, kWidth, kHeight, 30, 60, 300, 50, accent);
            fillRect(rgb, kWidth, kHeight, 145, 150, 70, 120, {90, 120, 140});
            fillRect(rgb, kWidth, kHeight, 55, 140, 60, 60, {120, 160, 190});
            fillRect(rgb, kWidth, kHeight, 245, 140, 60, 60, {120, 160, 190});
            break;
        case 1:  // the counter: a dark room, a lit counter and a screen above it
            fillRect(rgb, kWidth, kHeight, 0, 0, kWidth, kHeight, {45, 45, 60});
            fillRect(rgb, kWidth, kHeight, 40, 170, 280, 70, accent);
            fillRect(rgb, kWidth, kHeight, 120, 40, 120, 70, {230, 230, 240});
            break;
        default:  // the room: rows of screens
            fillRect(rgb, kWidth, kHeight, 0, 0, kWidth, kHeight, {30, 30, 40});
            for (int row = 0; row < 3; ++row) {
                for (int col = 0; col < 6; ++col) {
                    // Screens sit at a 56-px pitch, so the last column spans 300..344 inside the
                    // 360-px width; the rows start at 40, 115 and 190, and the lowest accent strip
                    // ends at y 236.
                    fillRect(rgb, kWidth, kHeight, 20 + col * 56, 40 + row * 75, 44, 30, {90, 170, 230});
                    fillRect(rgb, kWidth, kHeight, 14 + col * 56, 76 + row * 75, 56, 10, accent);
                }
            }
            break;
    }
    return encodePng(kWidth, kHeight, rgb);
}

Bytes PictureMaker::banner() {
    constexpr int kWidth = 640;
    constexpr int kHeight = 256;
    Bytes rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // A blue-to-teal sweep with light diagonal bands, so a shown banner is easy to tell
            // from the app's placeholder.
            Rgb colour{static_cast<std::uint8_t>(25 + x * 40 / kWidth),
                       static_cast<std::uint8_t>(100 + x * 90 / kWidth),
                       static_cast<std::uint8_t>(230 - y * 40 / kHeight)};
            // Every fourth 32-px diagonal strip is lightened by 40. Red and green stay at most 104
            // and 229, so only blue needs capping at 255.
            if (((x + y) / 32) % 4 == 0) {
                colour = {static_cast<std::uint8_t>(colour.r + 40), static_cast<std::uint8_t>(colour.g + 40),
                          static_cast<std::uint8_t>(colour.b > 215 ? 255 : colour.b + 40)};
            }
            put(rgb, kWidth, x, y, colour);
        }
    }
    return encodePng(kWidth, kHeight, rgb);
}

Bytes PictureMaker::icon(int index) {
    // The app's own picture of that grid entry, when the resources are at hand.
    const std::string path = OperatorConfig::resourcesFolder() + "/images/m" + std::to_string(static_cast<unsigned>(index) % 8) + "@2x.png";
    if (std::ifstream in{path, std::ios::binary}) {
        Bytes png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G'};
        // The file is kept only when it is longer than 8 bytes and starts with the PNG signature;
        // otherwise the drawn circle below is used.
        if (png.size() > 8 && std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) return png;
    }
    constexpr int kSize = 96;
    static const Rgb kColours[] = {{231, 76, 60},  {230, 126, 34}, {241, 196, 15}, {46, 204, 113},
                                   {26, 188, 156}, {52, 152, 219}, {155, 89, 182}, {52, 73, 94}};
    const Rgb colour = kColours[static_cast<unsigned>(index) % 8];
    Bytes rgb(static_cast<std::size_t>(kSize) * kSize * 3, 255);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const int dx = x - kSize / 2;
            const int dy = y - kSize / 2;
            // A filled circle of radius 40 centred at (48,48) on a white 96×96 square.
            if (dx * dx + dy * dy <= 40 * 40) put(rgb, kSize, x, y, colour);
        }
    }
    return encodePng(kSize, kSize, rgb);
}

std::optional<Bytes> PictureMaker::qrCode(const std::string& text, int scale) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code || scale < 1) return std::nullopt;
    constexpr int kQuiet = 4;
    // A 4-module quiet border on each side: a 21-module code at scale 4 becomes 29 modules, or 116
    // px square.
    const int modules = code->width + 2 * kQuiet;
    const int size = modules * scale;
    Bytes rgb(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3, 255);
    for (int my = 0; my < code->width; ++my) {
        for (int mx = 0; mx < code->width; ++mx) {
            // The low bit of each module byte marks a dark module; each dark module becomes a
            // scale×scale black block.
            if (!(code->data[my * code->width + mx] & 1)) continue;
            for (int y = 0; y < scale; ++y) {
                for (int x = 0; x < scale; ++x) {
                    put(rgb, size, (mx + kQuiet) * scale + x, (my + kQuiet) * scale + y, {0, 0, 0});
                }
            }
        }
    }
    Bytes png = encodePng(size, size, rgb);
    if (png.empty()) return std::nullopt;
    return png;
}

}  // namespace sandbox
