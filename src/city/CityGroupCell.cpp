/*
 * Lays out one table row of the city picker: a title, a "暂无数据" label shown only when there are no
 * cities, and a grid of city buttons. setCityArray keeps exactly one button per city, in city
 * order, and layoutSubviews places them with gridFor. heightFor uses that same grid, so the height
 * given to the table matches the layout. A tapped button passes its index to cityButtonDown, which
 * hands that city to the weakly held delegate.
 */
#include "city/CityGroupCell.h"

#include <algorithm>

#include "kit/foundation/Device.h"

namespace {

constexpr double kLeft = 13.5;
constexpr double kRightRoom = 28;  // kept clear for the section index
constexpr double kButtonWidth = 75, kButtonHeight = 38, kRowStep = 43, kMaxGap = 10;
const kit::Font kFont = kit::Font::systemFont(14);

struct Grid {
    int columns;
    double width;
    double gap;
};

// Buttons of at least 75 points with gaps of at most 10, as many columns as fit. Narrow cells
// still get two columns, so the gap never divides by zero.
Grid gridFor(double width) {
    // Columns fit when n buttons of 75 with gaps of at least 8 fill the room, n*83-8 <= room; at
    // width 320 the room is 278.5, giving 3 columns.
    int n = std::max(2, static_cast<int>((width - kLeft - kRightRoom + 8) / 83));
    double f = (width - kLeft - kRightRoom - kButtonWidth * n) / (n - 1);
    // Spare width beyond 10-point gaps widens the buttons: at width 320, f is 26.75, so each
    // button becomes 75 + 2*16.75/3 ≈ 86.17 with gaps of 10, and 3*86.17 + 20 = 278.5.
    if (f > kMaxGap) return {n, (n - 1) * (f - kMaxGap) / n + kButtonWidth, kMaxGap};
    return {n, kButtonWidth, f};
}

}  // namespace

CityGroupCell::CityGroupCell() : kit::TableViewCell(kit::TableViewCellStyle::Default, kReuseIdentifier) {
    setBackgroundColor(kit::Color::white(0.95));
    contentView()->setBackgroundColor(kit::Color::white(0.95));
    setSelectionStyle(kit::TableViewCellSelectionStyle::None);
    titleLabel_ = std::make_shared<kit::Label>();
    titleLabel_->setFont(kFont);
    contentView()->addSubview(titleLabel_);
    noDataLabel_ = std::make_shared<kit::Label>();
    noDataLabel_->setText("暂无数据");
    noDataLabel_->setTextColor(kit::Color::gray());
    noDataLabel_->setFont(kFont);
    contentView()->addSubview(noDataLabel_);
}

void CityGroupCell::setTitle(const std::string& title) {
    title_ = title;
    titleLabel_->setText(title);
    setNeedsLayout();
}

void CityGroupCell::setCityArray(std::vector<City> cities) {
    cityArray_ = std::move(cities);
    for (std::size_t i = 0; i < cityArray_.size(); ++i) {
        // A button is made only when the index reaches the current count, so buttons from earlier
        // calls are reused by position.
        if (i == arrayCityButtons_.size()) {
            auto button = std::make_shared<kit::Button>();
            button->setBackgroundColor(kit::Color::whiteColor());
            button->setTitleColor(kit::Color::gray());
            button->titleLabel()->setFont(kFont);
            button->setCornerRadius(2);
            button->setBorderWidth(1);
            button->setBorderColor(kit::Color::white(0.8));
            int tag = static_cast<int>(i);
            // The button lives in this cell, so it never calls a cell that is gone.
            button->addAction(kit::ControlEvent::TouchUpInside, [this, tag] { cityButtonDown(tag); });
            contentView()->addSubview(button);
            arrayCityButtons_.push_back(button);
        }
        arrayCityButtons_[i]->setTitle(cityArray_[i].cityName);
        arrayCityButtons_[i]->setTag(static_cast<int>(i));
    }
    // Buttons past the new city count leave the view and the list, keeping one button per city.
    while (arrayCityButtons_.size() > cityArray_.size()) {
        arrayCityButtons_.back()->removeFromSuperview();
        arrayCityButtons_.pop_back();
    }
    noDataLabel_->setHidden(!cityArray_.empty());
    setNeedsLayout();
}

void CityGroupCell::cityButtonDown(int tag) {
    // Refuses tags outside the current city list.
    if (tag < 0 || tag >= static_cast<int>(cityArray_.size())) return;
    // A copy, so the city the delegate gets stays valid even if the delegate replaces the cell's
    // cities.
    City city = cityArray_[tag];
    if (auto d = delegate_.lock()) d->cityGroupCellDidSelectCity(city);
}

double CityGroupCell::heightFor(std::size_t count, double width) {
    if (count == 0) return 47;
    auto grid = gridFor(width);
    // Rounds up: 7 cities in 3 columns take 3 rows, giving 3*43 + 40 = 169.
    std::size_t rows = (count + grid.columns - 1) / grid.columns;
    return rows * kRowStep + 40;
}

double CityGroupCell::getCellHeightOfCityArray(const std::vector<City>& cities) {
    return heightFor(cities.size(), kit::Device::current().width);
}

void CityGroupCell::layoutSubviews() {
    kit::TableViewCell::layoutSubviews();
    double width = bounds().width();
    // The title's own height sets where the no-data label and the first button row start.
    double h = titleLabel_->sizeThatFits({width - kLeft, 0}).height;
    titleLabel_->setFrame({kLeft, 5, width - kLeft, h});
    noDataLabel_->setFrame({18.5, h + 8, width - 18.5, h});
    auto grid = gridFor(width);
    for (std::size_t i = 0; i < arrayCityButtons_.size(); ++i) {
        double x = kLeft + (i % grid.columns) * (grid.width + grid.gap);
        // Rows are 43 apart and buttons 38 high, leaving 5 points between rows.
        double y = h + 15 + (i / grid.columns) * kRowStep;
        arrayCityButtons_[i]->setFrame({x, y, grid.width, kButtonHeight});
    }
}
