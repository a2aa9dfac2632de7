/*
 * Checks the city picker: the pure history rule and its stored form, the picker's choose, cancel,
 * section index and search flows, the grid cell used for the top groups, and the letter headers
 * that stay in place while scrolling. CityPickerTest boots a new simulator on every open(), seeds
 * the stored history, and gives the picker six hot keys and a RecordingDelegate. From SetUp on it
 * counts kChangeCityUpdateCountysList notifications. The delegate notes the stored history and
 * that count at the moment it is called. This lets the tests prove that a choice is first stored,
 * then reported, then announced.
 */
#include "city/CityPickerController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/SettingsKeys.h"
#include "city/CityGroupCell.h"
#include "city/CityHeaderView.h"
#include "city/CityHistory.h"
#include "city/CityNotifications.h"
#include "city/CityTable.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Settings.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/TableIndexView.h"

#include "src/app/ScreenHostApp.h"

namespace {

using Keys = std::vector<std::string>;

// --- The history rule ----------------------------------------------------------------------------

TEST(CityHistoryRule, AFullListLosesItsLastKeyBeforeTheChosenKeyGoesFirst) {
    // before: the stored keys; chosen: the key picked; after: what recorded() must return.
    struct Case {
        Keys before;
        std::string chosen;
        Keys after;
    };
    const Keys eight = {"a", "b", "c", "d", "e", "f", "g", "h"};
    // With eight or more keys the last one goes first, then every copy of the chosen key, then the
    // chosen key is put in front; eight keys and d give d,a,b,c,e,f,g (h dropped, d moved), seven
    // keys, while nine keys and a new one stay at nine.
    const Case cases[] = {
        {eight, "k", {"k", "a", "b", "c", "d", "e", "f", "g"}},
        {eight, "d", {"d", "a", "b", "c", "e", "f", "g"}},  // fourth place: seven are left
        {eight, "h", {"h", "a", "b", "c", "d", "e", "f", "g"}},
        {eight, "a", {"a", "b", "c", "d", "e", "f", "g"}},  // first again still costs the last
        {{"a", "b", "c"}, "k", {"k", "a", "b", "c"}},
        {{"a", "b", "c"}, "a", {"a", "b", "c"}},
        {{"a", "b", "a"}, "a", {"a", "b"}},  // duplicates stored earlier go too
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, "k", {"k", "a", "b", "c", "d", "e", "f", "g", "h"}},
        {{}, "k", {"k"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CityHistory::recorded(c.before, c.chosen), c.after) << c.chosen;
}

TEST(CityHistoryRule, AStoredValueOfTheWrongShapeCountsAsEmpty) {
    kit::testing::Simulator sim;
    auto& store = kit::Settings::standard();
    // A plain string instead of an array reads as no history.
    store.set(CityPickerCommonCityArray, "299");
    EXPECT_TRUE(CityHistory::stored().empty());
    // From a mixed array only the strings are kept, in order; record() works from that cleaned
    // list and writes the result back.
    store.set(CityPickerCommonCityArray, kit::Value::Array{"299", 147, kit::Value::Dict{}, "146"});
    EXPECT_EQ(CityHistory::stored(), (Keys{"299", "146"}));
    EXPECT_EQ(CityHistory::record("147"), (Keys{"147", "299", "146"}));
    EXPECT_EQ(CityHistory::stored(), (Keys{"147", "299", "146"}));
}

// --- The picker ----------------------------------------------------------------------------------

// Answers the picker as the base screen does, and notes what it saw when it was called.
class RecordingDelegate : public CityPickerDelegate {
public:
    // Runs inside the picker's choice: the history should already hold the choice, and the change
    // count shows whether the notification has gone out yet.
    void cityPickerController(CityPickerController&, const City& city) override {
        chosen.push_back(city.cityName);
        historyAtCall = CityHistory::stored();
        changesAtCall = *changes;
    }
    void cityPickerControllerDidCancel(CityPickerController&) override { ++cancels; }
    std::vector<std::string> chosen;
    Keys historyAtCall;
    // Stays -1 until the picker calls the delegate.
    int changesAtCall = -1;
    int cancels = 0;
    // Points at the fixture's counter; set in SetUp.
    const int* changes = nullptr;
};

class CityPickerTest : public ::testing::Test {
protected:
    // hidden is passed to setIshiddenback, which hides the cancel button; located is the located
    // city's key; history is written to storage before the picker opens, and nothing is written
    // when it is empty.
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
        // The picker is the root screen, so it reads the stored history when it opens.
        sim->launch(std::make_shared<testhost::ScreenHostApp>([picker] { return picker; }));
        return picker;
    }
    void SetUp() override {
        delegate->changes = &changes;
        // Held in a member so the observation lasts as long as the fixture; each post increments
        // changes.
        changesObservation = kit::NotificationCenter::defaultCenter().observe(
            kChangeCityUpdateCountysList, [this](const kit::Notification&) { ++changes; });
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    int changes = 0;
    kit::NotificationCenter::Observation changesObservation;
    std::unique_ptr<kit::testing::Simulator> sim;
};

TEST_F(CityPickerTest, AChoiceIsStoredThenReportedThenAnnounced) {
    // Located city 143 and history {299}; tapping the hot city with key 142 stores {142, 299}.
    auto picker = open("375x667", false, "143", {"299"});
    ASSERT_TRUE(sim->driver().tap("深圳")) << sim->driver().lastError();
    EXPECT_EQ(delegate->chosen, (std::vector<std::string>{"深圳"}));
    // When the delegate runs, the history already holds the choice and no change notification has
    // gone out; one goes out afterwards.
    EXPECT_EQ(delegate->historyAtCall, (Keys{"142", "299"}));
    EXPECT_EQ(delegate->changesAtCall, 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(CityHistory::stored(), (Keys{"142", "299"}));
}

// The choice is recorded in the history as it is stored at that moment, not in the copy the picker
// read when it opened: a city a screen beneath recorded meanwhile (the located city, adopted by a
// base screen while a forced picker waits for the user) stays in the history.
TEST_F(CityPickerTest, AChoiceKeepsACityRecordedWhileThePickerWasOpen) {
    auto picker = open("375x667", true);
    EXPECT_TRUE(picker->commonCitys().empty());
    // Written after the picker opened with an empty history, so the picker's own copy does not
    // contain it.
    CityHistory::record("146");  // as the base screen records a located city
    ASSERT_TRUE(sim->driver().tap("深圳")) << sim->driver().lastError();
    EXPECT_EQ(CityHistory::stored(), (Keys{"142", "146"}));
    EXPECT_EQ(picker->commonCitys(), (Keys{"142", "146"}));
    EXPECT_EQ(delegate->historyAtCall, (Keys{"142", "146"}));
}

TEST_F(CityPickerTest, TopGroupsListTheKnownKeysAndSkipTheRest) {
    kit::Log::startCapture();
    // The unknown located key and the unknown history key are logged and skipped; the two known
    // history keys remain, in stored order.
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
    // Cancel reaches the delegate once, sends no notification and leaves the stored history as it
    // was.
    open("375x667", false, std::nullopt, {"299"});
    ASSERT_TRUE(sim->driver().tap("取消"));
    EXPECT_EQ(delegate->cancels, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(CityHistory::stored(), (Keys{"299"}));

    // With setIshiddenback(true) there is no cancel button at all.
    open("375x667", true);
    EXPECT_FALSE(sim->driver().sees("取消"));
}

TEST(CityGroupCell, HeightFollowsTheButtonGridAndAReusedCellKeepsOnlyItsCities) {
    // An empty group is 47 high; six cities in two rows 43 apart are 126 on both widths, and four
    // cities on 375 take one row fewer, 83.
    EXPECT_EQ(CityGroupCell::heightFor(0, 320), 47);
    EXPECT_EQ(CityGroupCell::heightFor(6, 320), 126);  // three columns, two rows
    EXPECT_EQ(CityGroupCell::heightFor(6, 375), 126);
    EXPECT_EQ(CityGroupCell::heightFor(4, 375), 83);

    auto cell = std::make_shared<CityGroupCell>();
    cell->setFrame({0, 0, 320, 126});
    std::vector<City> six;
    for (const char* name : {"北京", "上海", "广州", "深圳", "成都", "杭州"}) six.push_back({name, name, name, "", ""});
    cell->setCityArray(six);
    cell->layoutIfNeeded();
    ASSERT_EQ(cell->arrayCityButtons().size(), 6u);
    auto first = cell->arrayCityButtons()[0]->frame(), second = cell->arrayCityButtons()[1]->frame();
    EXPECT_NEAR(first.width(), 86.17, 0.01);  // three columns 10 points apart on 320
    EXPECT_NEAR(second.x() - first.maxX(), 10, 1e-9);
    // The fourth button starts the second row, one 43-point row pitch lower.
    EXPECT_EQ(cell->arrayCityButtons()[3]->frame().y(), first.y() + 43);
    EXPECT_TRUE(cell->noDataLabel()->isHidden());

    // A second array replaces the buttons: only the two new ones remain, both in the list and
    // among the content view's subviews.
    cell->setCityArray({six[4], six[5]});
    ASSERT_EQ(cell->arrayCityButtons().size(), 2u);
    EXPECT_EQ(cell->arrayCityButtons()[0]->title(), "成都");
    int buttons = 0;
    for (auto& v : cell->contentView()->subviews()) buttons += v->className() == "Button";
    EXPECT_EQ(buttons, 2);
    // An empty array shows the no-data label.
    cell->setCityArray({});
    EXPECT_FALSE(cell->noDataLabel()->isHidden());
}

TEST_F(CityPickerTest, SectionsFollowTheTableAndTheIndexScrollsToThem) {
    auto picker = open("375x667", false, "143", {"146"});
    auto& table = *picker->tableView();
    auto groups = CityTable::main()->groups();
    ASSERT_FALSE(groups.empty());
    // Three top sections (located, history, hot) come before one section per group from the city
    // table.
    EXPECT_EQ(table.numberOfSections(), 3 + static_cast<int>(groups.size()));
    // The first section has no header; group sections have 23.5-point headers and 43-point rows;
    // the hot row is as high as a six-city grid cell at 375.
    EXPECT_EQ(table.rectForHeaderInSection(0).height(), 0);
    EXPECT_EQ(table.rectForHeaderInSection(3).height(), 23.5);
    EXPECT_EQ(table.rectForRowAtIndexPath({3, 0}).height(), 43);
    EXPECT_EQ(table.rectForRowAtIndexPath({2, 0}).height(), CityGroupCell::heightFor(6, 375));
    auto& index = picker->arraySection();
    // The index holds the search symbol and the three top labels, then one letter per group.
    ASSERT_EQ(index.size(), 4 + groups.size());
    EXPECT_EQ((std::vector<std::string>(index.begin(), index.begin() + 4)),
              (std::vector<std::string>{kit::kTableViewIndexSearch, "定位", "历史", "最热"}));
    EXPECT_EQ(index.back(), groups.back().groupName);

    auto& d = sim->driver();
    ASSERT_TRUE(d.tap(groups.back().groupName)) << d.lastError();
    double last = 3 + groups.size() - 1;
    // The last section may be too short to reach the top, so the offset stops at the largest one
    // the table allows.
    EXPECT_EQ(table.contentOffset().y,
              std::min(table.rectForSection(int(last)).y(), table.maximumContentOffset().y));
    EXPECT_TRUE(d.sees(groups.back().arrayCitys.front().cityName));
    ASSERT_TRUE(d.tap("最热")) << d.lastError();
    // The hot label scrolls to section 2, the third top section.
    EXPECT_EQ(table.contentOffset().y, table.rectForSection(2).y());
    ASSERT_TRUE(d.tap(kit::kTableViewIndexSearch)) << d.lastError();
    EXPECT_EQ(table.contentOffset().y, 0);  // the search bar in view
    EXPECT_TRUE(d.sees("请输入城市中文名称或拼音"));

    // A row of the full list chooses its city.
    ASSERT_TRUE(d.tap(groups.back().groupName));
    // Tapping the letter again brings the last group's rows back before its first city is tapped.
    ASSERT_TRUE(d.tap(groups.back().arrayCitys.front().cityName)) << d.lastError();
    EXPECT_EQ(delegate->chosen, (std::vector<std::string>{groups.back().arrayCitys.front().cityName}));
    // The chosen city's ID goes in front of the stored 146.
    EXPECT_EQ(CityHistory::stored(), (Keys{groups.back().arrayCitys.front().cityID, "146"}));
}

TEST_F(CityPickerTest, SearchMatchesNamePinyinOrInitialsExactlyAndChoosesTheResult) {
    // Eight stored keys, so the history is full and 142, the key chosen later, is also its last
    // key.
    auto picker = open("320x480", false, std::nullopt, {"a", "b", "c", "d", "e", "f", "g", "142"});
    auto& d = sim->driver();
    ASSERT_TRUE(d.tap("请输入城市中文名称或拼音")) << d.lastError();
    auto results = picker->searchResults();
    ASSERT_TRUE(results);
    EXPECT_TRUE(results->data().empty());  // nothing typed, nothing listed
    EXPECT_TRUE(d.sees("取消"));

    auto names = [&] {
        std::vector<std::string> out;
        for (auto& city : results->data()) out.push_back(city.cityName);
        return out;
    };
    ASSERT_TRUE(d.type("SZ"));
    EXPECT_TRUE(names().empty()) << "initials compare in their stored case";
    ASSERT_TRUE(d.backspace(2));
    // Each result must contain the typed text in its name, pinyin or initials.
    auto allMatch = [&](const std::string& text) {
        for (auto& city : results->data())
            if (city.cityName.find(text) == std::string::npos && city.pinyin.find(text) == std::string::npos &&
                city.initials.find(text) == std::string::npos)
                return false;
        return true;
    };
    auto has = [&](const std::vector<std::string>& wanted) {
        auto found = names();
        for (auto& name : wanted)
            if (std::find(found.begin(), found.end(), name) == found.end()) return false;
        return true;
    };
    ASSERT_TRUE(d.type("sz"));
    EXPECT_TRUE(has({"深圳", "苏州", "宿州"}));
    EXPECT_TRUE(allMatch("sz"));
    testhost::expectShotDraws(*sim, "CityPickerController-search-320x480");
    ASSERT_TRUE(d.backspace(2));
    ASSERT_TRUE(d.type("州"));
    EXPECT_TRUE(has({"苏州", "宿州", "广州", "杭州"}));
    EXPECT_TRUE(allMatch("州"));
    ASSERT_TRUE(d.backspace(1));
    ASSERT_TRUE(d.type("shen"));
    EXPECT_TRUE(has({"沈阳", "深圳"}));
    EXPECT_TRUE(allMatch("shen"));

    // Choosing a result closes the search first; the full history loses its last key.
    ASSERT_TRUE(d.tap("深圳")) << d.lastError();
    EXPECT_FALSE(picker->searchResults());
    EXPECT_EQ(delegate->chosen, (std::vector<std::string>{"深圳"}));
    // The history is full, so 142 is first dropped from the end and then put in front, leaving
    // eight keys.
    EXPECT_EQ(CityHistory::stored(), (Keys{"142", "a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(changes, 1);
}

TEST_F(CityPickerTest, CancellingTheSearchBringsTheListBack) {
    auto picker = open("375x667", false, "143");
    auto& d = sim->driver();
    ASSERT_TRUE(d.tap("请输入城市中文名称或拼音"));
    ASSERT_TRUE(d.type("cd"));
    ASSERT_TRUE(picker->searchResults());
    ASSERT_TRUE(d.tap("取消")) << d.lastError();
    EXPECT_FALSE(picker->searchResults());
    EXPECT_EQ(delegate->cancels, 0) << "the search's cancel is not the picker's";
    EXPECT_EQ(picker->searchBar()->text(), "");
    EXPECT_TRUE(d.sees("定位城市"));
    EXPECT_TRUE(d.sees("城市选择"));
    EXPECT_EQ(changes, 0);
}

// Scrolled into the B cities, the letter "B" stays at the top of the list while they pass beneath
// it; a tap on it chooses no city.
TEST_F(CityPickerTest, TheLetterOfTheCitiesOnShowStaysAtTheTop) {
    // Each size gets its own simulator through open().
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        auto picker = open(device, false, "143", {"146", "299"});
        auto& table = *picker->tableView();
        auto& d = sim->driver();
        const auto& groups = picker->data();
        ASSERT_GE(groups.size(), 2u);
        ASSERT_EQ(groups[1].groupName, "B");
        // B is the second group, after the three top sections: 3 + 1 = 4.
        const int section = 3 + 1;
        ASSERT_GE(table.numberOfRowsInSection(section), 10);
        // Scrolling to the fifth B row puts the offset past the section's start plus one 43-point
        // row, so the first B rows are out of view.
        const double into = table.rectForRowAtIndexPath({section, 4}).y();
        ASSERT_TRUE(d.scroll(kit::testing::Driver::Direction::Down, into - table.contentOffset().y))
            << d.lastError();
        ASSERT_GT(table.contentOffset().y, table.rectForSection(section).y() + 43);

        const CityHeaderView* header = nullptr;
        // The B header is found among the table's subviews by its title; finding none means it
        // scrolled away with its rows.
        for (auto& v : table.subviews())
            if (auto* h = dynamic_cast<const CityHeaderView*>(v.get()); h && h->title() == "B") header = h;
        ASSERT_TRUE(header) << "the letter scrolled away with its first cities";
        // The header is pinned: its top sits exactly at the content offset.
        EXPECT_EQ(header->frame().y(), table.contentOffset().y);
        EXPECT_TRUE(d.sees(groups[1].arrayCitys[5].cityName));
        testhost::expectShotDraws(*sim, std::string("CityPickerController-B-") + device);

        // tapAt takes window coordinates, so the header's middle is converted from the table's
        // coordinates.
        const kit::Point onLetter = table.convertPoint({100, header->frame().midY()}, table.window());
        ASSERT_TRUE(d.tapAt(onLetter)) << d.lastError();
        EXPECT_TRUE(delegate->chosen.empty());
    }
}

TEST_F(CityPickerTest, DrawsOnBothScreenSizes) {
    for (const char* device : {"375x667", "320x480"}) {
        // open() resets the simulator and rewrites the history for each size.
        open(device, false, "143", {"146", "299"});
        testhost::expectShotDraws(*sim, std::string("CityPickerController-") + device);
    }
}

}  // namespace
