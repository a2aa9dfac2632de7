/*
 * Shows section index titles as a vertically centred column with one view per title, a Label or,
 * for kTableViewIndexSearch, a drawn magnifier, kept in labels_ in the same order as titles_.
 * Layout and hit-testing both go through rowHeight and rectForTitle, so a touch maps to the row
 * that is shown. A touch's y becomes a clamped index, and onSelect_ is called only when that index
 * changes within one touch sequence.
 */
#include "kit/ui/TableIndexView.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Label.h"

namespace kit {

namespace {
constexpr double kRowHeight = 16;
constexpr double kMinWidth = 15;
const Font kIndexFont = Font::boldSystemFont(11);

// The magnifier that stands for the search field; reads as the search title to tests.
class SearchGlyph : public View {
public:
    explicit SearchGlyph(Color color) : color_(color) { setUserInteractionEnabled(false); }
    std::string className() const override { return "TableIndexSearch"; }
    std::string visibleText() const override { return kTableViewIndexSearch; }
    void setColor(Color c) {
        color_ = c;
        setNeedsDisplay();
    }
    void draw(GraphicsContext& c, const Rect&) override {
        Rect b = bounds();
        // The circle is centred a point up and left of the middle, and the handle runs diagonally
        // from 0.7 to 1.7 radii out.
        double r = 3.5;
        Point centre{b.midX() - 1, b.midY() - 1};
        c.setStrokeColor(color_);
        c.setLineWidth(1.5);
        c.strokeEllipse({centre.x - r, centre.y - r, 2 * r, 2 * r});
        c.strokeLine({centre.x + r * 0.7, centre.y + r * 0.7}, {centre.x + r * 1.7, centre.y + r * 1.7});
    }

private:
    Color color_;
};
}  // namespace

TableIndexView::TableIndexView() : textColor_(Color::rgb(0, 122, 255)) {
    setBackgroundColor(Color::clear());
}

void TableIndexView::setTitles(std::vector<std::string> titles) {
    titles_ = std::move(titles);
    // Old views are removed so that repeated calls do not stack them.
    for (auto& label : labels_) label->removeFromSuperview();
    labels_.clear();
    for (const auto& title : titles_) {
        std::shared_ptr<View> view;
        if (title == kTableViewIndexSearch) {
            view = std::make_shared<SearchGlyph>(textColor_);
        } else {
            auto label = std::make_shared<Label>();
            label->setText(title);
            label->setFont(kIndexFont);
            label->setTextColor(textColor_);
            label->setTextAlignment(TextAlignment::Center);
            label->setUserInteractionEnabled(false);
            view = label;
        }
        labels_.push_back(view);
        addSubview(view);
    }
    setNeedsLayout();
}

void TableIndexView::setTextColor(Color c) {
    textColor_ = c;
    for (auto& view : labels_) {
        if (auto label = std::dynamic_pointer_cast<Label>(view)) label->setTextColor(c);
        if (auto glyph = std::dynamic_pointer_cast<SearchGlyph>(view)) glyph->setColor(c);
    }
}

double TableIndexView::preferredWidth() const {
    double width = kMinWidth;
    for (auto& view : labels_)
        if (auto label = std::dynamic_pointer_cast<Label>(view))
            width = std::max(width, std::ceil(label->sizeThatFits({}).width) + 6);
    return width;
}

// With 30 titles in a 400-high view each row is 400/30, about 13.3; with 5 titles the rows stay
// 16.
double TableIndexView::rowHeight() const {
    if (titles_.empty()) return kRowHeight;
    // Titles that do not fit the height share it.
    return std::min(kRowHeight, bounds().height() / titles_.size());
}

Rect TableIndexView::rectForTitle(int index) const {
    double h = rowHeight();
    // The rows are centred as a block: 5 titles of 16 in a 400-high view start at y 160.
    double top = (bounds().height() - h * titles_.size()) / 2;
    return {0, top + index * h, bounds().width(), h};
}

int TableIndexView::titleIndexAt(double y) const {
    if (titles_.empty()) return -1;
    double top = rectForTitle(0).y();
    // In that example, y 170 gives floor(10/16) = 0, and a y above the block gives a negative
    // index that the clamp turns into 0.
    int index = static_cast<int>(std::floor((y - top) / rowHeight()));
    return std::clamp(index, 0, static_cast<int>(titles_.size()) - 1);
}

void TableIndexView::layoutSubviews() {
    for (std::size_t i = 0; i < labels_.size(); ++i) labels_[i]->setFrame(rectForTitle(static_cast<int>(i)));
}

void TableIndexView::draw(GraphicsContext&, const Rect&) {}

void TableIndexView::select(const Touches& touches) {
    if (touches.empty() || titles_.empty()) return;
    int index = titleIndexAt(touches.front().location(this).y);
    // Sliding within one title reports it only once.
    if (index == lastSelected_) return;
    lastSelected_ = index;
    if (onSelect_) onSelect_(index, titles_[index]);
}

void TableIndexView::touchesBegan(const Touches& touches) {
    // Resetting here makes a new touch report its title even if it is the one the previous touch
    // ended on.
    lastSelected_ = -1;
    select(touches);
}

void TableIndexView::touchesMoved(const Touches& touches) {
    select(touches);
}

void TableIndexView::touchesEnded(const Touches&) {
    lastSelected_ = -1;
}

void TableIndexView::touchesCancelled(const Touches&) {
    lastSelected_ = -1;
}

}  // namespace kit
