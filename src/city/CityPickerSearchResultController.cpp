/*
 * Shows the city picker's search matches. The picker hands over the full city list once and then
 * calls updateSearchResults on each change of the text. That call filters the list into data_ and
 * reloads the table, and a tapped row is passed on to the weakly held delegate.
 */
#include "city/CityPickerSearchResultController.h"

#include "kit/foundation/Device.h"
#include "kit/foundation/Weak.h"

namespace {
constexpr double kBarHeight = 64;
constexpr double kRowHeight = 43;

bool contains(const std::string& text, const std::string& part) {
    // An empty part matches nothing, so empty text gives no results rather than every city.
    return !part.empty() && text.find(part) != std::string::npos;
}
}  // namespace

void CityPickerSearchResultController::updateSearchResults(const std::string& text) {
    data_.clear();
    for (const auto& city : cityData_)
        if (contains(city.cityName, text) || contains(city.pinyin, text) || contains(city.initials, text))
            data_.push_back(city);
    // Before viewDidLoad there is no table yet, but the matches are still kept in data_.
    if (table_) table_->reloadData();
}

void CityPickerSearchResultController::viewDidLoad() {
    table_ = std::make_shared<kit::TableView>();
    table_->setRowHeight(kRowHeight);
    table_->setDataSource(std::weak_ptr<kit::TableViewDataSource>(kit::weakOf(this)));
    table_->setDelegate(std::weak_ptr<kit::TableViewDelegate>(kit::weakOf(this)));
    view()->addSubview(table_);
}

void CityPickerSearchResultController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    table_->setFrame(
        {0, kBarHeight, view()->bounds().width(), kit::Device::current().height - kBarHeight});
}

std::shared_ptr<kit::TableViewCell> CityPickerSearchResultController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                          kit::IndexPath path) {
    auto cell = table.dequeueReusableCellWithIdentifier("UITableViewCell");
    if (!cell) cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default, "UITableViewCell");
    cell->textLabel()->setText(data_[path.row].cityName);
    cell->textLabel()->setFont(kit::Font::systemFont(14));
    return cell;
}

void CityPickerSearchResultController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    // A row outside the current matches is ignored.
    if (path.row < 0 || path.row >= static_cast<int>(data_.size())) return;
    // The delegate gets a copy, so it does not depend on data_ staying unchanged during the call.
    City city = data_[path.row];
    if (auto d = searchResultDelegate_.lock()) d->searchResultControllerDidSelectCity(city);
}
