#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/services/location/LocationManager.h"

namespace kit {

struct Placemark {
    LocationCoordinate2D coordinate;
    std::string locality;  // "杭州市", "恩施土家族苗族自治州"; empty when the place has none
};

// The phone's reverse geocoder, answered offline from the outlines of the prefecture-level cities
// (resource "CityBoundaries", GCJ-02 degrees, made by scripts/make-city-geo). A point inside a city
// yields one placemark with the city's locality; a point in no city (the sea, abroad) yields no
// placemark and the error text, as the phone's geocoder does.
class Geocoder : public std::enable_shared_from_this<Geocoder> {
public:
    using Completion = std::function<void(const std::vector<Placemark>& placemarks,
                                          const std::optional<std::string>& error)>;

    static std::shared_ptr<Geocoder> create();

    // The completion runs on the main loop after this returns; at most one lookup at a time
    // (a new one cancels the one in progress, whose completion then never runs).
    void reverseGeocodeLocation(const Location& location, Completion completion);
    void cancelGeocode();
    bool isGeocoding() const { return pending_ != 0; }

    // Starts reading the data on a worker, so that the first lookup finds it read rather than
    // reading it on the main loop. Later calls do nothing; a lookup before the read is done waits.
    static void preload();

    // The lookup behind it. Nothing when the point lies in no city or the data cannot be read.
    static std::optional<std::string> localityAt(LocationCoordinate2D gcj);

    struct City {
        std::string locality;
        LocationCoordinate2D centre;  // a point well inside the city's seat
    };
    // Every city of the data, in locality order; empty when the data cannot be read.
    static const std::vector<City>& cities();

    // The outlines behind the lookup (the sandbox draws its map tiles from them), in the data's
    // order; empty when the data cannot be read.
    struct Outline {
        std::string locality;
        LocationCoordinate2D centre;
        double minLon = 0, minLat = 0, maxLon = 0, maxLat = 0;
        std::vector<std::vector<double>> rings;  // lon, lat, lon, lat, ...
    };
    static const std::vector<Outline>& outlines();

private:
    Geocoder() = default;
    std::uint64_t pending_ = 0;
};

}  // namespace kit
