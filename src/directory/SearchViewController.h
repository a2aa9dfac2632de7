#pragma once

#include <memory>
#include <string>

#include "base/QQViewController.h"
#include "kit/ui/SearchBar.h"

class SearchResultController;

// The venue search: a search bar over the navigation bar; every search shows a new result list of
// the venues of `city` matching the text.
class SearchViewController : public QQViewController, public kit::SearchBarDelegate {
public:
    std::string className() const override { return "SearchViewController"; }

    const std::string& city() const { return city_; }
    void setCity(std::string v) { city_ = std::move(v); }
    std::shared_ptr<SearchResultController> currentDisplayController() const { return current_.lock(); }
    const std::shared_ptr<kit::SearchBar>& searchBar() const { return searchBar_; }

    void viewDidLoad() override;
    void ShowSearchresults(const std::string& searchCon, const std::string& city, const std::string& lat,
                           const std::string& lng);

    void searchBarTextDidBeginEditing(kit::SearchBar& bar) override;
    void searchBarSearchButtonClicked(kit::SearchBar& bar) override;
    void searchBarCancelButtonClicked(kit::SearchBar& bar) override;

private:
    std::string city_;
    std::weak_ptr<SearchResultController> current_;
    std::shared_ptr<kit::SearchBar> searchBar_;
};
