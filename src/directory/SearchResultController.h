#pragma once

#include <memory>
#include <string>

#include "directory/NetBarListController.h"

// The venues matching one search text in one city ("Appapi/GetStoreInfo/storeSearch"), paged by
// row offset like the venue list; never with a position, so never with distance buttons.
class SearchResultController : public NetBarListController {
public:
    std::string className() const override { return "SearchResultController"; }

    const std::string& searchCon() const { return searchCon_; }
    void setSearchCon(std::string v) { searchCon_ = std::move(v); }
    const std::string& city() const { return city_; }
    void setCity(std::string v) { city_ = std::move(v); }
    const std::string& lat() const { return lat_; }
    void setLat(std::string v) { lat_ = std::move(v); }
    const std::string& lng() const { return lng_; }
    void setLng(std::string v) { lng_ = std::move(v); }

    std::shared_ptr<kit::HttpRequest> GetSearchListWithCity(const std::string& searchCon, const std::string& city,
                                                            const std::string& lat, const std::string& lng,
                                                            const std::string& pageRow);
    // Opens an empty map; no row shows a distance button, so no tap leads here.
    void LocationPress(int row) override;

protected:
    Style style() const override;
    std::shared_ptr<kit::HttpRequest> requestPage(const std::string& pageRow) override;
    void didReceiveList(const kit::Value& list) override;

private:
    std::string searchCon_, city_, lat_, lng_;
};
