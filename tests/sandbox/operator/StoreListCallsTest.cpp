/*
 * Exercises the sandbox operator's store-list and store-search calls through the fixture's call
 * helper, which posts named form fields to a path and returns the parsed JSON reply. The index
 * helper sends every field the list call takes, and codes pulls the venue codes out of a reply so
 * each venue can be looked up in VenueData::generated(). The tests check paging by row offset,
 * filtering by district and by activity, distance ordering when a position is sent, cheapest-first
 * ordering and search by name.
 */
#include <set>

#include "SandboxFixture.h"
#include "sandbox/operator/VenueData.h"

namespace {

using sandbox::VenueData;

class StoreListCallsTest : public sandbox_test::SandboxFixture {
protected:
    // Every field is sent even when empty, so the server gets location, lat and lng as empty
    // strings rather than missing fields. The defaults are recommend "1" and activity "0".
    nlohmann::json index(const std::string& pageRow, const std::string& city, const std::string& location = "",
                         const std::string& recommend = "1", const std::string& activity = "0",
                         const std::string& lat = "", const std::string& lng = "") {
        return call("Appapi/GetStoreInfo/index", {{"pageRow", pageRow},
                                                  {"city", city},
                                                  {"location", location},
                                                  {"recommend", recommend},
                                                  {"activity", activity},
                                                  {"lat", lat},
                                                  {"lng", lng}});
    }
    // Collects cybercafeCode from each list item in reply order, so the tests can match returned
    // venues against the generated records by code.
    std::vector<std::string> codes(const nlohmann::json& reply) {
        std::vector<std::string> out;
        for (const auto& item : reply["list"]) out.push_back(item["cybercafeCode"]);
        return out;
    }
};

TEST_F(StoreListCallsTest, PagesACityByRowOffsetWithEveryFieldTheListReads) {
    // Pages hold ten rows, so offsets 0, 10 and 20 cover rows 0–9, rows 10–19 and a page past the
    // end. The empty third page and the 20 distinct codes counted below show that the city has
    // exactly twenty venues.
    auto first = index("0", "299"), second = index("10", "299"), end = index("20", "299");
    ASSERT_EQ(first["state"], 1) << first;
    ASSERT_EQ(first["list"].size(), 10u);
    ASSERT_EQ(second["list"].size(), 10u);  // twenty venues in a hot city
    EXPECT_TRUE(end["list"].empty());
    std::set<std::string> seen;
    for (const auto& reply : {first, second})
        for (const auto& item : reply["list"]) {
            // set::insert returns false in .second for a code it already holds, so a venue that
            // shows up on both pages fails here.
            EXPECT_TRUE(seen.insert(item["cybercafeCode"]).second) << "no venue twice";
            for (const char* field : {"storeName", "lowRate", "highRate", "coordinateAddress", "latitude",
                                      "longitude", "doorplate", "distance", "storeDetailUrl"})
                EXPECT_TRUE(item[field].is_string()) << field;
            // No lat or lng was sent, so distance is still a string field but holds no value.
            EXPECT_EQ(item["distance"], "") << "no position, no distance";
        }
    EXPECT_EQ(seen.size(), 20u);
    // rfind(prefix, 0) returns 0 only when the doorplate starts with this server's base URL, so it
    // must be a full link into the sandbox.
    EXPECT_EQ(first["list"][0]["doorplate"].get<std::string>().rfind(server->baseUrl(), 0), 0u);

    // Offsets that are empty, negative, non-numeric or fractional each give state 0, and so does
    // an empty city below.
    for (const char* bad : {"", "-1", "x", "1.5"}) EXPECT_EQ(index(bad, "299")["state"], 0) << bad;
    EXPECT_EQ(index("0", "")["state"], 0);
}

TEST_F(StoreListCallsTest, DistrictFiltersAndNearbyNarrowAndOrderTheVenues) {
    const sandbox::VenueRecord* sample = nullptr;
    for (const auto& v : VenueData::generated())
        if (v.cityKey == "299" && !v.countyKey.empty()) sample = sample ? sample : &v;
    ASSERT_TRUE(sample);
    auto district = index("0", "299", sample->countyKey);
    ASSERT_FALSE(district["list"].empty());
    // Each returned code that appears in the generated data must carry the sample's county key.
    for (const auto& code : codes(district))
        for (const auto& v : VenueData::generated())
            if (v.cybercafeCode == code) {
                EXPECT_EQ(v.countyKey, sample->countyKey);
            }

    // With a position: nearest first, distances in metres.
    auto near = index("0", "299", "", "1", "0", std::to_string(sample->gcjLatitude),
                      std::to_string(sample->gcjLongitude));
    ASSERT_FALSE(near["list"].empty());
    // The position sent is the sample's own GCJ coordinates, so the sample must come first, at
    // distance "0".
    EXPECT_EQ(near["list"][0]["cybercafeCode"], sample->cybercafeCode);
    EXPECT_EQ(near["list"][0]["distance"], "0");
    // last starts at -1 so that the first distance, which is at least 0, passes. After that, each
    // distance must be no smaller than the one before it, which means the list is in ascending
    // metres.
    int last = -1;
    for (const auto& item : near["list"]) {
        int metres = std::stoi(item["distance"].get<std::string>());
        EXPECT_GE(metres, last);
        last = metres;
    }

    // 活动 keeps venues with activities; 最惠 puts the cheapest first.
    for (const auto& code : codes(index("0", "299", "", "1", "1")))
        for (const auto& v : VenueData::generated())
            if (v.cybercafeCode == code) {
                // Each venue on the activity-filtered page must have a non-empty activities list
                // in the generated records.
                EXPECT_FALSE(v.activities.empty());
            }
    // With recommend "0" and activity "2", only the first and tenth lowRate are compared. This
    // checks the two ends of the page, not each neighbouring pair, and it needs at least ten
    // results.
    auto cheap = index("0", "299", "", "0", "2");
    EXPECT_LE(std::stod(cheap["list"][0]["lowRate"].get<std::string>()),
              std::stod(cheap["list"][9]["lowRate"].get<std::string>()));
}

TEST_F(StoreListCallsTest, SearchMatchesNameOrAddressInTheCity) {
    // The first generated venue is the search target; searching its own name in its own city must
    // return it first.
    const auto& any = VenueData::generated()[0];
    // The search always sends empty lat and lng, so no distance is computed.
    auto search = [&](const std::string& text, const std::string& city, const std::string& pageRow = "0") {
        return call("Appapi/GetStoreInfo/storeSearch",
                    {{"searchCon", text}, {"city", city}, {"pageRow", pageRow}, {"lat", ""}, {"lng", ""}});
    };
    auto found = search(any.storeName, any.cityKey);
    ASSERT_EQ(found["state"], 1) << found;
    EXPECT_EQ(found["list"][0]["storeName"], any.storeName);
    // A text that matches nothing gives an empty list with the call still answered, not a refused
    // form.
    EXPECT_TRUE(search("没有这个网吧", any.cityKey)["list"].empty());
    EXPECT_EQ(search("", "299")["list"].size(), 10u);  // an empty text matches every venue
    // The second page at offset 10 is also full, so the empty search pages through at least twenty
    // venues, the same as the city list.
    EXPECT_EQ(search("", "299", "10")["list"].size(), 10u);
}

}  // namespace
