#include "kit/services/location/LocationSimulation.h"

#include <gtest/gtest.h>

#include "kit/foundation/Device.h"
#include "kit/foundation/RunLoop.h"

namespace {

using kit::AuthorizationStatus;
using kit::LocationSimulation;

// Counts what a manager tells it.
struct Listener : kit::LocationManagerDelegate {
    void locationManagerDidChangeAuthorizationStatus(kit::LocationManager&, AuthorizationStatus) override {
        ++statusChanges;
    }
    void locationManagerDidUpdateLocations(kit::LocationManager&, const std::vector<kit::Location>&) override {
        ++fixes;
    }
    void locationManagerDidFailWithError(kit::LocationManager&, int) override { ++errors; }
    int statusChanges = 0, fixes = 0, errors = 0;
};

struct Listened {
    std::shared_ptr<kit::LocationManager> manager = kit::LocationManager::create();
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    Listened() {
        manager->setDelegate(listener);
        kit::RunLoop::main().runUntilIdle();  // the permission in force, as on the phone
        manager->startUpdatingLocation();
        listener->statusChanges = 0;
    }
};

// A manager an earlier test left alive (a process-wide locator keeps one) must not hear the next
// test's permission answers, fixes or errors once that test has reset the simulation.
TEST(LocationSimulationTest, ManagersMadeBeforeAResetHearNothingAfterIt) {
    LocationSimulation::Options allowed;
    allowed.initialStatus = AuthorizationStatus::AuthorizedWhenInUse;
    LocationSimulation::shared().reset(allowed);
    Listened earlier;
    ASSERT_EQ(LocationSimulation::shared().updatingCount(), 1);

    LocationSimulation::shared().reset(allowed);
    Listened later;
    EXPECT_EQ(LocationSimulation::shared().updatingCount(), 1);
    LocationSimulation::shared().setAuthorizationStatus(AuthorizationStatus::AuthorizedAlways);
    LocationSimulation::shared().deliver({39.9, 116.4});
    LocationSimulation::shared().fail(kit::kLocationErrorUnknown);
    kit::RunLoop::main().runUntilIdle();

    EXPECT_EQ(earlier.listener->statusChanges + earlier.listener->fixes + earlier.listener->errors, 0);
    EXPECT_EQ(later.listener->statusChanges, 1);
    EXPECT_EQ(later.listener->fixes, 1);
    EXPECT_EQ(later.listener->errors, 1);

    // The earlier manager still goes away cleanly.
    earlier.manager.reset();
    EXPECT_EQ(LocationSimulation::shared().updatingCount(), 1);
    LocationSimulation::shared().reset({});
}

// The older system asks when updates start; the newer only on request. Either way the answer
// comes back as a permission change, after which a fix flows.
TEST(LocationSimulationTest, StartingUpdatesAsksOnlyOnTheOlderSystem) {
    const kit::Device before = kit::Device::current();
    for (const char* profile : {"320x480", "375x667"}) {
        SCOPED_TRACE(profile);
        kit::Device::setCurrent(*kit::Device::named(profile));
        const bool older = kit::Device::current().systemMajor() < 8;
        LocationSimulation::Options fresh;
        fresh.fixedPosition = kit::LocationCoordinate2D{39.9, 116.4};
        LocationSimulation::shared().reset(fresh);
        auto manager = kit::LocationManager::create();
        auto listener = std::make_shared<Listener>();
        manager->setDelegate(listener);
        manager->startUpdatingLocation();
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(LocationSimulation::shared().promptCount(), older ? 1 : 0);
        EXPECT_EQ(kit::LocationManager::authorizationStatus(),
                  older ? AuthorizationStatus::AuthorizedWhenInUse : AuthorizationStatus::NotDetermined);
    }
    kit::Device::setCurrent(before);
    LocationSimulation::shared().reset({});
}

}  // namespace
