#include <gtest/gtest.h>

#include "kit/foundation/ImageCodec.h"
#include "kit/render/ContactSheet.h"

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

TEST_F(ContactSheetTest, FailsAndWritesNothingWhenAShotIsNotAPicture) {
    const auto good = write("a.png", *ImageCodec::encodePng(filled(40, 60, 0, 255, 0)));
    const auto text = write("b.png", Data{'n', 'o', 't'});
    const std::string sheet = (dir_ / "sheet.png").string();
    for (const auto& bad : {text, (dir_ / "missing.png").string()}) {
        EXPECT_FALSE(ContactSheet::write({{good, "a"}, {bad, "b"}}, sheet)) << bad;
        EXPECT_FALSE(fs::exists(sheet));
    }
}
