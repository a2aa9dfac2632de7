#include "sandbox/operator/PictureMaker.h"

#include <png.h>
#include <qrencode.h>

#include <memory>

namespace sandbox {
namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

void put(Bytes& rgb, int width, int x, int y, Rgb colour) {
    const auto at =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    rgb[at] = colour.r;
    rgb[at + 1] = colour.g;
    rgb[at + 2] = colour.b;
}

void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

}  // namespace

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
        png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<std::size_t>(y) *
                                                                  static_cast<std::size_t>(width) * 3));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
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
    constexpr int kSize = 96;
    static const Rgb kColours[] = {{231, 76, 60},  {230, 126, 34}, {241, 196, 15}, {46, 204, 113},
                                   {26, 188, 156}, {52, 152, 219}, {155, 89, 182}, {52, 73, 94}};
    const Rgb colour = kColours[static_cast<unsigned>(index) % 8];
    Bytes rgb(static_cast<std::size_t>(kSize) * kSize * 3, 255);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const int dx = x - kSize / 2;
            const int dy = y - kSize / 2;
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
    const int modules = code->width + 2 * kQuiet;
    const int size = modules * scale;
    Bytes rgb(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 3, 255);
    for (int my = 0; my < code->width; ++my) {
        for (int mx = 0; mx < code->width; ++mx) {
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
