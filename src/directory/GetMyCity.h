#pragma once

#include <memory>
#include <optional>
#include <string>

// The city locator: finds out once per run which city the phone is in, keeps the locality without
// its last character under kUserCityloction and posts "GetMyCityLocation", or posts
// "GetMyCityLocationFail" when it cannot tell.
//
// Stand-in until the location service lands: creating it clears kUserCityloction as the real one
// does, but nothing locates, so it posts nothing until its geocoder answer or a refused permission
// is handed to it (tests and the desktop shell do that).
class GetMyCity : public std::enable_shared_from_this<GetMyCity> {
public:
    // The one locator of the process; the first call creates it (also under concurrent calls),
    // later calls return it and start nothing.
    static std::shared_ptr<GetMyCity> getlocation();

    // The reverse geocoder's answer for the first fix: a locality stores its name minus the last
    // character and posts "GetMyCityLocation"; none (or an empty one) posts "GetMyCityLocationFail".
    void didGeocodeLocality(const std::optional<std::string>& locality);
    // Location permission refused or restricted: posts "GetMyCityLocationFail" only while the city
    // history is empty.
    void didRefusePermission();
    // Posts "GetMyCityLocationFail".
    void NotGetmyloction();

    // The locality as the geocoder last reported it.
    const std::string& mycity() const { return mycity_; }

    GetMyCity();

private:
    std::string mycity_;
};
