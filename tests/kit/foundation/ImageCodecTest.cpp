/*
 * Tests ImageCodec's PNG and JPEG encoders and decoder on painted RGBA bitmaps. It covers exact
 * and near round trips, format sniffing, size reads from the header alone, the pixel limit and
 * damaged or forged input. A Bitmap keeps four bytes per pixel in rows from the top, which the
 * pixel helper indexes. Every decoded picture must be whole, with a buffer of width × height × 4
 * bytes, or be refused.
 */
#include "kit/foundation/ImageCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/PaintedBitmap.h"

using kit::Bitmap;
using kit::Data;
using kit::ImageCodec;

namespace {

// A picture with distinct colours per quadrant, so flipped rows or swapped channels show.
Bitmap quadrants(int width, int height, std::uint8_t alpha = 255) {
    // The painting function fills the four bytes of each pixel: red marks the right half, green
    // the bottom half and blue the off-diagonal quadrants.
    return testsupport::paintedBitmap(width, height, [&](int x, int y, std::uint8_t* p) {
        // Halves are split by integer division: at width 7, columns 3 to 6 count as right.
        const bool right = x >= width / 2, bottom = y >= height / 2;
        p[0] = right ? 250 : 10;
        p[1] = bottom ? 240 : 20;
        p[2] = (right != bottom) ? 200 : 30;
        p[3] = alpha;
    });
}

const std::uint8_t* pixel(const Bitmap& b, int x, int y) {
    // The row offset is widened to size_t before multiplying, so large bitmaps do not overflow
    // int.
    return &b.rgba[(static_cast<std::size_t>(y) * b.width + x) * 4];
}

}  // namespace

TEST(ImageCodec, PngRoundTripKeepsEveryPixelAndAlpha) {
    // Alpha 128, neither opaque nor clear, checks that PNG keeps alpha exactly along with every
    // colour byte.
    Bitmap original = quadrants(7, 5, 128);
    auto png = ImageCodec::encodePng(original);
    ASSERT_TRUE(png);
    EXPECT_EQ(ImageCodec::sniff(*png), ImageCodec::Format::Png);
    EXPECT_EQ(ImageCodec::size(*png), std::make_pair(7, 5));
    auto decoded = ImageCodec::decode(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 7);
    EXPECT_EQ(decoded->height, 5);
    EXPECT_EQ(decoded->rgba, original.rgba);
}

// JPEG is lossy and has no alpha, so colours may drift by up to 12 and alpha comes back opaque.
TEST(ImageCodec, JpegRoundTripIsCloseAndOpaque) {
    Bitmap original = quadrants(32, 16);
    auto jpeg = ImageCodec::encodeJpeg(original, 0.9);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(ImageCodec::sniff(*jpeg), ImageCodec::Format::Jpeg);
    EXPECT_EQ(ImageCodec::size(*jpeg), std::make_pair(32, 16));
    auto decoded = ImageCodec::decode(*jpeg);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->rgba.size(), original.rgba.size());
    // Sample the middle of each quadrant, away from the block edges JPEG blurs.
    for (auto [x, y] : {std::pair{4, 4}, {28, 4}, {4, 12}, {28, 12}}) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(pixel(*decoded, x, y)[c], pixel(original, x, y)[c], 12)
                << x << "," << y << " channel " << c;
        }
        EXPECT_EQ(pixel(*decoded, x, y)[3], 255);
    }
}

TEST(ImageCodec, JpegQualityScalesOutputSize) {
    Bitmap noisy = quadrants(64, 64);
    // A fixed seed gives the same noise on each run. XOR with up to 63 makes fine detail, whose
    // encoded size depends on quality.
    std::srand(7);
    for (auto& byte : noisy.rgba) byte = static_cast<std::uint8_t>(byte ^ (std::rand() & 0x3F));
    auto low = ImageCodec::encodeJpeg(noisy, 0.1);
    auto high = ImageCodec::encodeJpeg(noisy, 1.0);
    // A quality above 1.0 is treated as 1.0, so its output matches the best quality in size.
    auto outOfRange = ImageCodec::encodeJpeg(noisy, 7.0);  // clamped to the best quality
    ASSERT_TRUE(low && high && outOfRange);
    EXPECT_LT(low->size(), high->size());
    EXPECT_EQ(outOfRange->size(), high->size());
}

TEST(ImageCodec, RefusesPicturesAboveThePixelLimit) {
    auto png = ImageCodec::encodePng(quadrants(100, 100));
    auto jpeg = ImageCodec::encodeJpeg(quadrants(100, 100), 0.8);
    ASSERT_TRUE(png && jpeg);
    // A 100 × 100 picture has 10000 pixels, so the limit is inclusive: 9999 refuses it and 10000
    // lets it through, for both formats.
    EXPECT_FALSE(ImageCodec::decode(*png, 9999));
    EXPECT_FALSE(ImageCodec::decode(*jpeg, 9999));
    EXPECT_TRUE(ImageCodec::decode(*png, 10000));
    EXPECT_TRUE(ImageCodec::decode(*jpeg, 10000));
}

TEST(ImageCodec, ForgedHugePngHeaderIsRefusedBeforeAllocating) {
    auto png = ImageCodec::encodePng(quadrants(2, 2));
    ASSERT_TRUE(png);
    // IHDR width and height sit at bytes 16..23; claim 60000 x 60000 (3.6 G pixels). The CRC no
    // longer matches either, which must also be handled.
    Data forged = *png;
    for (int i : {16, 20}) {
        // Each field is written as four big-endian bytes: 00 00 EA 60.
        forged[i] = 0;
        forged[i + 1] = 0;
        forged[i + 2] = 0xEA;
        forged[i + 3] = 0x60;
    }
    EXPECT_FALSE(ImageCodec::decode(forged));
}

TEST(ImageCodec, DamagedInputGivesNothing) {
    auto png = *ImageCodec::encodePng(quadrants(16, 16));
    auto jpeg = *ImageCodec::encodeJpeg(quadrants(16, 16), 0.8);
    struct Case {
        const char* name;
        Data bytes;
    } cases[] = {
        {"empty", {}},
        {"text", Data{'h', 'e', 'l', 'l', 'o'}},
        {"png magic only", Data(png.begin(), png.begin() + 8)},
        {"png cut in half", Data(png.begin(), png.begin() + png.size() / 2)},
        {"jpeg magic only", Data{0xFF, 0xD8, 0xFF}},
        {"jpeg cut in half", Data(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ImageCodec::decode(c.bytes)) << c.name;
    }
    // size gives nothing for empty data, and nothing for a signature of neither format it reads.
    EXPECT_FALSE(ImageCodec::size({}));
    EXPECT_FALSE(ImageCodec::size(Data{'G', 'I', 'F', '8', '9', 'a'}));

    // Flipping bytes anywhere after the signature must never crash; whatever comes back is whole.
    for (const Data* source : {&png, &jpeg}) {
        // Every fifth byte from the fourth on is flipped, one per copy. XOR with 0xA5 changes four
        // of its bits.
        for (std::size_t i = 3; i < source->size(); i += 5) {
            Data damaged = *source;
            damaged[i] ^= 0xA5;
            if (auto bitmap = ImageCodec::decode(damaged)) {
                EXPECT_EQ(bitmap->rgba.size(), static_cast<std::size_t>(bitmap->width) * bitmap->height * 4);
            }
        }
    }
}

TEST(ImageCodec, EncodersRefuseInconsistentBitmaps) {
    Bitmap empty;
    Bitmap shortBuffer = quadrants(4, 4);
    shortBuffer.rgba.pop_back();
    // An empty bitmap and a buffer one byte short of width × height × 4 are both refused by each
    // encoder.
    for (const Bitmap* b : {&empty, &shortBuffer}) {
        EXPECT_FALSE(ImageCodec::encodePng(*b));
        EXPECT_FALSE(ImageCodec::encodeJpeg(*b, 0.8));
    }
}
