#pragma once

#include <memory>
#include <vector>

namespace kit {

// Latitude first, then longitude, in degrees.
struct LocationCoordinate2D {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const LocationCoordinate2D&) const = default;
};

struct Location {
    LocationCoordinate2D coordinate;
    double horizontalAccuracy = 5;  // metres
    double timestamp = 0;           // the run loop's clock
};

// The phone's values, which the app logs and compares as numbers.
enum class AuthorizationStatus : int {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

// Error codes of didFailWithError.
inline constexpr int kLocationErrorUnknown = 0;
inline constexpr int kLocationErrorDenied = 1;

inline constexpr double kLocationAccuracyBest = -1;

class LocationManager;

// Every call arrives on the main loop.
class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void locationManagerDidChangeAuthorizationStatus(LocationManager&, AuthorizationStatus) {}
    // The newest fix is the last of the list.
    virtual void locationManagerDidUpdateLocations(LocationManager&, const std::vector<Location>&) {}
    virtual void locationManagerDidFailWithError(LocationManager&, int /*code*/) {}
};

// The phone's location service as the app uses it. The permission is the app's, shared by every
// manager: asking while it is not determined (on systems before 8: starting updates) shows the
// system's prompt once, and the answer
// reaches every manager's delegate. A manager's delegate is told the permission in force shortly
// after it is set, as on the phone. Fixes come from the location provider (LocationSimulation.h)
// to every manager that is updating.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> create();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    static AuthorizationStatus authorizationStatus();

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate);
    void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
    double desiredAccuracy() const { return desiredAccuracy_; }

    void requestWhenInUseAuthorization();
    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdatingLocation() const { return updating_; }

private:
    friend class LocationSimulation;
    LocationManager() = default;

    std::weak_ptr<LocationManagerDelegate> delegate_;
    double desiredAccuracy_ = 100;
    bool updating_ = false;
};

}  // namespace kit
