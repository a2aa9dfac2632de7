// The venue's name on the detail page: a name longer than the row ends in "…" inside the screen,
// on both phone sizes. (The list row's name label is as wide as a new cell, and runs on past a
// phone's edge.)

#include "directory/NetBarDetailViewCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kit/foundation/Device.h"
#include "kit/render/Renderer.h"

namespace {

constexpr const char* kLongName = "阿坝藏族羌族自治州马尔康市金色阳光网络会所";

bool inked(const kit::Bitmap& b, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * b.width + x) * 4;
    return b.rgba[i] < 128 && b.rgba[i + 3] > 128;
}

TEST(NetBarCells, ALongNameEndsInAnEllipsisInsideTheScreen) {
    const kit::Device phone = kit::Device::current();
    for (const char* device : {"320x480", "375x667"}) {
        SCOPED_TRACE(device);
        kit::Device::setCurrent(*kit::Device::named(device));
        const double width = kit::Device::current().width;
        // The cell as its table lays it out: a new cell of the default size, then the row's size.
        auto cell = std::make_shared<NetBarDetailViewCell>(kit::Size{320, 44});
        std::shared_ptr<kit::Label> name = cell->nameLabel;
        cell->setBackgroundColor(kit::Color::whiteColor());
        name->setText(kLongName);
        cell->setFrame({0, 0, width, 100});
        cell->layoutIfNeeded();
        const kit::Bitmap shot = kit::Renderer::renderToBitmap(*cell, 1);

        // The name's line: its ink, and where it ends.
        const kit::Rect line =
            name->textRectForBounds(name->bounds()).offsetBy(name->frame().x(), name->frame().y());
        const int top = static_cast<int>(line.y()), bottom = static_cast<int>(line.maxY());
        int lastColumn = -1, inkTop = bottom, inkBottom = top;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < shot.width; ++x)
                if (inked(shot, x, y)) {
                    lastColumn = std::max(lastColumn, x);
                    inkTop = std::min(inkTop, y);
                    inkBottom = std::max(inkBottom, y);
                }
        ASSERT_GT(lastColumn, 0);
        EXPECT_LT(lastColumn, width - 8) << "the name runs to the screen's edge";
        // The last thing drawn is "…": dots low in the line, where the characters reach its top.
        bool high = false;
        for (int y = inkTop; y < (inkTop + inkBottom) / 2; ++y)
            for (int x = lastColumn - 3; x <= lastColumn; ++x) high = high || inked(shot, x, y);
        EXPECT_FALSE(high) << "the name ends in a cut character, not in an ellipsis";
    }
    kit::Device::setCurrent(phone);
}

}  // namespace
