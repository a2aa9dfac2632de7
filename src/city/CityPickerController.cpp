/*
 * Builds and drives the city picker screen. loadCities reads the shared CityTable into letter
 * groups and resolves three top groups (located, history, hot) from their keys. viewDidLoad lays a
 * custom title bar over a table whose header is the search bar, which is made on first use. The
 * table callbacks treat the first kTopSections sections as those top groups and the rest as letter
 * groups. A search is shown by moving the bar over the title bar and laying the results screen on
 * top. Choosing a row, a group cell or a search result always ends in didSelctedCity.
 */
#include "city/CityPickerController.h"

#include <algorithm>

#include "city/CityHeaderView.h"
#include "city/CityHistory.h"
#include "city/CityKeys.h"
#include "city/CityNotifications.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableIndexView.h"
#include "kit/ui/TextField.h"

namespace {

// The custom title bar's height, and the table starts right below it. kBarTop is the inset where
// the title, the cancel button and the moved search bar sit.
constexpr double kBarHeight = 64;
constexpr double kBarTop = 20;
constexpr double kRowHeight = 43;
constexpr double kHeaderHeight = 23.5;
// Sections 0 to 2 hold the located, history and hot groups, each as one CityGroupCell row. Letter
// groups start at section 3.
constexpr int kTopSections = 3;
const char* const kTopTitles[kTopSections] = {"定位城市", "历史访问城市", "热门城市"};

// Formats the keys for the log line, for example "(a, b)", and gives "()" for no keys.
std::string joined(const std::vector<std::string>& keys) {
    std::string text = "(";
    for (std::size_t i = 0; i < keys.size(); ++i) text += (i ? ", " : "") + keys[i];
    return text + ")";
}

}  // namespace

void CityPickerController::loadCities() {
    auto table = CityTable::main();
    data_ = table->groups();
    cityData_.clear();
    // The index titles are the search symbol, then one title per top group, then one per letter
    // group. So index i leads to section i - 1, and section s has its title at s + 1.
    arraySection_ = {kit::kTableViewIndexSearch, "定位", "历史", "最热"};
    for (const auto& group : data_) {
        // cityData_ is the flat list that every key lookup and the search run over. It has to be
        // filled before the lookUp calls below.
        cityData_.insert(cityData_.end(), group.arrayCitys.begin(), group.arrayCitys.end());
        arraySection_.push_back(group.groupName);
    }
    // With no location key set, localCityData_ is not touched, so on first load the located
    // section has no city.
    if (locationCityID_) localCityData_ = lookUp({*locationCityID_}, "Not Found City: ");
    commonCitys_ = CityHistory::stored();
    commonCityData_ = lookUp(commonCitys_, "Not Found City2: ");
    hotCityData_ = lookUp(hotCitys_, "Not Found City1: ");
}

// Resolves the keys in their own order by a linear scan of cityData_. A key with no match is
// logged with the given prefix and dropped, so the result can be shorter than the keys.
std::vector<City> CityPickerController::lookUp(const std::vector<std::string>& keys,
                                               const char* missingLog) const {
    std::vector<City> found;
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

// Made once and reused afterwards. viewDidLoad calls this to get the table header, so view() must
// already exist. The results screen gets a copy of cityData_ as it stands at this moment.
CitySearchController& CityPickerController::searchController() {
    if (searchController_) return *searchController_;
    searchResultVC_ = std::make_shared<CityPickerSearchResultController>();
    searchResultVC_->setCityData(cityData_);
    searchResultVC_->setSearchResultDelegate(
        std::weak_ptr<SearchResultControllerDelegate>(kit::weakOf(this)));
    searchController_ = std::make_unique<CitySearchController>();
    searchController_->searchResultsController = searchResultVC_;
    searchController_->searchResultsUpdater = searchResultVC_;
    // The bar starts with zero height, and sizeToFit gives it its own height at the view's width.
    auto bar = std::make_shared<kit::SearchBar>(kit::Rect(0, 0, view()->bounds().width(), 0));
    bar->setPlaceholder("请输入城市中文名称或拼音");
    bar->setBarTintColor(kit::Color::white(0.95));
    bar->sizeToFit();
    bar->setBorderWidth(0.5);
    bar->setBorderColor(kit::Color::white(0.7));
    bar->setDelegate(std::weak_ptr<kit::SearchBarDelegate>(kit::weakOf(this)));
    searchController_->searchBar = bar;
    return *searchController_;
}

void CityPickerController::setCommonCitys(std::vector<std::string> keys) {
    commonCitys_ = std::move(keys);
    // An empty list replaces the list in memory but leaves the stored history as it is.
    if (commonCitys_.empty()) return;
    auto& store = kit::Settings::standard();
    store.set(CityPickerCommonCityArray, kit::Value(kit::Value::Array(commonCitys_.begin(), commonCitys_.end())));
    store.synchronize();
}

void CityPickerController::viewDidLoad() {
    setTitle("城市选择");
    loadCities();

    auto& root = *view();
    double width = root.bounds().width();

    bar_ = std::make_shared<kit::View>(kit::Rect(0, 0, width, kBarHeight));
    bar_->setBackgroundColor(kit::Color::white(0.97));
    bar_->setAutoresizingMask(kit::kFlexibleWidth);
    auto title = std::make_shared<kit::Label>(kit::Rect(60, kBarTop, width - 120, 44));
    title->setText("城市选择");
    title->setFont(kit::Font::boldSystemFont(17));
    title->setTextAlignment(kit::TextAlignment::Center);
    bar_->addSubview(title);
    // With ishiddenback_ set there is no cancel button, so the only way out is choosing a city.
    if (!ishiddenback_) {
        auto cancelButton = std::make_shared<kit::Button>(kit::Rect(0, kBarTop, 60, 44));
        cancelButton->setTitle("取消");
        cancelButton->setTitleColor(kit::Color::rgb(0, 122, 255));
        cancelButton->titleLabel()->setFont(kit::Font::systemFont(16));
        cancelButton->addAction(kit::ControlEvent::TouchUpInside,
                                kit::weakCall(this, &CityPickerController::cancel));
        bar_->addSubview(cancelButton);
    }

    tableView_ = std::make_shared<kit::TableView>(
        kit::Rect(0, kBarHeight, width, root.bounds().height() - kBarHeight), kit::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(kit::kFlexibleWidth | kit::kFlexibleHeight);
    tableView_->setTableHeaderView(searchController().searchBar);
    tableView_->setSectionIndexColor(kit::Color::gray());
    tableView_->setSectionIndexBackgroundColor(kit::Color::clear());
    tableView_->setDataSource(std::weak_ptr<kit::TableViewDataSource>(kit::weakOf(this)));
    tableView_->setDelegate(std::weak_ptr<kit::TableViewDelegate>(kit::weakOf(this)));
    root.addSubview(tableView_);
    // The title bar is added after the table so that it is drawn above it.
    root.addSubview(bar_);
}

// --- Table -----------------------------------------------------------------------------------

const std::vector<City>& CityPickerController::topGroup(int section) const {
    // Any section other than 0 or 1 gives the hot group. Callers pass only sections below
    // kTopSections.
    return section == 0 ? localCityData_ : section == 1 ? commonCityData_ : hotCityData_;
}

int CityPickerController::numberOfSectionsInTableView(kit::TableView&) {
    return kTopSections + static_cast<int>(data_.size());
}

int CityPickerController::numberOfRowsInSection(kit::TableView&, int section) {
    if (section < kTopSections) return 1;
    // Section 3 maps to data_[0].
    return static_cast<int>(data_[section - kTopSections].arrayCitys.size());
}

std::shared_ptr<kit::TableViewCell> CityPickerController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                kit::IndexPath path) {
    if (path.section < kTopSections) {
        auto cell = std::dynamic_pointer_cast<CityGroupCell>(
            table.dequeueReusableCellWithIdentifier(CityGroupCell::kReuseIdentifier));
        if (!cell) cell = std::make_shared<CityGroupCell>();
        // A reused cell gets its delegate, title and cities again each time, so nothing from
        // another section stays on it.
        cell->setDelegate(std::weak_ptr<CityGroupCellDelegate>(kit::weakOf(this)));
        cell->setTitle(kTopTitles[path.section]);
        cell->setCityArray(topGroup(path.section));
        return cell;
    }
    auto cell = table.dequeueReusableCellWithIdentifier("UITableViewCell");
    if (!cell) cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default, "UITableViewCell");
    cell->textLabel()->setText(data_[path.section - kTopSections].arrayCitys[path.row].cityName);
    cell->textLabel()->setFont(kit::Font::systemFont(14));
    return cell;
}

std::optional<double> CityPickerController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath path) {
    // A top-group row grows with the number of its cities, as CityGroupCell measures it.
    if (path.section < kTopSections) return CityGroupCell::getCellHeightOfCityArray(topGroup(path.section));
    return kRowHeight;
}

std::optional<double> CityPickerController::heightForHeaderInSection(kit::TableView&, int section) {
    return section < kTopSections ? 0 : kHeaderHeight;
}

std::shared_ptr<kit::View> CityPickerController::viewForHeaderInSection(kit::TableView&, int section) {
    // The title comes from arraySection_[section + 1], so section 3 takes index 4, the first
    // letter group. The size check keeps that index inside arraySection_.
    if (section < kTopSections || section + 1 >= static_cast<int>(arraySection_.size())) return nullptr;
    auto header = std::make_shared<CityHeaderView>();
    header->setTitle(arraySection_[section + 1]);
    return header;
}

void CityPickerController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) {
    table.deselectRowAtIndexPath(path, true);
    // Rows of the top sections are not chosen here. Their cities arrive through
    // cityGroupCellDidSelectCity.
    if (path.section < kTopSections) return;
    didSelctedCity(data_[path.section - kTopSections].arrayCitys[path.row]);
}

int CityPickerController::sectionForSectionIndexTitle(kit::TableView& table, const std::string&, int index) {
    // Index 0 is the search symbol: the bar is scrolled into view, and -1 is returned so the table
    // does not jump to a section. Any other index maps to section index - 1, so "定位" at 1 leads to
    // section 0.
    if (index == 0) {
        table.scrollRectToVisible(searchBar()->frame(), false);
        return -1;
    }
    return index - 1;
}

// --- Search ----------------------------------------------------------------------------------

std::shared_ptr<CityPickerSearchResultController> CityPickerController::searchResults() const {
    // Null before the search exists and whenever it is not on show.
    return searchController_ && searchController_->active ? searchController_->searchResultsController
                                                          : nullptr;
}

void CityPickerController::searchBarTextDidBeginEditing(kit::SearchBar&) {
    showSearch();
}

void CityPickerController::textDidChange(kit::SearchBar&, const std::string& text) {
    // Every change of the text matches the whole city list again.
    if (auto updater = searchController().searchResultsUpdater.lock()) updater->updateSearchResults(text);
}

void CityPickerController::searchBarCancelButtonClicked(kit::SearchBar&) {
    hideSearch();
}

void CityPickerController::showSearch() {
    auto& search = searchController();
    // Editing that begins again while the search is already on show changes nothing.
    if (search.active) return;
    search.active = true;
    auto& bar = search.searchBar;
    auto& root = *view();
    auto results = search.searchResultsController->view();
    results->setFrame(root.bounds());
    results->setBackgroundColor(kit::Color::whiteColor());
    root.addSubview(results);
    addChildViewController(search.searchResultsController);
    // Run with the bar's current text. Empty text matches no city, so a fresh search starts with
    // an empty list.
    if (auto updater = search.searchResultsUpdater.lock()) updater->updateSearchResults(bar->text());
    // The bar takes the title bar's place while the search is on show.
    bar_->setHidden(true);
    // The list keeps the bar's room, so nothing under it moves.
    tableView_->setTableHeaderView(
        std::make_shared<kit::View>(kit::Rect(0, 0, root.bounds().width(), bar->frame().height())));
    // The bar now sits at y 20, over the hidden title bar, at the standard search bar height.
    bar->setFrame({0, kBarTop, root.bounds().width(), kit::SearchBar::kHeight});
    root.addSubview(bar);
    bar->setShowsCancelButton(true, true);
    // Moving the bar may have ended its editing; the keyboard stays up for the search.
    if (!bar->textField()->isFirstResponder()) bar->becomeFirstResponder();
}

void CityPickerController::hideSearch() {
    auto& search = searchController();
    if (!search.active) return;
    search.active = false;
    auto& bar = search.searchBar;
    // The text is cleared so the next search starts empty.
    bar->setText("");
    bar->setShowsCancelButton(false, true);
    bar->resignFirstResponder();
    search.searchResultsController->removeFromParentViewController();
    search.searchResultsController->view()->removeFromSuperview();
    bar_->setHidden(false);
    // The bar goes back as the table header, in place of the spacer set in showSearch.
    tableView_->setTableHeaderView(bar);
}

void CityPickerController::searchResultControllerDidSelectCity(const City& city) {
    // The search is taken down before the choice is handled, so the results screen is already gone
    // when the delegate dismisses the picker.
    hideSearch();
    didSelctedCity(city);
}

// --- Choosing ----------------------------------------------------------------------------------

void CityPickerController::didSelctedCity(const City& city) {
    // The delegate dismisses this screen; stay alive until the notification is out.
    auto keep = shared_from_this();
    // The history is stored before the delegate hears of the choice. commonCityData_ is not
    // rebuilt here; only loadCities rebuilds it.
    commonCitys_ = CityHistory::record(city.cityID);
    // Reads the store back to log the list as it was saved.
    kit::Log::write("ReadUserDefaults(CityPickerCommonCityArray):" + joined(CityHistory::stored()));
    if (auto d = delegate()) d->cityPickerController(*this, city);
    // Posted after the delegate call, with no object.
    kit::NotificationCenter::defaultCenter().post(kChangeCityUpdateCountysList);
}

void CityPickerController::cancel() {
    // Keeps the picker alive while the delegate dismisses it.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->cityPickerControllerDidCancel(*this);
}
