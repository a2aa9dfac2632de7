/*
 * Adapts the venue list base class to a text search: it supplies the list's style, builds the
 * signed storeSearch request for each page, and logs each list it receives. The four search fields
 * must be set before the list loads, because every page request reads them again. The base class
 * passes in the page's row offset as pageRow, and replies come back through this screen as a
 * weakly held delegate.
 */
#include "directory/SearchResultController.h"

#include "directory/MapViewController.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"
#include "net/WebApi.h"

NetBarListController::Style SearchResultController::style() const {
    return {kit::format("接收查询数据:查询关键字searchCon=%@,城市city=%@,纬度=%@,经度=%@", searchCon_, city_, lat_, lng_),
            64,
            64,
            true,
            false,
            "下拉下载",
            "数据加载失败，请稍后重试",
            false};
}

std::shared_ptr<kit::HttpRequest> SearchResultController::requestPage(const std::string& pageRow) {
    return GetSearchListWithCity(searchCon_, city_, lat_, lng_, pageRow);
}

std::shared_ptr<kit::HttpRequest> SearchResultController::GetSearchListWithCity(const std::string& searchCon,
                                                                               const std::string& city,
                                                                               const std::string& lat,
                                                                               const std::string& lng,
                                                                               const std::string& pageRow) {
    // Values and key names are paired by position, in the order searchCon, city, pageRow, lat,
    // lng, so reordering one list without the other sends values under the wrong names. lat and
    // lng go out even when they are empty, which is how the search screen passes them.
    return WebApi::sendSigned("Appapi/GetStoreInfo/storeSearch", {searchCon, city, pageRow, lat, lng},
                              {"searchCon", "city", "pageRow", "lat", "lng"},
                              std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kRequestTag);
}

// Only writes the list's description to the log.
void SearchResultController::didReceiveList(const kit::Value& list) {
    kit::Log::write("info = " + list.description());
}

// The row index is ignored; the map is built with setIsbydetail(false) and pushed with animation
// only when there is a navigation controller.
void SearchResultController::LocationPress(int) {
    auto map = std::make_shared<MapViewController>();
    map->setIsbydetail(false);
    if (auto nav = navigationController()) nav->push(map, true);
}
