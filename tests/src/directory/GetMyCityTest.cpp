#include "directory/GetMyCity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/SettingsKeys.h"
#include "directory/CityNotifications.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Settings.h"

namespace {

class GetMyCityTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ovidra-getmycity-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder_ = pattern;
        kit::Settings::openStandard(folder_);
        auto& center = kit::NotificationCenter::defaultCenter();
        located_ = center.observe(kGetMyCityLocation, [this](const kit::Notification&) {
            ++posts;
            storedAtPost = kit::Settings::standard().text(kUserCityloction);
        });
        failed_ = center.observe(kGetMyCityLocationFail, [this](const kit::Notification&) { ++fails; });
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    int posts = 0;
    int fails = 0;
    std::optional<std::string> storedAtPost;

private:
    std::string folder_;
    kit::NotificationCenter::Observation located_, failed_;
};

TEST_F(GetMyCityTest, OneLocatorPerProcess) {
    auto first = GetMyCity::getlocation();
    kit::Settings::standard().set(kUserCityloction, "杭州");
    EXPECT_EQ(GetMyCity::getlocation(), first);
    // A later call neither clears the stored city nor locates again.
    EXPECT_EQ(kit::Settings::standard().text(kUserCityloction).value_or(""), "杭州");
    EXPECT_EQ(posts + fails, 0);
}

TEST_F(GetMyCityTest, StoresTheLocalityWithoutItsLastCharacterBeforeItPosts) {
    struct Case {
        const char* locality;
        const char* stored;
    };
    for (const auto& c :
         {Case{"上海市", "上海"}, Case{"喀什地区", "喀什地"}, Case{"市", ""}, Case{"Zürich", "Züric"}}) {
        posts = 0;
        GetMyCity::getlocation()->didGeocodeLocality(c.locality);
        EXPECT_EQ(posts, 1) << c.locality;
        EXPECT_EQ(storedAtPost.value_or("<none>"), c.stored);
        EXPECT_EQ(GetMyCity::getlocation()->mycity(), c.locality);
    }
    EXPECT_EQ(fails, 0);
}

TEST_F(GetMyCityTest, NoLocalityFailsAndStoresNothing) {
    GetMyCity::getlocation()->didGeocodeLocality(std::nullopt);
    GetMyCity::getlocation()->didGeocodeLocality("");
    EXPECT_EQ(fails, 2);
    EXPECT_EQ(posts, 0);
    EXPECT_FALSE(kit::Settings::standard().has(kUserCityloction));
}

TEST_F(GetMyCityTest, ARefusedPermissionFailsOnlyWithoutACityHistory) {
    GetMyCity::getlocation()->didRefusePermission();
    EXPECT_EQ(fails, 1);
    kit::Settings::standard().set(CityPickerCommonCityArray, kit::Value::Array{"299"});
    GetMyCity::getlocation()->didRefusePermission();
    EXPECT_EQ(fails, 1);
}

}  // namespace
