/*
 * Builds the picker's screen once on load. The table's flat city list resolves the located key,
 * the history keys and the hot keys into three groups drawn as button grids, followed by every
 * letter group as full-width rows, all stacked in one scroll view under a fixed bar. Every button
 * carries its City and leads to didSelctedCity; cancel only tells the weakly held delegate.
 */
#include "directory/CityPickerController.h"

#include <algorithm>
#include <cmath>

#include "directory/CityHistory.h"
#include "directory/CityNotifications.h"
#include "directory/CityTable.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/ScrollView.h"

namespace {

constexpr double kBarHeight = 64;
constexpr double kRowHeight = 43;
constexpr double kHeaderHeight = 23.5;
constexpr double kLeft = 13.5;
const kit::Font kCityFont = kit::Font::systemFont(14);

struct Grid {
    int columns;
    double width;
    double gap;
};

// Buttons of at least 75 points with gaps of at most 10, as many columns as fit.
Grid gridFor(double width) {
    // The row spans width − kLeft − 28, and n is the most 75-point buttons with 8-point gaps that
    // fit, never under 2. Spare room beyond 10-point gaps widens the buttons: at width 320, n = 3
    // and f = 26.75, giving buttons of about 86.17 with gaps of 10, filling the 278.5 points
    // exactly.
    int n = std::max(2, static_cast<int>((width - kLeft - 28 + 8) / 83));
    double f = (width - kLeft - 28 - 75.0 * n) / (n - 1);
    if (f > 10) return {n, (n - 1) * (f - 10) / n + 75, 10};
    // At width 200, n = 2 and f = 8.5, so buttons stay 75 wide and the gap shrinks to 8.5.
    return {n, 75, f};
}

std::string joined(const std::vector<std::string>& keys) {
    std::string text = "(";
    // Gives "(a, b)" for two keys and "()" for none.
    for (std::size_t i = 0; i < keys.size(); ++i) text += (i ? ", " : "") + keys[i];
    return text + ")";
}

}  // namespace

double CityPickerController::groupHeight(std::size_t count, double width) {
    // An empty group gets a fixed height; otherwise the rows are the count divided by the columns,
    // rounded up: 7 cities at width 320 fill 3 columns in 3 rows, so 3 × 43 + 40 = 169.
    if (count == 0) return 47;
    auto grid = gridFor(width);
    std::size_t rows = (count + grid.columns - 1) / grid.columns;
    return rows * kRowHeight + 40;
}

std::vector<City> CityPickerController::lookUp(const std::vector<std::string>& keys,
                                               const char* missingLog) const {
    std::vector<City> found;
    // Keys keep their given order and each takes the first city with that cityID; an unknown key
    // is logged with the prefix and dropped, and a repeated key yields its city twice.
    for (const auto& key : keys) {
        auto it =
            std::find_if(cityData_.begin(), cityData_.end(), [&](const City& c) { return c.cityID == key; });
        if (it == cityData_.end())
            kit::Log::write(std::string(missingLog) + key);
        else
            found.push_back(*it);
    }
    return found;
}

void CityPickerController::viewDidLoad() {
    setTitle("城市选择");
    // cityData_ must be filled before the lookups below search it; an absent located key leaves
    // that group empty, so it shows "暂无数据".
    cityData_ = CityTable::main()->cities();
    if (locationCityID_) localCityData_ = lookUp({*locationCityID_}, "Not Found City: ");
    commonCityData_ = lookUp(CityHistory::stored(), "Not Found City2: ");
    hotCityData_ = lookUp(hotCitys_, "Not Found City1: ");

    auto& root = *view();
    double width = root.bounds().width();

    auto bar = std::make_shared<kit::View>(kit::Rect(0, 0, width, kBarHeight));
    bar->setBackgroundColor(kit::Color::white(0.97));
    auto title = std::make_shared<kit::Label>(kit::Rect(60, 20, width - 120, 44));
    title->setText("城市选择");
    title->setFont(kit::Font::boldSystemFont(17));
    title->setTextAlignment(kit::TextAlignment::Center);
    bar->addSubview(title);
    if (!ishiddenback_) {
        auto cancelButton = std::make_shared<kit::Button>(kit::Rect(0, 20, 60, 44));
        cancelButton->setTitle("取消");
        cancelButton->setTitleColor(kit::Color::rgb(0, 122, 255));
        cancelButton->titleLabel()->setFont(kit::Font::systemFont(16));
        cancelButton->addAction(kit::ControlEvent::TouchUpInside,
                                kit::weakCall(this, &CityPickerController::cancel));
        bar->addSubview(cancelButton);
    }

    list_ = std::make_shared<kit::ScrollView>(
        kit::Rect(0, kBarHeight, width, root.bounds().height() - kBarHeight));
    list_->setAutoresizingMask(kit::kFlexibleWidth | kit::kFlexibleHeight);
    // y accumulates the heights, so each group and letter header starts where the one above ended,
    // and the final y becomes the scroll height.
    double y = 0;
    y = addGroup(y, "定位城市", localCityData_);
    y = addGroup(y, "历史访问城市", commonCityData_);
    y = addGroup(y, "热门城市", hotCityData_);
    for (const auto& group : CityTable::main()->groups()) {
        auto header = std::make_shared<kit::Label>(kit::Rect(0, y, width, kHeaderHeight));
        header->setText("  " + group.groupName);
        header->setFont(kit::Font::systemFont(16));
        header->setBackgroundColor(kit::Color::white(0.95));
        list_->addSubview(header);
        y += kHeaderHeight;
        for (const auto& city : group.arrayCitys) {
            auto row = cityButton(city);
            row->setFrame({0, y, width, kRowHeight});
            row->setContentHorizontalAlignment(kit::ContentHorizontalAlignment::Left);
            row->setContentEdgeInsets({0, 15, 0, 0});
            row->setTitleColor(kit::Color::black());
            list_->addSubview(row);
            y += kRowHeight;
        }
    }
    list_->setContentSize({width, y});
    root.addSubview(list_);
    // Added after the list, so the bar is drawn over it.
    root.addSubview(bar);
}

double CityPickerController::addGroup(double y, const std::string& title, const std::vector<City>& cities) {
    double width = view()->bounds().width();
    auto cell = std::make_shared<kit::View>(kit::Rect(0, y, width, groupHeight(cities.size(), width)));
    cell->setBackgroundColor(kit::Color::white(0.95));
    auto titleLabel = std::make_shared<kit::Label>();
    titleLabel->setText(title);
    titleLabel->setFont(kCityFont);
    // The title's height h comes from its text and the buttons start below it, while the cell's
    // height comes from groupHeight, which does not use h.
    double h = titleLabel->sizeThatFits({width - kLeft, 0}).height;
    titleLabel->setFrame({kLeft, 5, width - kLeft, h});
    cell->addSubview(titleLabel);
    if (cities.empty()) {
        auto none = std::make_shared<kit::Label>(kit::Rect(18.5, h + 8, width - 18.5, h));
        none->setText("暂无数据");
        none->setFont(kCityFont);
        none->setTextColor(kit::Color::gray());
        cell->addSubview(none);
    }
    auto grid = gridFor(width);
    for (std::size_t i = 0; i < cities.size(); ++i) {
        auto button = cityButton(cities[i]);
        // Buttons fill a row left to right, then wrap: with 3 columns, index 4 lands in column 1
        // of row 1.
        double x = kLeft + (i % grid.columns) * (grid.width + grid.gap);
        double top = h + 15 + (i / grid.columns) * kRowHeight;
        button->setFrame({x, top, grid.width, 38});
        button->setBackgroundColor(kit::Color::whiteColor());
        button->setCornerRadius(2);
        button->setBorderWidth(1);
        button->setBorderColor(kit::Color::white(0.8));
        button->setTag(static_cast<int>(i));
        cell->addSubview(button);
    }
    list_->addSubview(cell);
    return y + cell->frame().height();
}

std::shared_ptr<kit::Button> CityPickerController::cityButton(const City& city) {
    auto button = std::make_shared<kit::Button>();
    button->setTitle(city.cityName);
    button->setTitleColor(kit::Color::gray());
    button->titleLabel()->setFont(kCityFont);
    button->addAction(
        kit::ControlEvent::TouchUpInside,
        kit::weakBlock(this, [city](CityPickerController& self) { self.didSelctedCity(city); }));
    return button;
}

void CityPickerController::didSelctedCity(const City& city) {
    // A city without a key is neither recorded nor passed to the delegate, and nothing is posted.
    if (city.cityID.empty()) {
        kit::Log::write("CityPicker: the chosen city has no key; nothing recorded");
        return;
    }
    // The delegate dismisses this screen; stay alive until the notification is out.
    auto keep = shared_from_this();
    // The history is updated before the delegate hears of the choice, and the notification goes
    // out only after the delegate returns.
    auto history = CityHistory::record(city.cityID);
    kit::Log::write("ReadUserDefaults(CityPickerCommonCityArray):" + joined(history));
    if (auto d = delegate()) d->cityPickerController(*this, city);
    kit::NotificationCenter::defaultCenter().post(kChangeCityUpdateCountysList);
}

void CityPickerController::cancel() {
    // Held for the same reason as in didSelctedCity: the delegate may dismiss this screen.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->cityPickerControllerDidCancel(*this);
}
