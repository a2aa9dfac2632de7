#include "kit/services/location/Geocoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "kit/foundation/RunLoop.h"
#include "support/FreshProcess.h"

namespace {

using kit::Geocoder;

TEST(GeocoderTest, NamesTheCityAPointLiesInAsThePhoneDoes) {
    struct Case {
        double lat, lon;       // GCJ-02
        const char* locality;  // nullptr: no locality
    };
    const Case cases[] = {
        {39.9087, 116.3975, "北京市"},
        {31.2304, 121.4737, "上海市"},
        {30.2590, 120.1388, "杭州市"},
        {23.1291, 113.2644, "广州市"},
        {30.2720, 109.4880, "恩施土家族苗族自治州"},
        {39.4704, 75.9898, "喀什地区"},
        {36.2100, 117.6700, "济南市"},  // the former Laiwu, now part of Jinan
        // Either side of the borders to Hong Kong and Macao, which are no cities of the table.
        {22.5450, 114.0550, "深圳市"},
        {22.3200, 114.1700, nullptr},
        {22.2700, 113.5700, "珠海市"},
        {22.1900, 113.5450, nullptr},
        {20.0000, 125.0000, nullptr},  // the open sea
        {48.8566, 2.3522, nullptr},    // abroad
    };
    for (const auto& c : cases) {
        const auto locality = Geocoder::localityAt({c.lat, c.lon});
        EXPECT_EQ(locality.value_or("<none>"), c.locality ? c.locality : "<none>") << c.lat << "," << c.lon;
    }
}

TEST(GeocoderTest, EveryCitySeatLiesInItsOwnCity) {
    ASSERT_GT(Geocoder::cities().size(), 300u);
    for (const auto& city : Geocoder::cities()) {
        EXPECT_EQ(Geocoder::localityAt(city.centre).value_or("<none>"), city.locality);
    }
}

// The resident and the whole size (kB) of this process's mapping of the boundaries' text.
std::pair<long, long> boundariesMappingKb() {
    std::ifstream maps("/proc/self/smaps");
    long residentKb = -1, sizeKb = 0;
    bool inMapping = false;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key.find('-') != std::string::npos) {  // a mapping's first line: its address range
            inMapping = line.find("CityBoundaries.json") != std::string::npos;
            continue;
        }
        long kb = 0;
        fields >> kb;
        if (inMapping && key == "Size:") sizeKb = kb;
        if (inMapping && key == "Rss:") residentKb = kb;
    }
    return {residentKb, sizeKb};
}

// In the child: the first lookup of the process reads the text through; afterwards little of it
// stays resident. Ends with 0 when so.
[[noreturn]] void lookUpOnceAndWeighTheText() {
    if (Geocoder::localityAt({39.9087, 116.3975}).value_or("") != "北京市") _exit(1);
    const auto [residentKb, sizeKb] = boundariesMappingKb();
    if (sizeKb < 1000) _exit(2);  // the mapping is there, and it is the whole file
    _exit(residentKb >= 0 && residentKb < sizeKb / 4 ? 0 : 3);
}

// The boundaries' text (2 MB) is read through once for the places; afterwards the process keeps
// resident only what lookups read again. In a fresh process (gtest's threadsafe death-test style),
// where the text was never read.
TEST(GeocoderTest, KeepsLittleOfTheBoundariesTextResidentAfterTheRead) {
    testsupport::expectExitsWithZeroInAFreshProcess(lookUpOnceAndWeighTheText);
}

TEST(GeocoderTest, AnswersOnTheMainLoopAndANewLookupSupersedesTheOld) {
    auto geocoder = Geocoder::create();
    std::vector<std::string> answers;
    auto record = [&answers](const std::vector<kit::Placemark>& placemarks,
                             const std::optional<std::string>& error) {
        answers.push_back(placemarks.empty() ? "error:" + error.value_or("") : placemarks[0].locality);
    };
    geocoder->reverseGeocodeLocation(kit::Location{{31.2304, 121.4737}}, record);
    geocoder->reverseGeocodeLocation(kit::Location{{39.9087, 116.3975}}, record);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(geocoder->isGeocoding());
    kit::RunLoop::main().runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "北京市");

    geocoder->reverseGeocodeLocation(kit::Location{{20.0, 125.0}}, record);
    kit::RunLoop::main().runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].rfind("error:", 0), 0u);

    geocoder->reverseGeocodeLocation(kit::Location{{31.2304, 121.4737}}, record);
    geocoder->cancelGeocode();
    geocoder.reset();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(answers.size(), 2u);
}

}  // namespace
