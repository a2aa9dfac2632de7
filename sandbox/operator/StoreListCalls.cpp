// Calls of the venue directory that list venues: the paged venue query of a city (by district,
// recommendation, activities and distance) and the venue search.
#include "sandbox/operator/CallRegistry.h"
#include "sandbox/operator/VenueData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace sandbox {
namespace {

// pageRow counts rows, not pages: pageRow 10 serves rows 10 to 19.
constexpr std::size_t kPageSize = 10;

std::optional<std::size_t> offset(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only a bare non-negative decimal is read; anything else makes page refuse the call.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> degrees(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The whole text must be a finite number, so "12.5x", "inf" and "nan" are all unreadable.
    if (!end || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A rate that starts with no number counts as 1e9, so it sorts after every readable rate; "12元"
// reads as 12.
double rate(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    return end && end != text.c_str() ? value : 1e9;
}

struct Listed {
    const VenueRecord* venue;
    // Empty when the app sent no readable position.
    std::optional<double> metres;
};

// One page of `found` from `pageRow`, as the app reads it.
Reply page(CallContext& ctx, const std::vector<Listed>& found, const std::string& pageRow) {
    const auto from = offset(pageRow);
    if (!from) return Reply::refusal("参数错误");
    nlohmann::json list = nlohmann::json::array();
    // An offset at or past the end gives an empty list, not a refusal.
    for (std::size_t i = *from; i < found.size() && i < *from + kPageSize; ++i) {
        const VenueRecord& v = *found[i].venue;
        list.push_back({{"cybercafeCode", v.cybercafeCode},
                        {"storeName", v.storeName},
                        {"lowRate", v.lowRate},
                        {"highRate", v.highRate},
                        {"coordinateAddress", v.coordinateAddress},
                        {"latitude", v.latitude},
                        {"longitude", v.longitude},
                        {"doorplate", ctx.absolute(v.doorplate)},
                        {"distance", found[i].metres ? std::to_string(std::lround(*found[i].metres)) : ""},
                        {"storeDetailUrl", ctx.absolute(v.storeDetailUrl)}});
    }
    return Reply::json({{"state", 1}, {"message", "获取成功"}, {"list", list}});
}

// The position the app sent (GCJ-02), when it sent a readable one.
std::optional<std::pair<double, double>> position(CallContext& ctx) {
    auto lat = degrees(ctx.value("lat")), lng = degrees(ctx.value("lng"));
    // Out-of-range degrees count as no position, like unreadable ones.
    if (!lat || !lng || std::fabs(*lat) > 90 || std::fabs(*lng) > 180) return std::nullopt;
    return std::pair{*lat, *lng};
}

std::vector<Listed> withDistances(CallContext& ctx, const std::vector<const VenueRecord*>& venues) {
    auto here = position(ctx);
    std::vector<Listed> out;
    for (const auto* v : venues) {
        std::optional<double> metres;
        if (here) metres = VenueData::distanceMetres(here->first, here->second, v->gcjLatitude, v->gcjLongitude);
        out.push_back({v, metres});
    }
    // Near ones first when the app told where it is.
    if (here)
        std::stable_sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return *a.metres < *b.metres; });
    return out;
}

Reply venueIndex(CallContext& ctx) {
    const std::string city = ctx.value("city"), location = ctx.value("location");
    // The city is required; location only narrows it to one county when given.
    if (city.empty()) return Reply::refusal("请选择城市");
    const std::string activity = ctx.value("activity");
    std::vector<const VenueRecord*> venues;
    for (const auto& v : ctx.model.venues) {
        if (v.cityKey != city || (!location.empty() && v.countyKey != location)) continue;
        if (activity == "1" && v.activities.empty()) continue;  // 活动: venues with activities
        venues.push_back(&v);
    }
    if (ctx.value("recommend") == "1")  // 推荐: recommended venues first
        std::stable_sort(venues.begin(), venues.end(),
                         [](const VenueRecord* a, const VenueRecord* b) { return a->recommended > b->recommended; });
    if (activity == "2")  // 最惠: the cheapest first
        std::stable_sort(venues.begin(), venues.end(), [](const VenueRecord* a, const VenueRecord* b) {
            return rate(a->lowRate) < rate(b->lowRate);
        });
    // pageRow is read only after the filtering and sorting, so a bad offset is refused last.
    return page(ctx, withDistances(ctx, venues), ctx.value("pageRow"));
}

Reply venueSearch(CallContext& ctx) {
    const std::string text = ctx.value("searchCon"), city = ctx.value("city");
    std::vector<const VenueRecord*> venues;
    for (const auto& v : ctx.model.venues) {
        // Without a city the search runs over every venue.
        if (!city.empty() && v.cityKey != city) continue;
        // Plain byte substring matching on name and address; an empty searchCon matches every
        // venue.
        if (v.storeName.find(text) == std::string::npos && v.coordinateAddress.find(text) == std::string::npos)
            continue;
        venues.push_back(&v);
    }
    return page(ctx, withDistances(ctx, venues), ctx.value("pageRow"));
}

}  // namespace

void registerStoreListCalls(CallRegistry& registry) {
    // All seven fields must be posted, even when empty.
    registry.add({"Appapi/GetStoreInfo/index",
                  {"pageRow", "city", "location", "recommend", "activity", "lat", "lng"},
                  Signing::Signed},
                 venueIndex);
    registry.add({"Appapi/GetStoreInfo/storeSearch", {"searchCon", "city", "pageRow", "lat", "lng"}, Signing::Signed},
                 venueSearch);
}

}  // namespace sandbox
