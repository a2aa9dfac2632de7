#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sandbox {

struct VenueActivity {
    std::string title;
    std::string content;
    std::int64_t beginTime = 0;  // seconds since 1970
    std::int64_t endTime = 0;
};

// One net-bar of the demo operator. Texts are what the web API hands out.
struct VenueRecord {
    std::string cybercafeCode;  // "NB" + six digits
    std::string storeName;
    std::string lowRate;  // yuan per hour, decimal text
    std::string highRate;
    std::string coordinateAddress;  // city, district, street
    std::string houseNumber;
    std::string latitude;  // BD-09 degrees, six decimals
    std::string longitude;
    double gcjLatitude = 0;  // the same place in GCJ-02, for distances
    double gcjLongitude = 0;
    std::string mobilephone;  // empty for some venues
    std::string description;  // empty for some venues
    std::string cityKey;      // "city_key" of the city table
    std::string cityName;     // "city_name" of the city table
    std::string countyKey;    // "county_key"; empty in cities without districts
    std::string countyName;
    bool recommended = false;
    // Paths below the operator's base address.
    std::string doorplate;
    std::string barCounter;
    std::string panorama;
    std::string storeDetailUrl;
    std::vector<VenueActivity> activities;

    nlohmann::json toJson() const;
    static VenueRecord fromJson(const nlohmann::json& json);
};

// The demo's net-bars: a few hundred, generated the same way on every run from the app's city
// table (resource CityDatePlist) and the cities' seats (resource CityBoundaries): twenty in each of
// the six hot cities, one in every other city with an outline, placed within a few kilometres of
// the seat, in BD-09 as the operator's server stores them.
class VenueData {
public:
    // Generated once per process; empty when the resources cannot be read.
    static const std::vector<VenueRecord>& generated();

    // BD-09 from GCJ-02, the operator's own conversion (the app only ever goes the other way).
    static void marsToBaidu(double gcjLatitude, double gcjLongitude, double& bdLatitude, double& bdLongitude);
    // Great-circle distance in metres.
    static double distanceMetres(double lat1, double lon1, double lat2, double lon2);
};

}  // namespace sandbox
