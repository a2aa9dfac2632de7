/*
 * Tests the shared screen base's navigation bar, its city history, its city button and how it
 * answers the locator, by booting a small subclass as the root screen in a simulator. The
 * fixture's launch drops the old simulator, builds one for a device profile, can override the
 * system version, runs the `before` hook on the fresh store and then starts a host app that hands
 * back the given screen. Tests then drive it through d() and the locator singleton. The settings
 * store is the shared state: storeHistory and storedHistory read and write the city array
 * directly, and PostCounter counts a notification's posts for as long as it lives.
 */
#include "base/QQViewController.h"

#include <gtest/gtest.h>

#include "base/SettingsKeys.h"
#include "city/CityNotifications.h"
#include "city/CityPickerController.h"
#include "city/CityTable.h"
#include "city/GetMyCity.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"

#include "src/app/ScreenHostApp.h"

namespace {

// Which optional bar buttons a BarScreen asks for; tests build it by position as {back, dele,
// map}, so the field order matters.
struct BarOptions {
    bool back = false;
    bool dele = false;
    bool map = false;
};

class BarScreen : public QQViewController {
public:
    // The default options give a bar with the title and no buttons.
    explicit BarScreen(BarOptions options = {}) : options_(options) {}
    std::string className() const override { return "BarScreen"; }
    void viewDidLoad() override {
        // The back block counts taps in backTaps. It is passed even when no back button is asked
        // for, and the back test shows it is kept only when there is a back button.
        addNavBarWithTitle("测试标题", options_.back, options_.dele, options_.map,
                           kit::weakBlock(this, [](BarScreen& self) { ++self.backTaps; }));
    }
    // Read by the back test to see whether the block ran.
    int backTaps = 0;

private:
    BarOptions options_;
};

// A screen that replaces the delete action, as the chat screen does.
class OwnDeleteScreen : public BarScreen {
public:
    // Asks for back and delete but no city button.
    OwnDeleteScreen() : BarScreen({true, true, false}) {}
    // Overriding this sends a delete tap here instead of posting "RemoveAllMessages"; the delete
    // test checks that the post count stays at one.
    void removeAllMessages(kit::Button*) override { ++ownDeletes; }
    int ownDeletes = 0;
};

// Looks up the table key for a city name. An unknown name fails the running test through
// EXPECT_TRUE, but "?" is still returned, so the test goes on and the mismatch shows in its
// output.
std::string keyOf(const std::string& name) {
    auto key = CityTable::main()->CityId(name);
    EXPECT_TRUE(key) << name;
    return key.value_or("?");
}

// Keeps the input order, so newest-first name lists become newest-first key lists.
std::vector<std::string> keysOf(const std::vector<std::string>& names) {
    std::vector<std::string> keys;
    for (const auto& name : names) keys.push_back(keyOf(name));
    return keys;
}

// A missing array gives an empty vector. A non-text entry reads as "<not text>", so it makes the
// comparison fail instead of dropping out.
std::vector<std::string> storedHistory() {
    std::vector<std::string> keys;
    if (auto list = kit::Settings::standard().array(CityPickerCommonCityArray))
        for (const auto& v : *list) keys.push_back(v.textOr("<not text>"));
    return keys;
}

// Replaces the whole stored array, so any earlier history is gone.
void storeHistory(const std::vector<std::string>& keys) {
    kit::Settings::standard().set(CityPickerCommonCityArray, kit::Value::Array(keys.begin(), keys.end()));
}

// Counts the posts of one notification while it lives.
struct PostCounter {
    // Only posts made after construction are counted; the observation ends when the counter is
    // destroyed.
    explicit PostCounter(const char* name)
        : observation(kit::NotificationCenter::defaultCenter().observe(
              name, [this](const kit::Notification&) { ++count; })) {}
    // Declared before observation, so it is already zero when the observation starts and any post
    // can arrive.
    int count = 0;
    kit::NotificationCenter::Observation observation;
};

class BaseScreenTest : public ::testing::Test {
protected:
    // The locator exists once per process and clears kUserCityloction when it is made; make it
    // before any test stores a located city.
    static void SetUpTestSuite() { GetMyCity::getlocation(); }

    // Boots `screen` as the root screen on a device profile, optionally with another system version.
    template <class Screen>
    std::shared_ptr<Screen> launch(std::shared_ptr<Screen> screen, const std::string& device = "375x667",
                                   const std::string& systemVersion = {}) {
        sim.reset();  // the old run ends first: ending it puts the default device back
        // The profile string is width by height; tests later read the width back from
        // kit::Device::current().
        sim = std::make_unique<kit::testing::Simulator>(kit::testing::Simulator::Options{device, {}, {}});
        // An empty version keeps the profile's own. Otherwise the version is set after the
        // simulator exists, so it replaces the profile's version rather than being replaced by it.
        if (!systemVersion.empty()) {
            auto current = kit::Device::current();
            current.systemVersion = systemVersion;
            kit::Device::setCurrent(current);
        }
        // Tests set `before` to seed the history the screen reads while loading; for example,
        // {"299"} makes the button show "北京" in the remembered-city test.
        before();
        // The factory returns the same screen on every call, so the pointer returned here is the
        // screen on show.
        sim->launch(std::make_shared<testhost::ScreenHostApp>([screen] { return screen; }));
        return screen;
    }
    // A bar with the city button and an optional back button, and never a delete button.
    std::shared_ptr<BarScreen> launchCityBar(bool back = false) {
        return launch(std::make_shared<BarScreen>(BarOptions{back, false, true}));
    }
    // Runs on the fresh store before the app starts.
    std::function<void()> before = [] {};

    // Valid only after launch, because sim is null until then.
    kit::testing::Driver& d() { return sim->driver(); }
    // The locator reports the city the phone is in, as the geocoder names it.
    void locate(const std::string& locality) {
        // Calls the geocoder callback directly with the locality. Draining the run loop afterwards
        // lets the resulting posts, alerts and button updates finish before the test checks them.
        GetMyCity::getlocation()->didGeocodeLocality(locality);
        kit::RunLoop::main().runUntilIdle();
    }
    std::string cityButtonText(const QQViewController& screen) {
        auto button = screen.locationBtn();
        // "<hidden>" stands for both a missing and a hidden button. This keeps them apart from a
        // shown empty title, which an unknown history key produces.
        return button && !button->isHidden() ? button->currentTitle() : "<hidden>";
    }

    // Kept across launches; launch resets it first, so at most one simulator runs at a time.
    std::unique_ptr<kit::testing::Simulator> sim;
};

// --- The bar -------------------------------------------------------------------------------------

struct GeometryCase {
    const char* device;
    // A non-empty value is passed on as the system-version override.
    const char* system;  // empty: the profile's own
    BarOptions options;
    double barHeight;
    double top;
    // The expected x of the city button; it is not checked when options.map is false.
    double cityX;
};

class BarGeometry : public BaseScreenTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(BarGeometry, FollowsTheSystemVersionAndTheButtonsAsked) {
    const auto& c = GetParam();
    auto screen = launch(std::make_shared<BarScreen>(c.options), c.device, c.system);
    // Read after launch, so it is the width of the profile under test.
    const double width = kit::Device::current().width;

    auto bar = screen->navbgView();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->frame(), kit::Rect(0, 0, width, c.barHeight));
    EXPECT_EQ(bar->backgroundColor(), kit::Color::rgb(66, 71, 78));
    // The title is inset 60 points on each side; on a 375-wide profile its frame is (60, top, 255,
    // 44).
    EXPECT_EQ(screen->titleLabel()->frame(), kit::Rect(60, c.top, width - 120, 44));
    EXPECT_TRUE(d().sees("测试标题"));

    // Title first, then the buttons in the order back, delete, city.
    std::vector<kit::Rect> frames;
    for (const auto& sub : bar->subviews()) frames.push_back(sub->frame());
    std::vector<kit::Rect> expected = {kit::Rect(60, c.top, width - 120, 44)};
    // The back button sits at the left edge and is 50 wide.
    if (c.options.back) expected.push_back({0, c.top, 50, 44});
    // The delete button is 44 wide and ends 6 points short of the right edge: on width 375 it
    // starts at 325.
    if (c.options.dele) expected.push_back({width - 50, c.top, 44, 44});
    // The city button sits 4 points below the bar's top and is 120 by 40; its x depends on whether
    // there is a back button.
    if (c.options.map) expected.push_back({c.cityX, c.top + 4, 120, 40});
    EXPECT_EQ(frames, expected);
    // locationBtn exists only when the city button was asked for.
    EXPECT_EQ(screen->locationBtn() != nullptr, c.options.map);
    if (c.options.map) {
        EXPECT_EQ(cityButtonText(*screen), "<hidden>");  // no city known yet
    }
}

// On the default system the bar is 64 tall with content from y 20. A 320x480 profile with version
// "6.1.3" or "6.0" gets a 34-tall bar with content at y 0. The city button starts at x 35 beside a
// back button and at x 10 without one. The last case has no city button, so its 0 is unused.
INSTANTIATE_TEST_SUITE_P(Devices, BarGeometry,
                         ::testing::Values(GeometryCase{"375x667", "", {true, false, true}, 64, 20, 35},
                                           GeometryCase{"375x667", "", {false, true, true}, 64, 20, 10},
                                           GeometryCase{"320x480", "6.1.3", {true, true, true}, 34, 0, 35},
                                           GeometryCase{"320x480", "6.0", {false, false, true}, 34, 0, 10},
                                           GeometryCase{"414x736", "", {false, false, false}, 64, 20, 0}));

TEST_F(BaseScreenTest, BackRunsTheScreensBlockOnlyWhenTheBarHasABackButton) {
    auto withBack = launch(std::make_shared<BarScreen>(BarOptions{true, false, false}));
    ASSERT_TRUE(withBack->block());
    // (25, 42) lies inside the back frame (0, 20, 50, 44) on the 375x667 profile.
    ASSERT_TRUE(d().tapAt({25, 42}));
    EXPECT_EQ(withBack->backTaps, 1);

    auto withoutBack = launch(std::make_shared<BarScreen>(BarOptions{false, false, false}));
    EXPECT_FALSE(withoutBack->block());  // passed a block, yet nothing is kept
    // Not asserted, because there may be nothing at that point to hit.
    d().tapAt({25, 42});
    EXPECT_EQ(withoutBack->backTaps, 0);
}

TEST_F(BaseScreenTest, DeleteButtonPostsRemoveAllMessagesUnlessTheScreenReplacesIt) {
    PostCounter removes("RemoveAllMessages");
    launch(std::make_shared<BarScreen>(BarOptions{false, true, false}));
    const double width = kit::Device::current().width;
    // With y 42, x width - 28 falls inside the delete frame, which spans from width - 50 to width
    // - 6 and from y 20 to 64.
    ASSERT_TRUE(d().tapAt({width - 28, 42}));
    EXPECT_EQ(removes.count, 1);

    auto own = launch(std::make_shared<OwnDeleteScreen>());
    ASSERT_TRUE(d().tapAt({width - 28, 42}));
    EXPECT_EQ(own->ownDeletes, 1);
    // The count still being one shows that the override stopped the post.
    EXPECT_EQ(removes.count, 1);
}

TEST_F(BaseScreenTest, AppearingGivesTheCommonLook) {
    launch(std::make_shared<BarScreen>());
    auto host = kit::Application::shared().delegateAs<testhost::ScreenHostApp>();
    // Appearing sets the light status bar, hides the navigation controller's own bar and makes the
    // root view white.
    EXPECT_EQ(kit::Application::shared().statusBarStyle(), kit::StatusBarStyle::LightContent);
    EXPECT_TRUE(host->nav->isNavigationBarHidden());
    EXPECT_EQ(host->root->view()->backgroundColor(), kit::Color::whiteColor());
}

// --- The city history ----------------------------------------------------------------------------

struct HistoryCase {
    // A label printed with each failure so the failing case can be told apart.
    const char* what;
    std::vector<std::string> before;  // city names, newest first
    // A city name passed straight to didSelctedCity.
    const char* chosen;
    std::vector<std::string> after;
};

class CityHistoryTable : public BaseScreenTest, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(CityHistoryTable, AFullListLosesItsLastKeyThenTheCityGoesFirstOnce) {
    const auto& c = GetParam();
    auto screen = launchCityBar();
    // Stored after launch, so the recording must read the store at selection time rather than a
    // copy taken at load.
    storeHistory(keysOf(c.before));
    // Made after the store is seeded, so only the post caused by the choice is counted.
    PostCounter changes(kChangeCityUpdateCountysList);
    screen->didSelctedCity(c.chosen);
    EXPECT_EQ(storedHistory(), keysOf(c.after)) << c.what;
    // The screen's in-memory list must match what was written to the store.
    EXPECT_EQ(screen->commonCitys(), keysOf(c.after)) << c.what;
    EXPECT_EQ(changes.count, 1);
}

// Eight cities, the length the cases treat as a full list.
const std::vector<std::string> kEight = {"北京", "上海", "广州", "深圳", "成都", "杭州", "南京", "武汉"};

// A list of eight or nine keys loses its last key, then the chosen key is moved or inserted at the
// front. Choosing "广州" from eight: "武汉" is dropped, leaving seven, and "广州" moves to the front, so
// the list stays at seven. Choosing "武汉" from eight: it is dropped as the last key and then put
// back first, so there are eight again. From nine keys only "天津" goes, so the result still holds
// nine. Lists of two are reordered only.
INSTANTIATE_TEST_SUITE_P(
    Cases, CityHistoryTable,
    ::testing::Values(HistoryCase{"new city on a full list",
                                  kEight,
                                  "西安",
                                  {"西安", "北京", "上海", "广州", "深圳", "成都", "杭州", "南京"}},
                      // The last key goes before the duplicate, so a full list ends with seven.
                      HistoryCase{"city already in a full list",
                                  kEight,
                                  "广州",
                                  {"广州", "北京", "上海", "深圳", "成都", "杭州", "南京"}},
                      HistoryCase{"last city of a full list",
                                  kEight,
                                  "武汉",
                                  {"武汉", "北京", "上海", "广州", "深圳", "成都", "杭州", "南京"}},
                      HistoryCase{"second of two", {"北京", "上海"}, "上海", {"上海", "北京"}},
                      HistoryCase{"first of two", {"北京", "上海"}, "北京", {"北京", "上海"}},
                      HistoryCase{"empty history", {}, "重庆", {"重庆"}},
                      HistoryCase{"nine stored keys",
                                  {"北京", "上海", "广州", "深圳", "成都", "杭州", "南京", "武汉", "天津"},
                                  "西安",
                                  {"西安", "北京", "上海", "广州", "深圳", "成都", "杭州", "南京", "武汉"}}));

TEST_F(BaseScreenTest, RecordingStartsFromTheStoredHistoryNotAStaleCopy) {
    auto screen = launchCityBar();
    storeHistory(keysOf({"北京"}));
    // commonCitys reflects the store as it stands now.
    EXPECT_EQ(screen->commonCitys(), keysOf({"北京"}));
    // The picker of another screen records a city meanwhile.
    storeHistory(keysOf({"上海", "北京"}));
    // The result is built on the two-key list stored just before, not on the one-key list the
    // screen read at 253.
    screen->didSelctedCity("广州");
    EXPECT_EQ(storedHistory(), keysOf({"广州", "上海", "北京"}));
}

TEST_F(BaseScreenTest, ANameTheTableLacksLeavesTheHistoryAlone) {
    auto screen = launchCityBar();
    storeHistory(keysOf({"北京"}));
    PostCounter changes(kChangeCityUpdateCountysList);
    // Neither the suffixed form "北京市", nor an empty name, nor a name the table lacks changes the
    // store or posts anything.
    for (const char* name : {"北京市", "", "Atlantis"}) screen->didSelctedCity(name);
    EXPECT_EQ(storedHistory(), keysOf({"北京"}));
    EXPECT_EQ(changes.count, 0);
}

// --- The city button and the locator -------------------------------------------------------------

TEST_F(BaseScreenTest, FirstLaunchShowsTheLocatedCityAndRecordsItAlone) {
    auto screen = launchCityBar();
    EXPECT_EQ(cityButtonText(*screen), "<hidden>");
    PostCounter changes(kChangeCityUpdateCountysList);
    // The locator drops the trailing "市", so "杭州市" is stored and shown as "杭州".
    locate("杭州市");
    EXPECT_EQ(kit::Settings::standard().text(kUserCityloction).value_or(""), "杭州");
    EXPECT_EQ(cityButtonText(*screen), "杭州");
    EXPECT_TRUE(d().sees("杭州"));
    // With no earlier history, only the located city's key is recorded.
    EXPECT_EQ(storedHistory(), (std::vector<std::string>{"164"}));
    EXPECT_EQ(changes.count, 1);
    // Nothing was remembered, so the located city is taken without asking.
    EXPECT_FALSE(d().visibleAlert());
}

TEST_F(BaseScreenTest, ArrowStandsRightOfTheCityName) {
    auto screen = launchCityBar();
    // A long city name, to check the arrow image still follows the title.
    locate("乌鲁木齐市");
    auto button = screen->locationBtn();
    // Forces the layout so the title and image frames are final before they are compared.
    button->layoutIfNeeded();
    auto title = button->titleLabel()->frame();
    auto arrow = button->imageView()->frame();
    EXPECT_GT(title.width(), 0);
    EXPECT_GE(arrow.x(), title.maxX());
}

// The title keeps the frame the bar gives it whatever the city button shows: a long city name
// runs under it, as the bar has always drawn them.
TEST_F(BaseScreenTest, TheTitleKeepsItsFrameBesideALongCityName) {
    for (const char* device : {"320x480", "375x667"}) {
        SCOPED_TRACE(device);
        // Reset on each pass because launch runs `before` on each fresh store.
        before = [] { storeHistory({"5132"}); };
        auto screen = launch(std::make_shared<BarScreen>(BarOptions{true, false, true}), device);
        ASSERT_NE(cityButtonText(*screen), "<hidden>");
        const double width = kit::Device::current().width;
        // The y is taken from the label itself because the top differs between the two profiles;
        // only x, width and height are checked.
        EXPECT_EQ(screen->titleLabel()->frame(),
                  kit::Rect(60, screen->titleLabel()->frame().y(), width - 120, 44));
    }
}

TEST_F(BaseScreenTest, ARememberedCityThatDiffersAsksBeforeSwitching) {
    before = [] { storeHistory({"299"}); };
    auto screen = launchCityBar();
    EXPECT_EQ(cityButtonText(*screen), "北京");
    // pastcity gives the name of the newest history key.
    EXPECT_EQ(screen->pastcity().value_or(""), "北京");

    locate("上海市");
    // A located city that differs from the remembered one raises a confirmation alert instead of
    // switching.
    auto alert = d().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "温馨提示");
    EXPECT_EQ(alert->message, "您登陆的城市是北京，目前所在城市是上海是否要切换到所在城市。");
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"取消", "确定"}));
    // Cancelling leaves both the button and the history unchanged.
    ASSERT_TRUE(d().answerAlert("取消"));
    EXPECT_EQ(cityButtonText(*screen), "北京");
    EXPECT_EQ(storedHistory(), (std::vector<std::string>{"299"}));

    // Locating again raises the alert again, so the history was not marked as answered.
    locate("上海市");
    ASSERT_TRUE(d().answerAlert("确定"));
    EXPECT_EQ(cityButtonText(*screen), "上海");
    // Confirming puts the located city's key first and keeps the older key behind it.
    EXPECT_EQ(storedHistory(), (std::vector<std::string>{"147", "299"}));
}

TEST_F(BaseScreenTest, TheSameCityOrOneTheTableLacksChangesNothing) {
    before = [] { storeHistory({"299"}); };
    auto screen = launchCityBar();
    // The same city once "市" is dropped, a city the table lacks, and a name that is only the
    // suffix all change nothing and ask nothing.
    for (const char* locality : {"北京市", "亚特兰蒂斯市", "市"}) {
        locate(locality);
        EXPECT_FALSE(d().visibleAlert()) << locality;
        EXPECT_EQ(cityButtonText(*screen), "北京");
        EXPECT_EQ(storedHistory(), (std::vector<std::string>{"299"}));
    }
}

TEST_F(BaseScreenTest, AHistoryKeyTheTableLacksShowsAnEmptyTitle) {
    before = [] { storeHistory({"no-such-key"}); };
    auto screen = launchCityBar();
    EXPECT_EQ(cityButtonText(*screen), "");
    // An unknown key gives no remembered name, so the next located city counts as new.
    EXPECT_FALSE(screen->pastcity());
    // Nothing remembered: the located city is shown and recorded without asking.
    locate("上海市");
    EXPECT_FALSE(d().visibleAlert());
    EXPECT_EQ(cityButtonText(*screen), "上海");
    // The located key goes first and the unknown key is kept behind it.
    EXPECT_EQ(storedHistory(), (std::vector<std::string>{"147", "no-such-key"}));
}

TEST_F(BaseScreenTest, LocatingFailedOpensTheForcedPickerOnlyWithoutHistory) {
    auto screen = launchCityBar();
    // A located name is stored first so the test can see it read and then removed.
    kit::Settings::standard().set(kUserCityloction, "杭州");
    GetMyCity::getlocation()->NotGetmyloction();
    d().runUntilIdle();
    // With no history, a failed location pushes the picker.
    ASSERT_EQ(d().topScreenClass(), "CityPickerController");
    auto picker = dynamic_cast<CityPickerController*>(d().topScreen());
    // The forced picker hides its back and shows no "取消", so the user must choose.
    EXPECT_TRUE(picker->ishiddenback());
    EXPECT_FALSE(d().sees("取消"));
    EXPECT_EQ(picker->locationCityID().value_or(""), "164");  // read before the name is dropped
    // The stored located name is removed after the picker reads it.
    EXPECT_FALSE(kit::Settings::standard().has(kUserCityloction));

    auto second = launchCityBar();
    // History stored before the failure, so this time no picker is pushed.
    storeHistory({"299"});
    GetMyCity::getlocation()->NotGetmyloction();
    d().runUntilIdle();
    EXPECT_EQ(d().topScreenClass(), "BarScreen");
    (void)second;
}

TEST_F(BaseScreenTest, CityButtonOpensThePickerWithHotCitiesAndCancelCloses) {
    before = [] { storeHistory({"299"}); };
    auto screen = launchCityBar(true);
    // The picker reads this name and carries its key, which the test expects to be "143".
    kit::Settings::standard().set(kUserCityloction, "成都");
    PostCounter updrop(kUpdropCountysList);
    // Capture covers only the tap, so the log line must come from opening the picker.
    kit::Log::startCapture();
    ASSERT_TRUE(d().tap("北京"));
    kit::Log::stopCapture();
    EXPECT_TRUE(kit::Log::capturedContains("手动定位位置"));
    EXPECT_EQ(updrop.count, 1);
    ASSERT_EQ(d().topScreenClass(), "CityPickerController");
    auto picker = dynamic_cast<CityPickerController*>(d().topScreen());
    // The picker's hot cities are this fixed list of six keys.
    EXPECT_EQ(picker->hotCitys(), (std::vector<std::string>{"299", "147", "146", "142", "143", "164"}));
    EXPECT_EQ(picker->locationCityID().value_or(""), "143");
    EXPECT_FALSE(picker->ishiddenback());

    PostCounter changes(kChangeCityUpdateCountysList);
    // Cancelling records nothing and posts no change.
    ASSERT_TRUE(d().tap("取消"));
    EXPECT_EQ(d().topScreenClass(), "BarScreen");
    EXPECT_EQ(storedHistory(), (std::vector<std::string>{"299"}));
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(cityButtonText(*screen), "北京");
}

TEST_F(BaseScreenTest, AChoiceInThePickerShowsTheCityAndIsRecordedOnce) {
    before = [] { storeHistory({"299"}); };
    auto screen = launchCityBar();
    PostCounter changes(kChangeCityUpdateCountysList);
    PostCounter back(kBackChangeCityLocation);
    ASSERT_TRUE(d().tap("北京"));
    // A shared pointer to the picker so the test can call its selection with a city record.
    auto picker = std::dynamic_pointer_cast<CityPickerController>(d().topScreen()->shared_from_this());
    ASSERT_TRUE(picker);
    // Key "142" shows as "深圳", as the next checks confirm.
    picker->didSelctedCity(*CityTable::main()->cityForKey("142"));
    EXPECT_EQ(d().topScreenClass(), "BarScreen");
    EXPECT_EQ(cityButtonText(*screen), "深圳");
    EXPECT_EQ(storedHistory(), (std::vector<std::string>{"142", "299"}));
    EXPECT_EQ(changes.count, 1);  // the picker's own post; the screen records nothing more
    // No back post, because this opening was not forced.
    EXPECT_EQ(back.count, 0);
}

TEST_F(BaseScreenTest, TheVenueListWithoutACityForcesAChoiceAndEveryLaterChoiceIsAnnounced) {
    before = [] { storeHistory({"299"}); };
    auto screen = launchCityBar(true);
    PostCounter back(kBackChangeCityLocation);
    // This post opens the picker in forced mode even though a city is remembered.
    kit::NotificationCenter::defaultCenter().post(kGetLocationByHand);
    d().runUntilIdle();
    ASSERT_EQ(d().topScreenClass(), "CityPickerController");
    EXPECT_FALSE(d().sees("取消"));
    EXPECT_TRUE(screen->isforce());
    ASSERT_TRUE(d().tap("上海"));
    EXPECT_EQ(d().topScreenClass(), "BarScreen");
    EXPECT_EQ(cityButtonText(*screen), "上海");
    // A forced choice posts kBackChangeCityLocation once.
    EXPECT_EQ(back.count, 1);

    // The flag stays: an ordinary opening later announces its choice too.
    ASSERT_TRUE(d().tap("上海"));
    EXPECT_TRUE(d().sees("取消"));
    ASSERT_TRUE(d().tap("广州"));
    EXPECT_EQ(back.count, 2);
    // Each choice went to the front: "146", then "147", then the seeded "299".
    EXPECT_EQ(storedHistory(), (std::vector<std::string>{"146", "147", "299"}));
}

TEST_F(BaseScreenTest, BackFromTheVenueListShowsTheNewestCityAgain) {
    before = [] { storeHistory({"299"}); };
    auto screen = launchCityBar();
    // The history changes behind the screen's back.
    storeHistory({"164", "299"});
    // The post makes the screen read the newest stored key again and update both the button and
    // pastcity.
    kit::NotificationCenter::defaultCenter().post(kBackChangeCityLocation);
    EXPECT_EQ(cityButtonText(*screen), "杭州");
    EXPECT_EQ(screen->pastcity().value_or(""), "杭州");
}

TEST_F(BaseScreenTest, AScreenThatGoesStopsObservingTheCityFlow) {
    auto& center = kit::NotificationCenter::defaultCenter();
    const char* names[] = {kGetMyCityLocation, kGetMyCityLocationFail, kGetLocationByHand,
                           kBackChangeCityLocation};
    // Baselines, because other live objects may already observe these names.
    std::vector<std::size_t> before;
    for (auto* name : names) before.push_back(center.observerCount(name));
    {
        auto screen = launchCityBar();
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(center.observerCount(names[i]), before[i] + 1) << names[i];
        // Resetting inside the scope lets the screen go when `screen` leaves it, so the counts can
        // drop.
        sim.reset();
    }
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(center.observerCount(names[i]), before[i]) << names[i];
    locate("上海市");  // reaches nobody, and nothing breaks
}

// --- Pictures ------------------------------------------------------------------------------------

TEST_F(BaseScreenTest, BarsDrawOnBothScreenSizes) {
    for (const char* device : {"375x667", "320x480"}) {
        // Reset on each pass so both shots show the same city.
        before = [] { storeHistory({"146"}); };
        launch(std::make_shared<BarScreen>(BarOptions{true, true, true}), device);
        // The shot name includes the device, so each profile has its own picture.
        testhost::expectShotDraws(*sim, std::string("QQViewController-") + device);
    }
}

}  // namespace
