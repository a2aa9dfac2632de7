#include <gtest/gtest.h>

#include "kit/foundation/ImageCodec.h"
#include "kit/render/ContactSheet.h"
#include "kit/render/RenderSurface.h"
#include "kit/ui/View.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace kit;
namespace fs = std::filesystem;

namespace {
class ContactSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ovidra-sheet-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const Data& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static Bitmap filled(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        Bitmap bitmap{width, height, {}};
        for (int i = 0; i < width * height; ++i) bitmap.rgba.insert(bitmap.rgba.end(), {r, g, b, 255});
        return bitmap;
    }
    // Colours that change along both sides, so that a picture put a row off shows.
    static Bitmap shaded(int width, int height, std::uint8_t blue) {
        Bitmap bitmap{width, height, {}};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bitmap.rgba.insert(bitmap.rgba.end(),
                                   {static_cast<std::uint8_t>(x * 255 / width),
                                    static_cast<std::uint8_t>(y * 255 / height), blue, 255});
        return bitmap;
    }
    Bitmap read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        auto bitmap =
            ImageCodec::decode(Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        return bitmap ? *bitmap : Bitmap{};
    }
    fs::path dir_;
};

bool near(const Bitmap& b, int x, int y, int r, int g, int bl) {
    const auto* p = &b.rgba[(static_cast<std::size_t>(y) * b.width + x) * 4];
    return std::abs(p[0] - r) < 16 && std::abs(p[1] - g) < 16 && std::abs(p[2] - bl) < 16;
}
}  // namespace

// Shots of different sizes and formats each shrink to the thumbnail's width, in their own cell.
TEST_F(ContactSheetTest, ShrinksEachShotIntoItsCell) {
    const auto red = write("a.png", *ImageCodec::encodePng(filled(750, 1334, 255, 0, 0)));
    const auto blue = write("b.jpg", *ImageCodec::encodeJpeg(filled(375, 667, 0, 0, 255), 0.9));
    const std::string sheet = (dir_ / "sheet.png").string();
    ASSERT_TRUE(ContactSheet::write({{red, "一"}, {blue, "二"}}, sheet, {}, {.columns = 2, .thumbnailWidth = 200}));

    std::ifstream in(sheet, std::ios::binary);
    const auto bitmap = ImageCodec::decode(Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    ASSERT_TRUE(bitmap);
    // Margins of 24, two thumbnails of 200 and a gap of 20; each shot is 200 x 356 on the sheet.
    EXPECT_EQ(bitmap->width, 24 + 200 + 20 + 200 + 24);
    EXPECT_GE(bitmap->height, 24 + 356 + 24);
    EXPECT_TRUE(near(*bitmap, 24 + 100, 24 + 178, 255, 0, 0));
    EXPECT_TRUE(near(*bitmap, 24 + 220 + 100, 24 + 178, 0, 0, 255));
    EXPECT_TRUE(near(*bitmap, 24 + 100, 24 + 350, 255, 0, 0));  // the bottom of the shot, not the caption
}

// The sheet is drawn and written a row of cells at a time; the bands join without a seam or a
// shift into the picture of the whole sheet drawn at once.
TEST_F(ContactSheetTest, BandsMakeTheSheetDrawnInOnePiece) {
    std::vector<ContactSheet::Entry> entries;
    const std::pair<int, int> sizes[] = {{300, 400}, {375, 667}, {200, 150}, {320, 480}, {120, 90}};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const auto [width, height] = sizes[i];
        const std::string name = std::to_string(i) + ".png";
        entries.push_back(
            {write(name, *ImageCodec::encodePng(shaded(width, height, static_cast<std::uint8_t>(50 * i)))),
             "第" + std::to_string(i + 1) + "步 step " + name});
    }
    const std::string title =
        "演示 a demo run, with a title long enough to wrap onto a second line of the sheet";
    const ContactSheet::Layout layout{.columns = 2, .thumbnailWidth = 90};
    const std::string sheet = (dir_ / "sheet.png").string();
    ASSERT_TRUE(ContactSheet::write(entries, sheet, title, layout));

    auto whole = ContactSheet::layOut(entries, title, layout);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bandEdges.size(), 4u);  // three rows, the last with one shot
    RenderSurface surface(whole->root->bounds().size, 1);
    surface.draw(*whole->root);
    const Bitmap expected = surface.bitmap();
    const Bitmap banded = read(sheet);
    ASSERT_EQ(banded.width, expected.width);
    ASSERT_EQ(banded.height, expected.height);
    const std::size_t row = static_cast<std::size_t>(banded.width) * 4;
    for (int y = 0; y < banded.height; ++y) {
        ASSERT_TRUE(std::equal(banded.rgba.begin() + y * row, banded.rgba.begin() + (y + 1) * row,
                               expected.rgba.begin() + y * row))
            << "row " << y;
    }
}

// A shot that cannot be read fails the sheet before anything is written; one whose header reads
// but whose pixels do not is found when its band is drawn, and the rows already written go.
TEST_F(ContactSheetTest, FailsAndWritesNothingWhenAShotIsNotAPicture) {
    const auto good = write("a.png", *ImageCodec::encodePng(filled(40, 60, 0, 255, 0)));
    const auto text = write("b.png", Data{'n', 'o', 't'});
    Data png = *ImageCodec::encodePng(shaded(200, 300, 0));
    png.resize(png.size() / 2);
    const auto cut = write("c.png", png);
    const std::string sheet = (dir_ / "sheet.png").string();
    for (const auto& bad : {text, (dir_ / "missing.png").string(), cut}) {
        EXPECT_FALSE(ContactSheet::write({{good, "a"}, {good, "b"}, {bad, "c"}}, sheet, {}, {.columns = 1}))
            << bad;
        EXPECT_FALSE(fs::exists(sheet));
    }
}
