#include "city/GetMyCity.h"

#include "city/CityHistory.h"
#include "city/CityKeys.h"
#include "city/CityNotifications.h"
#include "city/MarsCoord.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"

namespace {

// The text without its last character (a whole UTF-8 character, never half of one).
std::string withoutLastCharacter(const std::string& text) {
    if (text.empty()) return text;
    std::size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::shared_ptr<GetMyCity> GetMyCity::getlocation() {
    static kit::OnceFlag once;
    static auto* locator = new std::shared_ptr<GetMyCity>();  // never destroyed: screens observe it
    kit::callOnce(once, [] { *locator = make(); });
    return *locator;
}

std::shared_ptr<GetMyCity> GetMyCity::make() {
    std::shared_ptr<GetMyCity> locator(new GetMyCity());
    locator->start();
    return locator;
}

void GetMyCity::start() {
    // The city outlines take a while to read: a worker reads them while the position comes, so
    // the first lookup finds them ready.
    kit::Geocoder::preload();
    locationManager_ = kit::LocationManager::create();
    locationManager_->setDelegate(weak_from_this());
    locationManager_->setDesiredAccuracy(kit::kLocationAccuracyBest);
    // A new run locates afresh: the city of the last run must not pass for today's.
    kit::Settings::standard().remove(kUserCityloction);
    if (kit::Device::current().systemMajor() >= 8) {
        locationManager_->requestWhenInUseAuthorization();
    } else {
        locationManager_->startUpdatingLocation();
    }
}

void GetMyCity::locationManagerDidChangeAuthorizationStatus(kit::LocationManager& manager,
                                                            kit::AuthorizationStatus status) {
    kit::Log::write("位置状态变化:" + std::to_string(static_cast<int>(status)));
    switch (status) {
        case kit::AuthorizationStatus::Restricted:
        case kit::AuthorizationStatus::Denied:
            manager.stopUpdatingLocation();
            if (CityHistory::stored().empty()) NotGetmyloction();
            break;
        case kit::AuthorizationStatus::AuthorizedAlways:
        case kit::AuthorizationStatus::AuthorizedWhenInUse:
            manager.startUpdatingLocation();
            break;
        default:
            break;
    }
}

void GetMyCity::locationManagerDidUpdateLocations(kit::LocationManager&,
                                                  const std::vector<kit::Location>& locations) {
    if (locations.empty()) return;
    const kit::Location& newest = locations.back();
    if (!previousPoint_) {
        Mycoord_ = MarsCoord::transformFromWGSToGCJ(newest.coordinate);
        geocoder_ = kit::Geocoder::create();
        getAddressByLatitude(Mycoord_.latitude, Mycoord_.longitude);
    }
    previousPoint_ = newest;
}

void GetMyCity::getAddressByLatitude(double latitude, double longitude) {
    if (!geocoder_) geocoder_ = kit::Geocoder::create();
    kit::Location location;
    location.coordinate = {latitude, longitude};
    geocoder_->reverseGeocodeLocation(
        location, kit::weakBlock<const std::vector<kit::Placemark>&, const std::optional<std::string>&>(
                      this, [](GetMyCity& self, const std::vector<kit::Placemark>& placemarks,
                               const std::optional<std::string>&) {
                          // Like the phone's, a failed lookup has no placemark: the error adds nothing.
                          std::optional<std::string> locality;
                          if (!placemarks.empty()) locality = placemarks.front().locality;
                          self.didGeocodeLocality(locality);
                      }));
    locationManager_->stopUpdatingLocation();
}

void GetMyCity::didGeocodeLocality(const std::optional<std::string>& locality) {
    if (locality) mycity_ = *locality;
    const std::string name = locality ? withoutLastCharacter(*locality) : std::string();
    kit::Log::write("定位到：" + name);
    // A one-character locality leaves an empty name, stored and posted like any other: no city of
    // the table carries it, so the screens neither show nor record it.
    if (!locality || locality->empty()) {
        NotGetmyloction();
        return;
    }
    kit::Settings::standard().set(kUserCityloction, name);
    kit::NotificationCenter::defaultCenter().post(kGetMyCityLocation);
}

void GetMyCity::NotGetmyloction() {
    kit::NotificationCenter::defaultCenter().post(kGetMyCityLocationFail);
}
