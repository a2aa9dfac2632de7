/*
 * Tests the generated venue table and the store calls and routes that serve it: venue detail and
 * activities, doorplate images and map tiles. The table test reads VenueData directly, while the
 * others go through the running sandbox server from SandboxFixture. One test edits the server's
 * model with withModel before calling, relying on the model's first venue being the first
 * generated one.
 */
#include <cmath>
#include <map>
#include <set>

#include "SandboxFixture.h"
#include "kit/services/location/Geocoder.h"
#include "sandbox/operator/VenueData.h"

namespace {

using sandbox::VenueData;
using sandbox::VenueRecord;

class StoreCallsTest : public sandbox_test::SandboxFixture {};

// GCJ-02 from BD-09, written out here so the test does not lean on the sandbox's own conversion.
std::pair<double, double> baiduToMars(double lat, double lon) {
    // The standard BD-09 to GCJ-02 formula; the result is {latitude, longitude}, taken from z·sin
    // θ and z·cos θ.
    const double xPi = 3.14159265358979324 * 3000.0 / 180.0;
    const double x = lon - 0.0065, y = lat - 0.006;
    const double z = std::sqrt(x * x + y * y) - 0.00002 * std::sin(y * xPi);
    const double theta = std::atan2(y, x) - 0.000003 * std::cos(x * xPi);
    return {z * std::sin(theta), z * std::cos(theta)};
}

TEST(VenueDataTest, AFewHundredVenuesSpreadOverTheCitiesOfTheTable) {
    const auto& venues = VenueData::generated();
    ASSERT_GT(venues.size(), 300u);
    std::set<std::string> codes;
    std::map<std::string, int> perCity;
    int withoutPhone = 0, withBlanks = 0, withoutActivity = 0, insideItsCity = 0;
    for (const VenueRecord& v : venues) {
        // Venue codes must be unique across the whole table, which the set insert checks.
        EXPECT_TRUE(codes.insert(v.cybercafeCode).second) << v.cybercafeCode;
        ++perCity[v.cityKey];
        // The BD-09 texts hold the GCJ-02 place the venue was made at (to the six decimals).
        const auto [lat, lon] = baiduToMars(std::stod(v.latitude), std::stod(v.longitude));
        EXPECT_NEAR(lat, v.gcjLatitude, 2e-5) << v.cybercafeCode;
        EXPECT_NEAR(lon, v.gcjLongitude, 2e-5) << v.cybercafeCode;
        // The rates are numeric strings; stoi throws if one is not, which fails the test.
        EXPECT_LE(std::stoi(v.lowRate), std::stoi(v.highRate));
        const auto locality = kit::Geocoder::localityAt({v.gcjLatitude, v.gcjLongitude});
        // A venue counts as inside its city when the geocoded locality starts with the city's
        // name.
        if (locality && locality->rfind(v.cityName, 0) == 0) ++insideItsCity;
        withoutPhone += v.mobilephone.empty();
        withBlanks += v.mobilephone.find(' ') != std::string::npos;
        withoutActivity += v.activities.empty();
    }
    EXPECT_EQ(perCity["299"], 20);  // the hot cities fill a second page of the list
    EXPECT_EQ(perCity["164"], 20);
    // More distinct cities than 300 while two cities hold 20 venues each.
    EXPECT_GT(perCity.size(), 300u);
    // Venues stand near their city's seat; only a few of the smallest cities lose one over a border.
    EXPECT_GT(insideItsCity, static_cast<int>(venues.size()) * 9 / 10);
    // The data covers the screens' empty and odd cases.
    EXPECT_GT(withoutPhone, 0);
    EXPECT_GT(withBlanks, 0);
    EXPECT_GT(withoutActivity, 0);
    // Made the same way every time.
    EXPECT_EQ(venues.front().cybercafeCode, "NB000001");
    EXPECT_EQ(venues.front().cityKey, "299");
}

TEST_F(StoreCallsTest, DetailAndActivitiesOfAVenue) {
    VenueRecord venue;
    // The test takes the first venue that has activities; with none, venue stays default and the
    // detail call fails.
    for (const auto& v : VenueData::generated()) {
        if (!v.activities.empty()) {
            venue = v;
            break;
        }
    }
    const auto detail = call("Appapi/GetStoreInfo/storeDetail", {{"internetCafeCode", venue.cybercafeCode}});
    ASSERT_EQ(detail["state"], 1) << detail;
    EXPECT_EQ(detail["storeName"], venue.storeName);
    EXPECT_EQ(detail["latitude"], venue.latitude);
    EXPECT_EQ(detail["mobilephone"], venue.mobilephone);
    // The doorplate is stored as a relative path and answered as an absolute URL on the server,
    // then fetched below by that relative path.
    EXPECT_EQ(detail["doorplate"], server->baseUrl() + venue.doorplate);
    for (const char* field : {"lowRate", "highRate", "coordinateAddress", "houseNumber", "barCounter",
                              "longitude", "description", "panorama"}) {
        EXPECT_TRUE(detail[field].is_string()) << field;
    }
    const auto photo = client().Get(("/" + venue.doorplate).c_str());
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->status, 200);
    EXPECT_EQ(photo->get_header_value("Content-Type"), "image/png");

    const auto acts =
        call("Appapi/GetStoreInfo/getStoreActivity", {{"internetCafeCode", venue.cybercafeCode}});
    ASSERT_EQ(acts["state"], 1) << acts;
    ASSERT_EQ(acts["list"].size(), venue.activities.size());
    EXPECT_EQ(acts["list"][0]["title"], venue.activities[0].title);
    // begin_time is answered as a decimal string of the stored number, not as a JSON number.
    EXPECT_EQ(acts["list"][0]["begin_time"], std::to_string(venue.activities[0].beginTime));
}

TEST_F(StoreCallsTest, AVenueWithoutActivitiesHasANullListAndAnUnknownCodeIsRefused) {
    // Clearing activities on model.venues[0] matters only because generated()[0]'s code is the one
    // queried next.
    server->withModel([](sandbox::OperatorModel& model) { model.venues[0].activities.clear(); });
    const std::string code = VenueData::generated()[0].cybercafeCode;
    const auto acts = call("Appapi/GetStoreInfo/getStoreActivity", {{"internetCafeCode", code}});
    EXPECT_EQ(acts["state"], 1);
    // A venue with no activities answers with state 1 and a null list, not an empty array.
    EXPECT_TRUE(acts["list"].is_null()) << acts;

    for (const char* path : {"Appapi/GetStoreInfo/storeDetail", "Appapi/GetStoreInfo/getStoreActivity"}) {
        const auto refused = call(path, {{"internetCafeCode", "NB999999"}});
        EXPECT_EQ(refused["state"], 0) << path;
        EXPECT_EQ(refused["message"], "网吧不存在");
    }
    // The doorplate route of an unknown code answers 404 instead of an image.
    const auto missing = client().Get("/Public/store/NB999999/doorplate.png");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(StoreCallsTest, MapTilesByZoomColumnAndRow) {
    struct Case {
        const char* path;
        int status;
    };
    // Zoom 2 has 2^2 columns, so column 4 is out of range; a negative zoom, zoom 21, a path with
    // one part missing and non-numeric parts are all refused too.
    for (const auto& c :
         {Case{"/tiles/0/0/0.png", 200}, Case{"/tiles/15/26978/12415.png", 200},
          Case{"/tiles/2/4/0.png", 404}, Case{"/tiles/-1/0/0.png", 404}, Case{"/tiles/21/0/0.png", 404},
          Case{"/tiles/3/1.png", 404}, Case{"/tiles/a/b/c.png", 404}}) {
        const auto result = client().Get(c.path);
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
    }
}

}  // namespace
