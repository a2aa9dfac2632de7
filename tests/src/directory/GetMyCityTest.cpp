/*
 * Tests the two locators. GetMyCity turns the first fix into a city name, stores it in settings
 * and posts it; GetMyLocation stores the position as text. A simulated location service stands in
 * for the phone: tests set its permission answer, deliver fixes and count prompts. run() drains
 * the main run loop so that prompts and posts happen. The fixture opens settings in a temporary
 * folder and counts the three notifications, recording the stored city at the moment the city post
 * arrives.
 */
#include "city/GetMyCity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/SettingsKeys.h"
#include "city/CityNotifications.h"
#include "city/MarsCoord.h"
#include "directory/GetMyLocation.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/services/location/LocationSimulation.h"

namespace {

using kit::LocationSimulation;

// Given in WGS-84; the locators store and compare the GCJ form.
const kit::LocationCoordinate2D kBeijing{39.908722, 116.397496};  // WGS-84
const kit::LocationCoordinate2D kShanghai{31.230416, 121.473701};

class LocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ovidra-locator-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder_ = pattern;
        kit::Settings::openStandard(folder_);
        // Default options; tests that refuse or pre-allow reset again with their own.
        LocationSimulation::shared().reset({});
        auto& center = kit::NotificationCenter::defaultCenter();
        located_ = center.observe(kGetMyCityLocation, [this](const kit::Notification&) {
            ++cityPosts;
            // Reading the setting inside the observer shows the city was stored before the post
            // went out.
            storedAtPost = kit::Settings::standard().text(kUserCityloction);
        });
        failed_ = center.observe(kGetMyCityLocationFail, [this](const kit::Notification&) { ++fails; });
        position_ =
            center.observe(kGetMyCurrentLocation, [this](const kit::Notification&) { ++positionPosts; });
    }
    void TearDown() override {
        // Puts back the "375x667" device, since one test switches to "320x480".
        kit::Device::setCurrent(*kit::Device::named("375x667"));
        LocationSimulation::shared().reset({});
        std::filesystem::remove_all(folder_);
    }
    void run() { kit::RunLoop::main().runUntilIdle(); }
    // The user answers the permission prompt with "don't allow".
    static void refuse() {
        LocationSimulation::Options options;
        options.promptAnswer = LocationSimulation::PromptAnswer::Refuse;
        LocationSimulation::shared().reset(options);
    }
    std::vector<std::string> storedCoord() {
        std::vector<std::string> out;
        if (const auto array = kit::Settings::standard().array(kUserMyCurrentCoord)) {
            for (const auto& entry : *array) out.push_back(entry.text() ? *entry.text() : "?");
        }
        return out;
    }

    int cityPosts = 0;
    int fails = 0;
    int positionPosts = 0;
    std::optional<std::string> storedAtPost;

private:
    std::string folder_;
    kit::NotificationCenter::Observation located_, failed_, position_;
};

// --- City locator ----------------------------------------------------------------------------------

TEST_F(LocatorTest, CityFromTheFirstFixOnlyAfterThePermissionPrompt) {
    // A city left by an earlier run; make() must remove it at once, before any fix.
    kit::Settings::standard().set(kUserCityloction, "上海");
    auto locator = GetMyCity::make();
    EXPECT_FALSE(kit::Settings::standard().has(kUserCityloction));  // last run's city is gone at once
    run();
    EXPECT_EQ(LocationSimulation::shared().promptCount(), 1);
    EXPECT_TRUE(locator->locationManager()->isUpdatingLocation());
    EXPECT_EQ(locator->locationManager()->desiredAccuracy(), kit::kLocationAccuracyBest);

    // The newest of the list counts; a second fix before updates stop changes nothing.
    LocationSimulation::shared().deliver({kit::Location{kShanghai}, kit::Location{kBeijing}});
    // Updating stops on the first delivery, and the later direct call with Shanghai is ignored, so
    // there is only one post.
    EXPECT_FALSE(locator->locationManager()->isUpdatingLocation());
    locator->locationManagerDidUpdateLocations(*locator->locationManager(), {kit::Location{kShanghai}});
    run();
    EXPECT_EQ(cityPosts, 1);
    // The last fix of the list, Beijing, wins. The stored name drops the locality's last
    // character, while mycity() keeps the full "北京市" and Mycoord() holds the GCJ point.
    EXPECT_EQ(storedAtPost.value_or(""), "北京");
    EXPECT_EQ(locator->mycity(), "北京市");
    EXPECT_EQ(locator->Mycoord(), MarsCoord::transformFromWGSToGCJ(kBeijing));
    EXPECT_EQ(fails, 0);
}

TEST_F(LocatorTest, CityFixesThatNameNoCity) {
    struct Case {
        kit::LocationCoordinate2D wgs;
        const char* why;
    };
    // Outside the rectangle the fix goes to the geocoder unconverted, and names no city.
    for (const auto& c : {Case{{40.0, 10.0}, "abroad"}, Case{{20.0, 125.0}, "open sea"}}) {
        // Only fails is reset per case, so cityPosts must stay 0 across both fixes.
        fails = 0;
        auto locator = GetMyCity::make();
        run();
        LocationSimulation::shared().deliver(c.wgs);
        run();
        EXPECT_EQ(fails, 1) << c.why;
        EXPECT_EQ(cityPosts, 0) << c.why;
        EXPECT_FALSE(kit::Settings::standard().has(kUserCityloction)) << c.why;
    }
    auto abroad = GetMyCity::make();
    run();
    LocationSimulation::shared().deliver({40.0, 10.0});
    // Outside the rectangle, Mycoord() holds the fix exactly as delivered.
    EXPECT_EQ(abroad->Mycoord(), (kit::LocationCoordinate2D{40.0, 10.0}));
}

TEST_F(LocatorTest, CityNamesAreTheLocalityWithoutItsLastCharacter) {
    struct Case {
        std::optional<std::string> locality;
        const char* stored;  // nullptr: "GetMyCityLocationFail" and nothing stored
    };
    // "上海市" loses its whole last character "市", not a byte. A one-character locality leaves an
    // empty name that still counts as a city. An empty or missing locality fails.
    const Case cases[] = {{"上海市", "上海"}, {"喀什地区", "喀什地"}, {"Zürich", "Züric"},
                          {"市", ""},         {"", nullptr},          {std::nullopt, nullptr}};
    auto locator = GetMyCity::make();
    for (const auto& c : cases) {
        cityPosts = fails = 0;
        storedAtPost.reset();
        kit::Settings::standard().remove(kUserCityloction);
        // Called directly, which skips both the fix and the geocoder.
        locator->didGeocodeLocality(c.locality);
        if (c.stored) {
            EXPECT_EQ(cityPosts, 1) << *c.locality;
            EXPECT_EQ(storedAtPost.value_or("<none>"), c.stored);
        } else {
            EXPECT_EQ(fails, 1) << c.locality.value_or("<none>");
            EXPECT_EQ(cityPosts, 0);
            EXPECT_FALSE(kit::Settings::standard().has(kUserCityloction));
        }
    }
}

TEST_F(LocatorTest, CityRefusedFailsOnlyWithoutACityHistory) {
    // Refusing the prompt posts one failure and stops updating.
    refuse();
    auto locator = GetMyCity::make();
    run();
    EXPECT_EQ(fails, 1);
    EXPECT_FALSE(locator->locationManager()->isUpdatingLocation());

    // With a city history stored, a later change to Restricted posts no further failure.
    kit::Settings::standard().set(CityPickerCommonCityArray, kit::Value::Array{"299"});
    LocationSimulation::shared().setAuthorizationStatus(kit::AuthorizationStatus::Restricted);
    EXPECT_EQ(fails, 1);
    // Allowed later in the phone's settings: it locates after all.
    LocationSimulation::shared().setAuthorizationStatus(kit::AuthorizationStatus::AuthorizedAlways);
    // Once the status is AuthorizedAlways, the locator takes this fix and names a city.
    LocationSimulation::shared().deliver(kBeijing);
    run();
    EXPECT_EQ(cityPosts, 1);
}

TEST_F(LocatorTest, OneCityLocatorPerProcessAndOldSystemsLocateWithoutAsking) {
    // getlocation() hands back the same locator each time, and unlike make() a second call leaves
    // the stored city alone.
    auto first = GetMyCity::getlocation();
    kit::Settings::standard().set(kUserCityloction, "杭州");
    EXPECT_EQ(GetMyCity::getlocation(), first);
    EXPECT_EQ(kit::Settings::standard().text(kUserCityloction).value_or(""), "杭州");

    kit::Device::setCurrent(*kit::Device::named("320x480"));  // system 7.1
    LocationSimulation::Options allowed;
    // On the older device with permission already granted, make() starts updating at once and
    // never prompts.
    allowed.initialStatus = kit::AuthorizationStatus::AuthorizedAlways;
    LocationSimulation::shared().reset(allowed);
    auto old = GetMyCity::make();
    EXPECT_TRUE(old->locationManager()->isUpdatingLocation());
    EXPECT_EQ(LocationSimulation::shared().promptCount(), 0);
}

// --- Position locator ------------------------------------------------------------------------------

TEST_F(LocatorTest, PositionIsTheFirstFixInGcjAsSixDecimalTexts) {
    // Stale coordinates, which getlocation() clears before any fix.
    kit::Settings::standard().set(kUserMyCurrentCoord, kit::Value::Array{"1", "2"});
    auto locator = GetMyLocation::getlocation();
    EXPECT_TRUE(storedCoord().empty());
    run();
    LocationSimulation::shared().deliver(kBeijing);
    EXPECT_EQ(positionPosts, 1);
    // The GCJ point from the worked example, 39.9101255 and 116.4037396, is written with six
    // decimals.
    EXPECT_EQ(storedCoord(), (std::vector<std::string>{"39.910125", "116.403740"}));
    EXPECT_EQ(locator->MycoordArry(), storedCoord());
    EXPECT_FALSE(locator->locationManager()->isUpdatingLocation());

    // Updating has stopped, so a later fix neither posts nor overwrites the stored position.
    locator->locationManagerDidUpdateLocations(*locator->locationManager(), {kit::Location{kShanghai}});
    EXPECT_EQ(positionPosts, 1);
    EXPECT_EQ(storedCoord()[0], "39.910125");
}

TEST_F(LocatorTest, OnlyTheLatestPositionLocatorReports) {
    // Each call makes a new locator, and only the newest one reports; Shanghai's GCJ latitude
    // 31.2284737 is stored as "31.228474".
    auto first = GetMyLocation::getlocation();
    auto second = GetMyLocation::getlocation();
    run();
    LocationSimulation::shared().deliver(kShanghai);
    // The first is still held here, yet stays silent.
    first->locationManagerDidUpdateLocations(*first->locationManager(), {kit::Location{kBeijing}});
    EXPECT_EQ(positionPosts, 1);
    EXPECT_EQ(storedCoord()[0], "31.228474");
}

TEST_F(LocatorTest, PositionRefusedStopsAndPostsNothing) {
    // A refusal here stops updating, posts nothing at all, not even the city failure, and stores
    // nothing.
    refuse();
    auto locator = GetMyLocation::getlocation();
    run();
    EXPECT_FALSE(locator->locationManager()->isUpdatingLocation());
    LocationSimulation::shared().deliver(kBeijing);
    EXPECT_EQ(positionPosts, 0);
    EXPECT_EQ(fails, 0);
    EXPECT_TRUE(storedCoord().empty());
}

}  // namespace
