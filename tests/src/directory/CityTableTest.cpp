/*
 * Tests the city table three ways: the shipped resource through CityTable::main(), lookups on a
 * table built from inline JSON, and a resource file in a temporary folder that is missing,
 * malformed or rewritten. Cities come grouped under a letter. A city may carry a list of county
 * records with "county_key" and "county_name". Lookups answer with optionals. The resource tests
 * point kit::Bundle at a fresh folder and capture the log, so each case checks both the empty
 * table and the reason it logs.
 */
#include "city/CityTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Json.h"
#include "kit/foundation/Log.h"

namespace {

// A parse failure is recorded as a test failure, and an empty kit::Value is returned so the test
// can carry on.
kit::Value parse(const char* json) {
    auto value = kit::Json::read(std::string_view(json));
    EXPECT_TRUE(value);
    return value.value_or(kit::Value());
}

// --- The table the app ships ---------------------------------------------------------------------

TEST(ShippedCityTable, KeysAreUniqueAndTheHotCitiesAreLargeCities) {
    auto table = CityTable::main();
    ASSERT_FALSE(table->isEmpty());
    auto cities = table->cities();
    EXPECT_GT(cities.size(), 300u);
    std::set<std::string> keys, names;
    for (const auto& city : cities) {
        // insert(...).second is false when the text was already in the set, so a repeated key or
        // name fails here and prints that text.
        EXPECT_TRUE(keys.insert(city.cityID).second) << "key twice: " << city.cityID;
        EXPECT_TRUE(names.insert(city.cityName).second) << "name twice: " << city.cityName;
        EXPECT_FALSE(city.cityName.empty());
        EXPECT_FALSE(city.pinyin.empty()) << city.cityName;
    }
    // Each pair is checked both ways, key to name and name to key, so the two lookups must agree
    // on these six cities.
    const std::pair<const char*, const char*> hot[] = {{"299", "北京"}, {"147", "上海"}, {"146", "广州"},
                                                       {"142", "深圳"}, {"143", "成都"}, {"164", "杭州"}};
    for (const auto& [key, name] : hot) {
        EXPECT_EQ(table->CityName(key).value_or(""), name);
        EXPECT_EQ(table->CityId(name).value_or(""), key);
    }
}

TEST(ShippedCityTable, NamesAreTheLocalityWithoutItsLastCharacter) {
    auto table = CityTable::main();
    // What the locator stores for "石家庄市" is "石家庄"; the full locality is no name of the table.
    for (const char* locality : {"北京市", "石家庄市", "喀什地区", "阿拉善盟"})
        EXPECT_FALSE(table->CityId(locality)) << locality;
    // Only the locality with its last character dropped matches, e.g. "喀什地区" gives "喀什地" and
    // "阿拉善盟" gives "阿拉善".
    for (const char* name : {"北京", "石家庄", "喀什地", "阿拉善"}) EXPECT_TRUE(table->CityId(name)) << name;
}

TEST(ShippedCityTable, DistrictsAreUniquePerCityAndNeverTheVenueListsOwnNames) {
    auto table = CityTable::main();
    for (const auto& group : table->groups()) {
        // size() counts bytes, so every group name must be exactly one byte long.
        EXPECT_EQ(group.groupName.size(), 1u);
        for (const auto& city : group.arrayCitys) {
            // Every city in every group must have a county list; the ASSERT stops the test at the
            // first city without one.
            auto countys = table->GetCountysList(city.cityID);
            ASSERT_TRUE(countys) << city.cityName;
            std::set<std::string> seen;
            for (const auto& county : *countys) {
                const auto* name = county["county_name"].text();
                ASSERT_TRUE(name && county["county_key"].text()) << city.cityName;
                EXPECT_TRUE(seen.insert(*name).second) << *name << " twice in " << city.cityName;
                // These two texts head the venue list's district box, so no county may carry
                // either as its name.
                EXPECT_NE(*name, "附近");
                EXPECT_NE(*name, "商圈");
            }
        }
    }
    auto beijing = table->GetCountysList("299");
    ASSERT_TRUE(beijing);
    EXPECT_TRUE(CityTable::getCountysIdbyName(beijing, "朝阳区"));
    EXPECT_FALSE(CityTable::getCountysIdbyName(beijing, "附近"));
    EXPECT_FALSE(CityTable::getCountysIdbyName(beijing, "商圈"));
}

// --- Lookups -------------------------------------------------------------------------------------

TEST(CityTableLookups, FirstMatchInResourceOrderAndExactTextOnly) {
    // The inline resource holds a numeric key, a name used twice, a key used twice, a city without
    // counties, a stray text entry, a group without "citys" and a "countys" that is a string.
    CityTable table(parse(R"([
        {"initial": "A", "citys": [
            {"city_key": 299, "city_name": "数字城"},
            {"city_key": "10", "city_name": "双城", "countys": [
                {"county_key": "1001", "county_name": "东区"}, {"county_key": "1002", "county_name": "东区"}]},
            {"city_key": "11", "city_name": "无区城"},
            "not a city"]},
        {"initial": "B"},
        {"initial": "C", "citys": [
            {"city_key": "20", "city_name": "双城"},
            {"city_key": "10", "city_name": "后来者"},
            {"city_key": "21", "city_name": "区不是列表", "countys": "东区"}]}
    ])"));
    // "双城" is listed under A with key 10 and under C with key 20; the first in resource order
    // wins, giving "10".
    EXPECT_EQ(table.CityId("双城").value_or(""), "10");
    // Key 10 also appears under C as "后来者", but the lookup by key still returns the first record,
    // "双城".
    EXPECT_EQ(table.CityName("10").value_or(""), "双城");
    // The second record with key 10 is still found by its own name, so a repeated key does not
    // hide it.
    EXPECT_EQ(table.CityId("后来者").value_or(""), "10");
    // The number 299 is not the key "299", and its record yields no key text.
    EXPECT_FALSE(table.CityName("299"));
    EXPECT_FALSE(table.CityId("数字城"));
    // Names are compared as exact text, so a leading space finds nothing and neither does an empty
    // name.
    EXPECT_FALSE(table.CityId(" 双城"));
    EXPECT_FALSE(table.CityId(""));

    auto countys = table.GetCountysList("10");
    ASSERT_TRUE(countys);
    // Both counties are named "东区"; the first one, "1001", is returned.
    EXPECT_EQ(CityTable::getCountysIdbyName(countys, "东区").value_or(""), "1001");
    EXPECT_FALSE(CityTable::getCountysIdbyName(countys, "西区"));
    // With no county list at all, the lookup gives nullopt rather than failing.
    EXPECT_FALSE(CityTable::getCountysIdbyName(std::nullopt, "东区"));
    // A city without "countys", a "countys" that is not a list, and an unknown key all give
    // nullopt.
    EXPECT_FALSE(table.GetCountysList("11"));
    EXPECT_FALSE(table.GetCountysList("21"));
    EXPECT_FALSE(table.GetCountysList("99"));

    auto groups = table.groups();
    // Group "B" has no "citys" yet still counts as a group, with no cities in it.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].arrayCitys.size(), 3u);  // the stray text is no city
    EXPECT_TRUE(groups[1].arrayCitys.empty());
}

// --- A bad resource ------------------------------------------------------------------------------

class CityTableResource : public ::testing::Test {
protected:
    // Each test gets its own folder from mkdtemp with a "plist" subfolder, and the bundle reads
    // resources from there, so CityTable::main() sees only this test's file.
    void SetUp() override {
        char pattern[] = "/tmp/ovidra-citytable-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder_ = pattern;
        std::filesystem::create_directories(folder_ / "plist");
        kit::Bundle::main().setResourceDir(folder_.string());
        kit::Log::startCapture();
    }
    void TearDown() override {
        kit::Log::stopCapture();
        kit::Bundle::main().setResourceDir({});
        std::filesystem::remove_all(folder_);
    }
    void write(const std::string& text) {
        // binary with trunc leaves the file holding exactly the given text, nothing more.
        std::ofstream(folder_ / "plist" / "CityDatePlist.json", std::ios::binary | std::ios::trunc) << text;
    }
    std::filesystem::path folder_;
};

TEST_F(CityTableResource, MissingOrMalformedGivesAnEmptyTableAndSaysWhy) {
    struct Case {
        const char* content;  // nullptr: no file
        const char* logged;
    };
    // The case without a file must come first, because once write() has run the file stays for the
    // rest of the loop.
    const Case cases[] = {
        {nullptr, "CityDatePlist.json not found"},
        {"", "is not valid JSON"},
        {"[{\"initial\": \"A\", \"citys\": [", "is not valid JSON"},
        {"{\"citys\": []}", "is not a list of letter groups"},
    };
    for (const auto& c : cases) {
        if (c.content) write(c.content);  // each of a different size, so each is read afresh
        auto table = CityTable::main();
        EXPECT_TRUE(table->isEmpty()) << c.logged;
        EXPECT_FALSE(table->CityId("北京"));
        EXPECT_FALSE(table->CityName("299"));
        EXPECT_FALSE(table->GetCountysList("299"));
        // The capture is not cleared between cases, so each check looks for its text among
        // everything logged since SetUp.
        EXPECT_TRUE(kit::Log::capturedContains(c.logged)) << c.logged;
    }
}

TEST_F(CityTableResource, AChangedFileIsReadAgain) {
    write(R"([{"initial": "A", "citys": [{"city_key": "1", "city_name": "甲"}]}])");
    EXPECT_EQ(CityTable::main()->CityId("甲").value_or(""), "1");
    // The new content is longer than the first, and main() then serves a table built from it, so
    // the old name is gone.
    write(R"([{"initial": "B", "citys": [{"city_key": "2", "city_name": "乙乙"}]}])");
    EXPECT_FALSE(CityTable::main()->CityId("甲"));
    EXPECT_EQ(CityTable::main()->CityId("乙乙").value_or(""), "2");
}

}  // namespace
