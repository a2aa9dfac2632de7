#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/services/location/LocationManager.h"

// The position locator: each request makes a new one. Its first fix, converted to GCJ-02, is
// stored under kUserMyCurrentCoord as two six-decimal texts (latitude, longitude) and announced
// with "GetMyCurrentLocation". Only the latest locator of the process reports.
class GetMyLocation : public kit::LocationManagerDelegate,
                      public std::enable_shared_from_this<GetMyLocation> {
public:
    // A new locator, which replaces (and silences) the previous one.
    static std::shared_ptr<GetMyLocation> getlocation();
    // How every position user (this locator, the venue map) follows the permission: updates run
    // once it is granted and stop while it is refused, restricted or not yet answered. Returns
    // whether updates run.
    static bool followAuthorization(kit::LocationManager& manager, kit::AuthorizationStatus status);

    void locationManagerDidChangeAuthorizationStatus(kit::LocationManager& manager,
                                                     kit::AuthorizationStatus status) override;
    void locationManagerDidUpdateLocations(kit::LocationManager& manager,
                                           const std::vector<kit::Location>& locations) override;

    kit::LocationCoordinate2D Mycoord() const { return Mycoord_; }
    const std::vector<std::string>& MycoordArry() const { return MycoordArry_; }
    const std::shared_ptr<kit::LocationManager>& locationManager() const { return locationManager_; }

private:
    GetMyLocation() = default;
    void start();

    std::shared_ptr<kit::LocationManager> locationManager_;
    kit::LocationCoordinate2D Mycoord_;
    std::vector<std::string> MycoordArry_;
    std::optional<kit::Location> previousPoint_;
};
