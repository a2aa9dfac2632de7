/*
 * Builds the venue search screen: a nav bar whose back button pops, a search bar sized by screen
 * height, and a result list that is swapped in as a child view controller on each search. The
 * screen is the bar's delegate. Starting to edit shows the cancel button, and cancel clears the
 * text and drops the keyboard. The search button drops the keyboard and calls ShowSearchresults
 * with the typed text and the stored city, passing empty lat and lng. Only a weak reference to the
 * shown list is kept in current_.
 */
#include "directory/SearchViewController.h"

#include "directory/SearchResultController.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TextField.h"

void SearchViewController::viewDidLoad() {
    // The back block holds the screen weakly, so the nav bar does not keep it alive.
    addNavBarWithTitle("", true, false, false, kit::weakBlock(this, [](SearchViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    auto device = kit::Device::current();
    const double S = device.width;
    // Starts centred: on a 320-point-wide screen the bar spans x 60 to 260 at y 19.
    searchBar_ = std::make_shared<kit::SearchBar>(kit::Rect(S * 0.5 - 100, 19, 200, 40));
    // Screens taller than 480 let the bar size itself. Smaller ones get a frame with 50 points on
    // each side, which is 220 wide at a width of 320.
    if (device.height > 480)
        searchBar_->sizeToFit();
    else
        searchBar_->setFrame({50, 19, S - 100, 40});
    searchBar_->setBarTintColor(kit::Color::rgb(66, 71, 78));
    searchBar_->setPlaceholder("搜索内容");
    searchBar_->setShowsCancelButton(false);
    searchBar_->setTintColor(kit::Color::whiteColor());
    // Delegate held weakly; the four searchBar methods below are its callbacks.
    searchBar_->setDelegate(std::weak_ptr<kit::SearchBarDelegate>(kit::weakOf(this)));
    view()->addSubview(searchBar_);
}

void SearchViewController::searchBarTextDidBeginEditing(kit::SearchBar& bar) {
    bar.setShowsCancelButton(true, true);
}

void SearchViewController::searchBarSearchButtonClicked(kit::SearchBar& bar) {
    bar.setShowsCancelButton(false, true);
    view()->endEditing();
    kit::Log::write(kit::format("查询参数：searchCon = %@,city = %@,lat = %@,lng = %@", bar.text(), city_, "", ""));
    // lat and lng are empty on this path, so the result list sends no position with its requests.
    ShowSearchresults(bar.text(), city_, "", "");
}

void SearchViewController::searchBarCancelButtonClicked(kit::SearchBar& bar) {
    bar.setText("");
    bar.setShowsCancelButton(false, true);
    view()->endEditing();
}

void SearchViewController::ShowSearchresults(const std::string& searchCon, const std::string& city,
                                             const std::string& lat, const std::string& lng) {
    // The previous list is detached in container order: announce the removal, take its view out,
    // then drop it as a child. If nothing else holds it any more, lock() yields nothing and this
    // step is skipped.
    if (auto shown = current_.lock()) {
        shown->willMoveToParentViewController(nullptr);
        shown->view()->removeFromSuperview();
        shown->removeFromParentViewController();
    }
    auto list = std::make_shared<SearchResultController>();
    list->setCity(city);
    list->setLat(lat);
    list->setLng(lng);
    list->setSearchCon(searchCon);
    // Inserted at index 0, beneath the search bar and the other views already present, so those
    // stay on top of the results.
    view()->insertSubview(list->view(), 0);
    addChildViewController(list);
    // Weak only: the child link made just above is what is expected to keep the list alive.
    current_ = list;
}
