/*
 * Builds the demo operator's fixed set of net-bar records and converts them to and from JSON.
 * generated() reads the app's city table and the geocoder's city seats once, puts the hot cities
 * first, and hands each city and venue index to makeVenue. makeVenue seeds its own Dice from the
 * city key and index, so every field of a venue depends only on those two and on its running
 * number. Coordinates are drawn in GCJ-02 near the seat and stored as BD-09 text through
 * marsToBaidu. distanceMetres gives the great-circle distance between two points.
 */
#include "sandbox/operator/VenueData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "kit/foundation/Bundle.h"
#include "kit/services/location/Geocoder.h"
#include "sandbox/operator/StateNumbers.h"

namespace sandbox {
namespace {

// Table city_keys whose cities get kVenuesPerHotCity venues each and are numbered first; each is
// compared with city_key as exact text.
const char* const kHotKeys[] = {"299", "147", "146", "142", "143", "164"};
constexpr int kVenuesPerHotCity = 20;

// These pools are indexed by dice.below with their exact sizes (16, 4, 12, 3, 4). Adding an entry
// without changing the matching count in makeVenue leaves the entry unused, and removing one makes
// the index run past the array.
const char* const kNameHeads[] = {"极速", "星际", "蓝海", "风云", "启航", "天空", "无限",   "火线",
                                  "银河", "飞扬", "王者", "先锋", "网鱼", "锐速", "新势力", "龙腾"};
const char* const kNameTails[] = {"网吧", "网咖", "电竞馆", "网络会所"};
const char* const kStreets[] = {"人民路", "解放路", "中山路", "建设路", "文化路", "和平路",
                                "新华路", "光明路", "长江路", "青年路", "学府路", "朝阳路"};
const char* const kDescriptions[] = {
    "本店拥有高配电竞主机两百余台，千兆光纤接入，环境整洁，提供饮料小吃，欢迎光临。",
    "位于商圈中心，交通便利。设有包间、情侣座和比赛区，定期举办电竞比赛，会员享受更多优惠。",
    "二十四小时营业，全场禁烟，新风系统，座椅舒适。持有效身份证件实名上网。",
};
// Titles and contents are paired by index; makeVenue picks both with the same kind.
const char* const kActivityTitles[] = {"新会员首充优惠", "周末通宵特价", "电竞比赛报名", "学生证打折"};
const char* const kActivityContents[] = {
    "活动期间新会员首次充值满50元赠送20元上网费，每人限参加一次。",
    "周五至周日晚上10点至次日早上8点，通宵套餐仅需15元。",
    "本店每月举办英雄对战比赛，冠军队伍可获得500元上网费，欢迎组队报名。",
    "凭有效学生证上网，工作日白天按八折计费。"};

// Our own generator, so the data set is the same with every standard library.
struct Dice {
    // The whole generator state; each next() advances it once, so the sequence of draws fixes
    // every later value.
    std::uint64_t state;
    // Hashes the seed's bytes into the starting state, so equal seed texts give equal sequences on
    // any platform.
    explicit Dice(const std::string& seed) : state(1469598103934665603ull) {
        for (const unsigned char c : seed) state = (state ^ c) * 1099511628211ull;
    }
    std::uint64_t next() {
        // Takes one 64-bit linear congruential step, which wraps as unsigned arithmetic does, and
        // then mixes the bits by xor-shift and multiply before returning them.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 33)) * 0xff51afd7ed558ccdull;
        return z ^ (z >> 33);
    }
    // The remainder of one draw by n. n must be positive, and every caller passes a constant or a
    // size already checked to be non-empty.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // Keeps the top 53 bits of a draw and divides them by 2^53, which gives a double in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// Fixed six-decimal text for the BD-09 coordinates, e.g. 39.9 becomes "39.900000".
std::string sixDecimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// One city of the CityDatePlist table together with its districts, as readCityTable reads it.
struct TableCity {
    std::string key;
    std::string name;
    std::vector<std::pair<std::string, std::string>> countys;  // key, name
};

// Returns an empty table when the resource is missing or is not a JSON array. parse is called
// without exceptions, so malformed text yields a discarded value, which also ends here.
std::vector<TableCity> readCityTable() {
    std::vector<TableCity> out;
    const auto path = kit::Bundle::main().pathForResource("CityDatePlist", "json");
    if (!path) return out;
    std::ifstream in(*path);
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_array()) return out;
    for (const auto& group : json) {
        // Groups lacking a "citys" array are skipped; a missing key or name field becomes an empty
        // string.
        if (!group.is_object() || !group.contains("citys") || !group["citys"].is_array()) continue;
        for (const auto& city : group["citys"]) {
            TableCity record;
            record.key = city.value("city_key", "");
            record.name = city.value("city_name", "");
            if (city.contains("countys") && city["countys"].is_array()) {
                for (const auto& county : city["countys"]) {
                    record.countys.emplace_back(county.value("county_key", ""),
                                                county.value("county_name", ""));
                }
            }
            out.push_back(std::move(record));
        }
    }
    return out;
}

// Drops the last UTF-8 character by stepping back over continuation bytes (10xxxxxx). For "北京市" (9
// bytes), end moves from 8 to 6 and "北京" is returned, so a geocoder locality can match the table's
// shorter city name.
std::string withoutLastCharacter(const std::string& text) {
    if (text.empty()) return text;
    std::size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Builds the venue with running number `number`, the index-th venue of its city. The dice calls
// run in a fixed order, so inserting, removing or reordering any of them changes every later field
// of the venue.
VenueRecord makeVenue(const TableCity& city, const std::string& locality, kit::LocationCoordinate2D seat,
                      int index, int number) {
    Dice dice(city.key + "/" + std::to_string(index));
    VenueRecord v;
    char code[16];
    // The running number is zero-padded to six digits, e.g. 7 gives "NB000007". The code also
    // names the venue's picture and detail paths.
    std::snprintf(code, sizeof code, "NB%06d", number);
    v.cybercafeCode = code;
    v.storeName = std::string(kNameHeads[dice.below(16)]) + kNameTails[dice.below(4)] + "（" + city.name +
                  std::to_string(index + 1) + "店）";
    // The low rate is 3 to 8 yuan, and the high rate exceeds it by 2 to 10; e.g. low 5 with a draw
    // of 4 gives high 11.
    const int low = 3 + dice.below(6);
    v.lowRate = std::to_string(low);
    v.highRate = std::to_string(low + 2 + dice.below(9));
    // Cities without districts leave countyKey and countyName empty, and the address then has no
    // district part.
    if (!city.countys.empty()) {
        const auto& county =
            city.countys[static_cast<std::size_t>(dice.below(static_cast<int>(city.countys.size())))];
        v.countyKey = county.first;
        v.countyName = county.second;
    }
    v.coordinateAddress = locality + v.countyName + kStreets[dice.below(12)];
    v.houseNumber = std::to_string(1 + dice.below(400)) + "号";
    // Within about three kilometres of the seat.
    v.gcjLatitude = seat.latitude + (dice.unit() - 0.5) * 0.055;
    v.gcjLongitude = seat.longitude + (dice.unit() - 0.5) * 0.065;
    double bdLat = 0, bdLon = 0;
    // Converts the GCJ-02 point to BD-09 once. The GCJ-02 values are kept as doubles, and the
    // BD-09 ones only as six-decimal text.
    VenueData::marsToBaidu(v.gcjLatitude, v.gcjLongitude, bdLat, bdLon);
    v.latitude = sixDecimals(bdLat);
    v.longitude = sixDecimals(bdLon);
    // Most have a landline written with a dash, some a mobile, some digit groups with blanks, a few
    // none at all.
    char phone[32];
    // Of the eight outcomes, 0 leaves no phone (1 in 8), 1 and 2 give a mobile (2 in 8), 3 gives
    // blank-separated groups (1 in 8), and 4 to 7 give a dashed landline (4 in 8).
    switch (dice.below(8)) {
        case 0:
            break;
        case 1:
        case 2:
            // "13", one digit and eight zero-padded digits, which always makes eleven characters.
            std::snprintf(phone, sizeof phone, "13%d%08d", dice.below(10), dice.below(100000000));
            v.mobilephone = phone;
            break;
        case 3:
            // The area code is "0" plus 100 to 999, and both groups are zero-padded to four
            // digits.
            std::snprintf(phone, sizeof phone, "0%d %04d %04d", 100 + dice.below(900), dice.below(10000),
                          dice.below(10000));
            v.mobilephone = phone;
            break;
        default:
            // An eight-digit number from 80000000 to 89999999 follows the four-digit area code,
            // e.g. "0571-80001234".
            std::snprintf(phone, sizeof phone, "0%d-%08d", 100 + dice.below(900),
                          80000000 + dice.below(10000000));
            v.mobilephone = phone;
            break;
    }
    // Four venues in five get one of the three descriptions; those without one make one draw
    // fewer, which shifts all their later values.
    if (dice.below(5) != 0) v.description = kDescriptions[dice.below(3)];
    // About one venue in three is recommended.
    v.recommended = dice.below(3) == 0;
    v.cityKey = city.key;
    v.cityName = city.name;
    // The relative picture and detail paths are keyed by the venue code, so each venue gets its
    // own.
    const std::string base = "Public/store/" + v.cybercafeCode + "/";
    v.doorplate = base + "doorplate.png";
    v.barCounter = base + "barCounter.png";
    v.panorama = base + "panorama.png";
    v.storeDetailUrl = base + "detail";
    // 2026-01-01 00:00:00 in China; activities start within the first half of the year.
    constexpr std::int64_t kYearStart = 1767196800;
    // One venue in four has no activities, and the others have 1 to 3; below(3) is drawn only in
    // the latter case.
    const int activityCount = dice.below(4) == 0 ? 0 : 1 + dice.below(3);
    for (int k = 0; k < activityCount; ++k) {
        VenueActivity activity;
        // The kinds rotate with index and k, so the up to three activities of one venue never
        // repeat a title.
        const int kind = (index + k) % 4;
        activity.title = kActivityTitles[kind];
        activity.content = kActivityContents[kind];
        // Each activity begins 0 to 179 whole days after kYearStart and lasts 30 to 179 days. For
        // example, draws of 10 and 20 give begin = kYearStart + 864000 and an end 50 days later.
        activity.beginTime = kYearStart + static_cast<std::int64_t>(dice.below(180)) * 86400;
        activity.endTime = activity.beginTime + static_cast<std::int64_t>(30 + dice.below(150)) * 86400;
        v.activities.push_back(std::move(activity));
    }
    return v;
}

}  // namespace

// Writes every field under its own name, with activities as an array of title/content/begin/end
// objects; fromJson reads the same names back.
nlohmann::json VenueRecord::toJson() const {
    nlohmann::json acts = nlohmann::json::array();
    for (const auto& a : activities) {
        acts.push_back(
            {{"title", a.title}, {"content", a.content}, {"begin", a.beginTime}, {"end", a.endTime}});
    }
    return {{"cybercafeCode", cybercafeCode},
            {"storeName", storeName},
            {"lowRate", lowRate},
            {"highRate", highRate},
            {"coordinateAddress", coordinateAddress},
            {"houseNumber", houseNumber},
            {"latitude", latitude},
            {"longitude", longitude},
            {"gcjLatitude", gcjLatitude},
            {"gcjLongitude", gcjLongitude},
            {"mobilephone", mobilephone},
            {"description", description},
            {"cityKey", cityKey},
            {"cityName", cityName},
            {"countyKey", countyKey},
            {"countyName", countyName},
            {"recommended", recommended},
            {"doorplate", doorplate},
            {"barCounter", barCounter},
            {"panorama", panorama},
            {"storeDetailUrl", storeDetailUrl},
            {"activities", acts}};
}

// Only cybercafeCode is required, and at() throws when it is missing. Other absent fields fall
// back to empty text, zero or false, and activities are read only when the key holds an array.
VenueRecord VenueRecord::fromJson(const nlohmann::json& j) {
    VenueRecord v;
    v.cybercafeCode = j.at("cybercafeCode").get<std::string>();
    v.storeName = j.value("storeName", "");
    v.lowRate = j.value("lowRate", "");
    v.highRate = j.value("highRate", "");
    v.coordinateAddress = j.value("coordinateAddress", "");
    v.houseNumber = j.value("houseNumber", "");
    v.latitude = j.value("latitude", "");
    v.longitude = j.value("longitude", "");
    v.gcjLatitude = j.value("gcjLatitude", 0.0);
    v.gcjLongitude = j.value("gcjLongitude", 0.0);
    v.mobilephone = j.value("mobilephone", "");
    v.description = j.value("description", "");
    v.cityKey = j.value("cityKey", "");
    v.cityName = j.value("cityName", "");
    v.countyKey = j.value("countyKey", "");
    v.countyName = j.value("countyName", "");
    v.recommended = j.value("recommended", false);
    v.doorplate = j.value("doorplate", "");
    v.barCounter = j.value("barCounter", "");
    v.panorama = j.value("panorama", "");
    v.storeDetailUrl = j.value("storeDetailUrl", "");
    if (j.contains("activities") && j["activities"].is_array()) {
        for (const auto& a : j["activities"]) {
            v.activities.push_back({a.value("title", ""), a.value("content", ""),
                                    wholeNumber(a, "begin", std::int64_t{0}), wholeNumber(a, "end", std::int64_t{0})});
        }
    }
    return v;
}

const std::vector<VenueRecord>& VenueData::generated() {
    // The lambda runs on the first call only, and later calls return the same vector. Under C++11,
    // the static is initialised once even when first calls are concurrent.
    static const std::vector<VenueRecord> venues = [] {
        std::vector<VenueRecord> out;
        std::map<std::string, kit::LocationCoordinate2D> seats;  // by city name
        std::map<std::string, std::string> localities;
        // Keys both maps by the locality minus its last character so that they can be looked up by
        // the table's city_name. When two localities trim to the same name, the later one is kept.
        for (const auto& city : kit::Geocoder::cities()) {
            const std::string name = withoutLastCharacter(city.locality);
            seats[name] = city.centre;
            localities[name] = city.locality;
        }
        int number = 1;
        // Hot cities first, so their venues keep their codes whatever the table holds.
        std::vector<const TableCity*> order;
        // order holds pointers into table, so table must stay alive and unresized while order is
        // used.
        const auto table = readCityTable();
        // Hot cities are appended in kHotKeys order and take numbers from 1 upward; when all six
        // are present and have seats, they take 1 to 120.
        for (const char* key : kHotKeys) {
            for (const auto& city : table) {
                if (city.key == key) order.push_back(&city);
            }
        }
        // Every other city follows, in table order.
        for (const auto& city : table) {
            if (std::find(std::begin(kHotKeys), std::end(kHotKeys), city.key) == std::end(kHotKeys))
                order.push_back(&city);
        }
        for (const TableCity* city : order) {
            const auto seat = seats.find(city->name);
            // A city without a geocoder seat gets no venue and takes no number, so the numbers
            // stay consecutive.
            if (seat == seats.end()) continue;
            const bool hot =
                std::find(std::begin(kHotKeys), std::end(kHotKeys), city->key) != std::end(kHotKeys);
            // A hot city gets twenty venues (kVenuesPerHotCity), and every other city gets one.
            const int count = hot ? kVenuesPerHotCity : 1;
            for (int i = 0; i < count; ++i) {
                out.push_back(makeVenue(*city, localities[city->name], seat->second, i, number++));
            }
        }
        return out;
    }();
    return venues;
}

// Treats (longitude, latitude) as a plane point in polar form. It adds small sine and cosine
// terms, at most 0.00002 to the radius and 0.000003 radians to the angle, and then shifts the
// result by 0.0065 in longitude and 0.006 in latitude.
void VenueData::marsToBaidu(double gcjLatitude, double gcjLongitude, double& bdLatitude,
                            double& bdLongitude) {
    constexpr double kXPi = 3.14159265358979324 * 3000.0 / 180.0;
    const double x = gcjLongitude, y = gcjLatitude;
    const double z = std::sqrt(x * x + y * y) + 0.00002 * std::sin(y * kXPi);
    const double theta = std::atan2(y, x) + 0.000003 * std::cos(x * kXPi);
    bdLongitude = z * std::cos(theta) + 0.0065;
    bdLatitude = z * std::sin(theta) + 0.006;
}

// Haversine distance on a sphere with a radius of 6371 km; one degree of latitude along a meridian
// gives about 111195 m. sqrt(a) is capped at 1 so that rounding cannot push asin outside its
// domain.
double VenueData::distanceMetres(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kRadius = 6371000.0;
    constexpr double kRad = 3.14159265358979324 / 180.0;
    const double dLat = (lat2 - lat1) * kRad, dLon = (lon2 - lon1) * kRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

}  // namespace sandbox
