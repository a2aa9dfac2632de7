// The venue's name in the list row and on the detail page: a name longer than the row ends in
// "…" inside the screen, on both phone sizes.

#include "directory/NetBarTableViewCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "directory/NetBarDetailViewCell.h"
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
    struct Case {
        const char* device;
        const char* cell;
    } cases[] = {{"320x480", "list"}, {"375x667", "list"}, {"320x480", "detail"}, {"375x667", "detail"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.cell);
        kit::Device::setCurrent(*kit::Device::named(c.device));
        const double width = kit::Device::current().width;
        // Each cell as its table lays it out: a new cell of the default size, then the row's size.
        std::shared_ptr<kit::TableViewCell> cell;
        std::shared_ptr<kit::Label> name;
        if (std::string(c.cell) == "list") {
            auto row = std::make_shared<NetBarTableViewCell>();
            name = row->nameLabel();
            cell = row;
        } else {
            auto row = std::make_shared<NetBarDetailViewCell>(kit::Size{320, 44});
            name = row->nameLabel;
            cell = row;
        }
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
