#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "city/City.h"
#include "city/CityGroupCell.h"
#include "city/CityPickerDelegate.h"
#include "city/CityPickerSearchResultController.h"
#include "city/CityTable.h"
#include "kit/ui/SearchBar.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

using CityGroup = CityTable::Group;

// The picker's search, as a search controller holds one: the bar (the list's header), the results
// screen shown over the list while a search is on, the one told of every change of the text, and
// whether a search is on.
struct CitySearchController {
    std::shared_ptr<kit::SearchBar> searchBar;
    std::shared_ptr<CityPickerSearchResultController> searchResultsController;
    std::weak_ptr<CityPickerSearchResultController> searchResultsUpdater;
    bool active = false;
};

// The city picker, shown modally inside a navigation stack by a screen with a city button: the
// located city, the cities chosen lately, the hot cities and every city of the table under its
// letter, with a search bar on top and a letter index on the right. Every way of choosing ends in
// didSelctedCity. The picker never dismisses itself: its delegate does.
class CityPickerController : public kit::ViewController,
                             public kit::TableViewDataSource,
                             public kit::TableViewDelegate,
                             public kit::SearchBarDelegate,
                             public CityGroupCellDelegate,
                             public SearchResultControllerDelegate {
public:
    CityPickerController() = default;
    std::string className() const override { return "CityPickerController"; }

    // Set by the opener before the picker is shown. The delegate is not owned.
    std::shared_ptr<CityPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CityPickerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::optional<std::string>& locationCityID() const { return locationCityID_; }
    void setLocationCityID(std::optional<std::string> key) { locationCityID_ = std::move(key); }
    const std::vector<std::string>& hotCitys() const { return hotCitys_; }
    void setHotCitys(std::vector<std::string> keys) { hotCitys_ = std::move(keys); }
    // True: no "取消", the user has to choose.
    bool ishiddenback() const { return ishiddenback_; }
    void setIshiddenback(bool hidden) { ishiddenback_ = hidden; }

    void viewDidLoad() override;

    // The one way a city is chosen: records it in the city history, tells the delegate, then
    // posts "ChangeCityUpdateCountysList".
    void didSelctedCity(const City& city);
    // "取消": tells the delegate; nothing is stored or posted.
    void cancel();

    // The table as the picker read it when it loaded, and the three top groups.
    const std::vector<CityGroup>& data() const { return data_; }
    const std::vector<City>& cityData() const { return cityData_; }
    const std::vector<City>& localCityData() const { return localCityData_; }
    const std::vector<City>& commonCityData() const { return commonCityData_; }
    const std::vector<City>& hotCityData() const { return hotCityData_; }
    const std::vector<std::string>& commonCitys() const { return commonCitys_; }
    // Replaces the history list; a non-empty one is stored at once.
    void setCommonCitys(std::vector<std::string> keys);
    const std::vector<std::string>& arraySection() const { return arraySection_; }
    const std::shared_ptr<kit::TableView>& tableView() const { return tableView_; }
    // The search's bar (null before the picker loaded).
    std::shared_ptr<kit::SearchBar> searchBar() const {
        return searchController_ ? searchController_->searchBar : nullptr;
    }
    // The results screen while a search is on show (null otherwise).
    std::shared_ptr<CityPickerSearchResultController> searchResults() const;

    // Table.
    int numberOfSectionsInTableView(kit::TableView&) override;
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath path) override;
    std::optional<double> heightForHeaderInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView&, int section) override;
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    std::vector<std::string> sectionIndexTitlesForTableView(kit::TableView&) override { return arraySection_; }
    int sectionForSectionIndexTitle(kit::TableView& table, const std::string& title, int index) override;

    // Search.
    void searchBarTextDidBeginEditing(kit::SearchBar& bar) override;
    void textDidChange(kit::SearchBar& bar, const std::string& text) override;
    void searchBarCancelButtonClicked(kit::SearchBar& bar) override;

    void cityGroupCellDidSelectCity(const City& city) override { didSelctedCity(city); }
    void searchResultControllerDidSelectCity(const City& city) override;

private:
    void loadCities();
    std::vector<City> lookUp(const std::vector<std::string>& keys, const char* missingLog) const;
    // Made on first use, with its results screen.
    CitySearchController& searchController();
    const std::vector<City>& topGroup(int section) const;
    // Brings the search on screen (the bar moves up in place of the title bar) or takes it away.
    void showSearch();
    void hideSearch();

    std::weak_ptr<CityPickerDelegate> delegate_;
    std::optional<std::string> locationCityID_;
    std::vector<std::string> hotCitys_;
    bool ishiddenback_ = false;

    std::vector<CityGroup> data_;
    std::vector<City> cityData_;
    std::vector<City> localCityData_, commonCityData_, hotCityData_;
    std::vector<std::string> commonCitys_;
    std::vector<std::string> arraySection_;

    std::shared_ptr<kit::View> bar_;
    std::shared_ptr<kit::TableView> tableView_;
    std::unique_ptr<CitySearchController> searchController_;
    std::shared_ptr<CityPickerSearchResultController> searchResultVC_;
};
