/*
 * Finds the phone's position once per locator. Each getlocation call replaces the process's
 * current locator with a new one, asks for permission (system 8 and later) or starts updates, and
 * clears kUserMyCurrentCoord. The current locator's first fix is shifted to GCJ-02 and stored
 * under kUserMyCurrentCoord as two "%f" texts, latitude first. It then posts kGetMyCurrentLocation
 * and stops updating. Fixes that reach a replaced locator are ignored.
 */
#include "directory/GetMyLocation.h"

#include "base/SettingsKeys.h"
#include "city/CityNotifications.h"
#include "city/MarsCoord.h"
#include "directory/BaiduVsMars.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Value.h"

namespace {
std::shared_ptr<GetMyLocation>& current() {
    static auto& locator = *new std::shared_ptr<GetMyLocation>();  // never destroyed: screens observe it
    return locator;
}
}  // namespace

std::shared_ptr<GetMyLocation> GetMyLocation::getlocation() {
    std::shared_ptr<GetMyLocation> locator(new GetMyLocation());
    // Set before start, so the check in locationManagerDidUpdateLocations already accepts this
    // locator's fixes.
    current() = locator;  // the previous one goes, and its manager with it
    locator->start();
    return locator;
}

void GetMyLocation::start() {
    locationManager_ = kit::LocationManager::create();
    locationManager_->setDelegate(weak_from_this());
    locationManager_->setDesiredAccuracy(kit::kLocationAccuracyBest);
    if (kit::Device::current().systemMajor() >= 8) {
        locationManager_->requestWhenInUseAuthorization();
    } else {
        locationManager_->startUpdatingLocation();
    }
    // Until this locator's first fix, the key holds no coordinate from an earlier locator or run.
    kit::Settings::standard().remove(kUserMyCurrentCoord);
}

bool GetMyLocation::followAuthorization(kit::LocationManager& manager, kit::AuthorizationStatus status) {
    kit::Log::write("位置状态变化:" + std::to_string(static_cast<int>(status)));
    switch (status) {
        case kit::AuthorizationStatus::AuthorizedAlways:
        case kit::AuthorizationStatus::AuthorizedWhenInUse:
            manager.startUpdatingLocation();
            return true;
        case kit::AuthorizationStatus::NotDetermined:
        case kit::AuthorizationStatus::Restricted:
        case kit::AuthorizationStatus::Denied:
            break;
    }
    // Any state but the two authorized ones, NotDetermined included, stops the updates and answers
    // false; the delegate method below ignores the answer.
    manager.stopUpdatingLocation();
    return false;
}

void GetMyLocation::locationManagerDidChangeAuthorizationStatus(kit::LocationManager& manager,
                                                                kit::AuthorizationStatus status) {
    followAuthorization(manager, status);
}

void GetMyLocation::locationManagerDidUpdateLocations(kit::LocationManager& manager,
                                                      const std::vector<kit::Location>& locations) {
    if (locations.empty() || current().get() != this) return;
    const kit::Location& newest = locations.back();
    // Only the first fix is converted and stored; later ones just replace previousPoint_. "%f"
    // writes six decimals, so 35 becomes "35.000000".
    if (!previousPoint_) {
        Mycoord_ = BaiduVsMars::transformMarsToBaidu(MarsCoord::transformFromWGSToGCJ(newest.coordinate));
        MycoordArry_ = {kit::format("%f", Mycoord_.latitude), kit::format("%f", Mycoord_.longitude)};
        kit::Value::Array stored;
        for (const auto& text : MycoordArry_) stored.push_back(kit::Value(text));
        kit::Settings::standard().set(kUserMyCurrentCoord, kit::Value(std::move(stored)));
        kit::NotificationCenter::defaultCenter().post(kGetMyCurrentLocation);
        manager.stopUpdatingLocation();
    }
    previousPoint_ = newest;
}
