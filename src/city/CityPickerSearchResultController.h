#pragma once

#include <memory>
#include <string>
#include <vector>

#include "city/City.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

// Told which city of the search results was tapped; held weakly.
class SearchResultControllerDelegate {
public:
    virtual ~SearchResultControllerDelegate() = default;
    virtual void searchResultControllerDidSelectCity(const City& city) = 0;
};

// The city picker's search results: every city whose name, pinyin or initials contain the search
// text exactly as typed (case counts), in table order.
class CityPickerSearchResultController : public kit::ViewController,
                                         public kit::TableViewDataSource,
                                         public kit::TableViewDelegate {
public:
    std::string className() const override { return "CityPickerSearchResultController"; }

    void setSearchResultDelegate(std::weak_ptr<SearchResultControllerDelegate> d) {
        searchResultDelegate_ = std::move(d);
    }
    void setCityData(std::vector<City> cities) { cityData_ = std::move(cities); }
    const std::vector<City>& data() const { return data_; }
    // Matches the text afresh and reloads the table.
    void updateSearchResults(const std::string& text);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfRowsInSection(kit::TableView&, int) override { return static_cast<int>(data_.size()); }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

private:
    std::weak_ptr<SearchResultControllerDelegate> searchResultDelegate_;
    std::vector<City> cityData_, data_;
    std::shared_ptr<kit::TableView> table_;
};
