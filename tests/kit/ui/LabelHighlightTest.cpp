#include <gtest/gtest.h>

#include "kit/render/Renderer.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/Window.h"

using namespace kit;

namespace {

// Pixels of the pure red the highlighted text is drawn in.
int redPixels(View& root) {
    const Bitmap picture = Renderer::renderToBitmap(root, 1);
    int count = 0;
    for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
        if (picture.rgba[i] > 200 && picture.rgba[i + 1] < 60 && picture.rgba[i + 2] < 60) ++count;
    return count;
}

}  // namespace

// A label in a table row takes its highlighted text colour while the row shows as highlighted or
// selected, and its own colour otherwise; without a highlighted colour it keeps its own.
TEST(Label, HighlightedTextColourFollowsItsRow) {
    auto window = View::make<Window>(Rect{0, 0, 320, 100});
    auto cell = View::make<TableViewCell>(TableViewCellStyle::Default, "row");
    cell->setFrame({0, 0, 320, 44});
    window->addSubview(cell);
    auto label = View::make<Label>(Rect{10, 0, 200, 44});
    label->setFont(Font::systemFont(20));
    label->setText("关于我们");
    label->setTextColor(Color::black());
    cell->contentView()->addSubview(label);

    cell->setHighlighted(true);
    EXPECT_EQ(redPixels(*window), 0);  // no highlighted colour: its own

    label->setHighlightedTextColor(Color::rgb(255, 0, 0));
    EXPECT_GT(redPixels(*window), 20);
    cell->setHighlighted(false);
    EXPECT_EQ(redPixels(*window), 0);
    cell->setSelected(true);
    EXPECT_GT(redPixels(*window), 20);

    // A row that does not show its selection leaves the text as it is, and so does a label in no row.
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    EXPECT_EQ(redPixels(*window), 0);
    label->removeFromSuperview();
    window->addSubview(label);
    EXPECT_EQ(redPixels(*window), 0);
}
