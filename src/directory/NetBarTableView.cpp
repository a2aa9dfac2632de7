/*
 * Fills the shared list with venues filtered by city, district, recommendation, activity and
 * position. Its style logs those filters and places the table, and each page request sends them
 * signed with the page row. A tap on a row's distance button opens the map for that venue.
 */
#include "directory/NetBarTableView.h"

#include "directory/MapViewController.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"
#include "net/WebApi.h"

NetBarListController::Style NetBarTableView::style() const {
    // The six "%@" take the filters in the order given. The table sits at y 99 and is the screen
    // height minus 100 tall, the HUD shows before the pull controls, and cells are reused.
    return {kit::format("接收数据:城市id=%@,区县id=%@,推荐=%@,活动=%@,纬度=%@,经度=%@", city_, location_, recommend_,
                        activity_, lat_, lng_),
            99,
            100,
            false,
            true,
            "上拉下载",
            "数据加载失败，请检查网络",
            true};
}

std::shared_ptr<kit::HttpRequest> NetBarTableView::requestPage(const std::string& pageRow) {
    return GetNetbarListWithCity(city_, location_, recommend_, activity_, lat_, lng_, pageRow);
}

std::shared_ptr<kit::HttpRequest> NetBarTableView::GetNetbarListWithCity(
    const std::string& city, const std::string& location, const std::string& recommend,
    const std::string& activity, const std::string& lat, const std::string& lng, const std::string& pageRow) {
    // Values and field names pair by position, such as pageRow with "pageRow", so both lists must
    // keep the same order.
    return WebApi::sendSigned("Appapi/GetStoreInfo/index", {pageRow, city, location, recommend, activity, lat, lng},
                              {"pageRow", "city", "location", "recommend", "activity", "lat", "lng"},
                              std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kRequestTag);
}

void NetBarTableView::LocationPress(int row) {
    // A row out of range, or a venue without latitude or longitude, opens nothing.
    if (row < 0 || row >= static_cast<int>(productList().size())) return;
    const auto& record = *productList()[row];
    if (!NetBarRecord::hasText(record.latitude) || !NetBarRecord::hasText(record.longitude)) return;
    auto map = std::make_shared<MapViewController>();
    map->setIsbydetail(false);
    map->setCybercafeCode(NetBarRecord::textOrEmpty(record.cybercafeCode));
    map->setStoreName(NetBarRecord::textOrEmpty(record.storeName));
    map->setLatitude(NetBarRecord::text(record.latitude));
    map->setLongitude(NetBarRecord::text(record.longitude));
    // The rates go through the map's "%@" as through the row's price: absent, both read "(null)".
    map->setLowRate(NetBarRecord::text(record.lowRate));
    map->setHighRate(NetBarRecord::text(record.highRate));
    map->setDoorplate(NetBarRecord::textOrEmpty(record.doorplate));
    // The door image is null until the row's download ends, and then it is the placeholder when
    // the download failed.
    map->setDoorimage(record.image);
    if (auto nav = navigationController()) nav->push(map, true);
}
