#include "directory/CityPickerController.h"

#include <gtest/gtest.h>

#include "app/SettingsKeys.h"
#include "directory/CityHistory.h"
#include "directory/CityNotifications.h"
#include "directory/CityTable.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Settings.h"
#include "kit/testing/Simulator.h"

#include "src/app/ScreenHostApp.h"

namespace {

using Keys = std::vector<std::string>;

// --- The history rule ----------------------------------------------------------------------------

TEST(CityHistoryRule, ChosenKeyFirstOnceAndAtMostEight) {
    struct Case {
        Keys before;
        std::string chosen;
        Keys after;
    };
    const Keys eight = {"a", "b", "c", "d", "e", "f", "g", "h"};
    const Case cases[] = {
        {eight, "k", {"k", "a", "b", "c", "d", "e", "f", "g"}},
        {eight, "d", {"d", "a", "b", "c", "e", "f", "g", "h"}},  // fourth place: all eight stay
        {eight, "h", {"h", "a", "b", "c", "d", "e", "f", "g"}},
        {eight, "a", eight},
        {{"a", "b", "c"}, "k", {"k", "a", "b", "c"}},
        {{"a", "b", "a"}, "a", {"a", "b"}},  // duplicates stored earlier go too
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, "k", {"k", "a", "b", "c", "d", "e", "f", "g"}},
        {{}, "k", {"k"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CityHistory::recorded(c.before, c.chosen), c.after) << c.chosen;
}

TEST(CityHistoryRule, AStoredValueOfTheWrongShapeCountsAsEmpty) {
    kit::testing::Simulator sim;
    auto& store = kit::Settings::standard();
    store.set(CityPickerCommonCityArray, "299");
    EXPECT_TRUE(CityHistory::stored().empty());
    store.set(CityPickerCommonCityArray, kit::Value::Array{"299", 147, kit::Value::Dict{}, "146"});
    EXPECT_EQ(CityHistory::stored(), (Keys{"299", "146"}));
    EXPECT_EQ(CityHistory::record("147"), (Keys{"147", "299", "146"}));
    EXPECT_EQ(CityHistory::stored(), (Keys{"147", "299", "146"}));
}

// --- The picker ----------------------------------------------------------------------------------

// Answers the picker as the base screen does, and notes what it saw when it was called.
class RecordingDelegate : public CityPickerDelegate {
public:
    void cityPickerController(CityPickerController&, const City& city) override {
        chosen.push_back(city.cityName);
        historyAtCall = CityHistory::stored();
        changesAtCall = *changes;
    }
    void cityPickerControllerDidCancel(CityPickerController&) override { ++cancels; }
    std::vector<std::string> chosen;
    Keys historyAtCall;
    int changesAtCall = -1;
    int cancels = 0;
    const int* changes = nullptr;
};

class CityPickerTest : public ::testing::Test {
protected:
    std::shared_ptr<CityPickerController> open(const std::string& device = "375x667", bool hidden = false,
                                               std::optional<std::string> located = std::nullopt,
                                               const Keys& history = {}) {
        sim.reset();  // the old run ends first: ending it puts the default device back
        sim = std::make_unique<kit::testing::Simulator>(kit::testing::Simulator::Options{device, {}, {}});
        if (!history.empty())
            kit::Settings::standard().set(CityPickerCommonCityArray,
                                          kit::Value::Array(history.begin(), history.end()));
        auto picker = std::make_shared<CityPickerController>();
        picker->setDelegate(delegate);
        picker->setLocationCityID(std::move(located));
        picker->setHotCitys({"299", "147", "146", "142", "143", "164"});
        picker->setIshiddenback(hidden);
        sim->launch(std::make_shared<testhost::ScreenHostApp>([picker] { return picker; }));
        return picker;
    }
    void SetUp() override {
        delegate->changes = &changes;
        changesObservation = kit::NotificationCenter::defaultCenter().observe(
            kChangeCityUpdateCountysList, [this](const kit::Notification&) { ++changes; });
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    int changes = 0;
    kit::NotificationCenter::Observation changesObservation;
    std::unique_ptr<kit::testing::Simulator> sim;
};

TEST_F(CityPickerTest, AChoiceIsStoredThenReportedThenAnnounced) {
    auto picker = open("375x667", false, "143", {"299"});
    ASSERT_TRUE(sim->driver().tap("深圳")) << sim->driver().lastError();
    EXPECT_EQ(delegate->chosen, (std::vector<std::string>{"深圳"}));
    EXPECT_EQ(delegate->historyAtCall, (Keys{"142", "299"}));
    EXPECT_EQ(delegate->changesAtCall, 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(CityHistory::stored(), (Keys{"142", "299"}));
}

TEST_F(CityPickerTest, TopGroupsListTheKnownKeysAndSkipTheRest) {
    kit::Log::startCapture();
    auto picker = open("375x667", false, "nowhere", {"146", "gone", "299"});
    kit::Log::stopCapture();
    EXPECT_TRUE(picker->localCityData().empty());
    EXPECT_TRUE(kit::Log::capturedContains("Not Found City: nowhere"));
    EXPECT_TRUE(kit::Log::capturedContains("Not Found City2: gone"));
    ASSERT_EQ(picker->commonCityData().size(), 2u);
    EXPECT_EQ(picker->commonCityData()[0].cityName, "广州");
    ASSERT_EQ(picker->hotCityData().size(), 6u);
    EXPECT_EQ(picker->hotCityData()[5].cityName, "杭州");
    EXPECT_TRUE(sim->driver().sees("暂无数据"));  // no located city
}

TEST_F(CityPickerTest, CancelOnlyWhenAllowedAndItStoresNothing) {
    open("375x667", false, std::nullopt, {"299"});
    ASSERT_TRUE(sim->driver().tap("取消"));
    EXPECT_EQ(delegate->cancels, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(CityHistory::stored(), (Keys{"299"}));

    open("375x667", true);
    EXPECT_FALSE(sim->driver().sees("取消"));
}

TEST_F(CityPickerTest, GroupHeightFollowsTheButtonGrid) {
    EXPECT_EQ(CityPickerController::groupHeight(0, 320), 47);
    EXPECT_EQ(CityPickerController::groupHeight(6, 320), 126);  // three columns, two rows
    EXPECT_EQ(CityPickerController::groupHeight(6, 375), 126);
    EXPECT_EQ(CityPickerController::groupHeight(4, 375), 83);
}

TEST_F(CityPickerTest, DrawsOnBothScreenSizes) {
    for (const char* device : {"375x667", "320x480"}) {
        open(device, false, "143", {"146", "299"});
        testhost::expectShotDraws(*sim, std::string("CityPickerController-") + device);
    }
}

}  // namespace
