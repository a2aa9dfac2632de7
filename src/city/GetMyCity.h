#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/services/location/Geocoder.h"
#include "kit/services/location/LocationManager.h"

// The city locator: finds out once per run which city the phone is in. It takes the first fix,
// converts it to GCJ-02, reverse-geocodes it, keeps the locality without its last character under
// kUserCityloction and posts "GetMyCityLocation"; it posts "GetMyCityLocationFail" when location
// is refused while no city was ever chosen, or when the geocoder names no locality.
class GetMyCity : public kit::LocationManagerDelegate, public std::enable_shared_from_this<GetMyCity> {
public:
    // The one locator of the process; the first call creates it (and so starts locating), later
    // calls return it and start nothing.
    static std::shared_ptr<GetMyCity> getlocation();
    // A locator of its own, started: clears kUserCityloction and asks for the location service.
    static std::shared_ptr<GetMyCity> make();

    void locationManagerDidChangeAuthorizationStatus(kit::LocationManager& manager,
                                                     kit::AuthorizationStatus status) override;
    void locationManagerDidUpdateLocations(kit::LocationManager& manager,
                                           const std::vector<kit::Location>& locations) override;

    // Starts reverse geocoding of that point and stops the location updates.
    void getAddressByLatitude(double latitude, double longitude);
    // The geocoder's answer for the first fix: a locality stores its name minus the last character
    // and posts "GetMyCityLocation" (a one-character locality too, with the empty name); none or an
    // empty one posts "GetMyCityLocationFail" and stores nothing.
    void didGeocodeLocality(const std::optional<std::string>& locality);
    // Posts "GetMyCityLocationFail".
    void NotGetmyloction();

    // The locality as the geocoder last reported it.
    const std::string& mycity() const { return mycity_; }
    kit::LocationCoordinate2D Mycoord() const { return Mycoord_; }
    const std::shared_ptr<kit::LocationManager>& locationManager() const { return locationManager_; }

private:
    GetMyCity() = default;
    void start();

    std::shared_ptr<kit::LocationManager> locationManager_;
    std::shared_ptr<kit::Geocoder> geocoder_;
    kit::LocationCoordinate2D Mycoord_;
    std::string mycity_;
    std::optional<kit::Location> previousPoint_;
};
