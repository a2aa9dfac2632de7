#pragma once

#include <memory>
#include <string>

#include "directory/NetBarListController.h"

// The venues of one query of the venue list screen ("Appapi/GetStoreInfo/index"), paged by row
// offset. Rows show a distance button when the query carried the phone's position.
class NetBarTableView : public NetBarListController {
public:
    std::string className() const override { return "NetBarTableView"; }

    // The query, set by the venue list before the view loads.
    const std::string& city() const { return city_; }
    void setCity(std::string v) { city_ = std::move(v); }
    const std::string& location() const { return location_; }
    void setLocation(std::string v) { location_ = std::move(v); }
    const std::string& recommend() const { return recommend_; }
    void setRecommend(std::string v) { recommend_ = std::move(v); }
    const std::string& activity() const { return activity_; }
    void setActivity(std::string v) { activity_ = std::move(v); }
    const std::string& lat() const { return lat_; }
    void setLat(std::string v) { lat_ = std::move(v); }
    const std::string& lng() const { return lng_; }
    void setLng(std::string v) { lng_ = std::move(v); }

    std::shared_ptr<kit::HttpRequest> GetNetbarListWithCity(const std::string& city, const std::string& location,
                                                            const std::string& recommend,
                                                            const std::string& activity, const std::string& lat,
                                                            const std::string& lng, const std::string& pageRow);

protected:
    Style style() const override;
    std::shared_ptr<kit::HttpRequest> requestPage(const std::string& pageRow) override;
    bool showsDistance() const override { return !lat_.empty() && !lng_.empty(); }
    void LocationPress(int row) override;

private:
    std::string city_, location_, recommend_, activity_, lat_, lng_;
};
