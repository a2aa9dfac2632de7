#include "directory/NetBarViewController.h"

#include <gtest/gtest.h>

#include "base/QQViewController.h"
#include "base/SettingsKeys.h"
#include "city/CityNotifications.h"
#include "city/CityTable.h"
#include "city/GetMyCity.h"
#include "city/MarsCoord.h"
#include "directory/MapViewController.h"
#include "directory/NetBarTableView.h"
#include "directory/SearchResultController.h"
#include "directory/SearchViewController.h"
#include "kit/foundation/Json.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Settings.h"
#include "kit/net/HttpSession.h"
#include "kit/services/location/LocationSimulation.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/TextField.h"

#include "sandbox/operator/FormDecoder.h"
#include "src/app/ScreenHostApp.h"
#include "support/OperatorSandbox.h"

namespace {

constexpr const char* kIndex = "Appapi/GetStoreInfo/index";
constexpr const char* kSearch = "Appapi/GetStoreInfo/storeSearch";
constexpr const char* kBeijing = "299";

// A page of `count` venues named "<prefix>1"...; distances 350, 351, ...
std::string page(int count, const std::string& prefix = "网吧") {
    kit::Value::Array list;
    for (int i = 1; i <= count; ++i)
        list.push_back(kit::Value::Dict{{"cybercafeCode", "NB" + std::to_string(100000 + i)},
                                        {"storeName", prefix + std::to_string(i)},
                                        {"lowRate", "5"},
                                        {"highRate", 8},
                                        {"coordinateAddress", "北京市海淀区中关村大街" + std::to_string(i) + "号"},
                                        {"latitude", "39.983424"},
                                        {"longitude", i == 2 ? "" : "116.322987"},
                                        {"doorplate", ""},
                                        {"distance", 349 + i},
                                        {"storeDetailUrl", ""}});
    return kit::Json::write(kit::Value::Dict{{"state", 1}, {"message", "获取成功"}, {"list", list}});
}

// The home tab as the list finds it: a base screen with the city button, from which the list is
// pushed.
class HomeStandIn : public QQViewController {
public:
    std::string className() const override { return "HomeStandIn"; }
    void viewDidLoad() override { addNavBarWithTitle("首页", false, false, true, {}); }
};

class NetBarListTest : public ::testing::Test {
protected:
    // Opens the list with `firstPage` as the answer to its first query.
    void open(const std::string& device = "375x667", std::vector<std::string> history = {kBeijing},
              std::optional<std::string> located = std::nullopt, std::optional<std::string> firstPage = {}) {
        sim = std::make_unique<kit::testing::Simulator>(kit::testing::Simulator::Options{device, {}, {}});
        server = testsupport::startOperator();
        ASSERT_TRUE(server);
        if (firstPage) queue(kIndex, *firstPage);
        auto& store = kit::Settings::standard();
        if (!history.empty()) store.set(CityPickerCommonCityArray, kit::Value::Array(history.begin(), history.end()));
        if (located) locateCity(*located);
        if (phone) kit::LocationSimulation::shared().reset(*phone);
        host = std::make_shared<testhost::ScreenHostApp>([this]() -> std::shared_ptr<kit::ViewController> {
            if (fromHome) return std::make_shared<HomeStandIn>();
            return std::make_shared<NetBarViewController>();
        });
        sim->launch(host);
        if (fromHome) {
            pushed = std::make_shared<NetBarViewController>();
            host->nav->push(pushed, true);
            d().runUntilIdle();
        }
    }
    // The app's city locator finds the phone in the city at `point` (WGS-84) before the list
    // opens, as the home screen's does. There is one locator per process and it locates only
    // once, so an earlier test may have made it already: it is handed the point directly rather
    // than through a fix.
    void locateCity(const std::string& expected, kit::LocationCoordinate2D point = {39.9042, 116.4074}) {
        kit::LocationSimulation::Options allowed;
        allowed.initialStatus = kit::AuthorizationStatus::AuthorizedWhenInUse;
        kit::LocationSimulation::shared().reset(allowed);
        auto locator = GetMyCity::getlocation();
        d().runUntilIdle();
        const auto gcj = MarsCoord::transformFromWGSToGCJ(point);
        locator->getAddressByLatitude(gcj.latitude, gcj.longitude);
        ASSERT_TRUE(d().waitFor(
            [&] { return kit::Settings::standard().text(kUserCityloction) == std::optional<std::string>(expected); }, 5));
    }
    void SetUp() override { kit::LocationSimulation::shared().reset({}); }
    void TearDown() override {
        if (sim) d().waitFor([] { return kit::HttpSession::shared().requestsInFlight() == 0; }, 60);
        kit::AlertView::removeAll();
        kit::ProgressHUD::reset();
        kit::LocationSimulation::shared().reset({});
    }
    kit::testing::Driver& d() { return sim->driver(); }
    NetBarViewController& screen() {
        return pushed ? *pushed : static_cast<NetBarViewController&>(*host->root);
    }
    NetBarTableView* list() { return screen().currentDisplayController().get(); }
    void queue(const char* path, const std::string& body) {
        server->script().queue(path, sandbox::ScriptedReply::json(body));
    }
    // Waits for the `count`-th request of `path` and for its answer to be handled.
    sandbox::ReceivedRequest answered(const char* path, std::size_t count) {
        EXPECT_TRUE(d().waitFor([&] { return server->script().requestsFor(path).size() >= count; }, 15));
        EXPECT_TRUE(d().waitFor([] { return kit::HttpSession::shared().requestsInFlight() == 0; }, 60));
        auto all = server->script().requestsFor(path);
        return all.size() >= count ? all[count - 1] : sandbox::ReceivedRequest{};
    }
    std::vector<std::string> names(NetBarListController* l) {
        std::vector<std::string> out;
        if (l)
            for (auto& r : l->productList()) out.push_back(NetBarRecord::text(r->storeName));
        return out;
    }
    std::optional<std::string> countyKey(const std::string& city, const std::string& name) {
        return CityTable::getCountysIdbyName(CityTable::main()->GetCountysList(city), name);
    }

    // The phone's location service as the list finds it (after the city was located).
    std::optional<kit::LocationSimulation::Options> phone;
    // Open the list as the home tab does, pushed over a base screen with the city button.
    bool fromHome = false;
    std::shared_ptr<NetBarViewController> pushed;
    std::unique_ptr<kit::testing::Simulator> sim;
    std::unique_ptr<sandbox::OperatorServer> server;
    std::shared_ptr<testhost::ScreenHostApp> host;
};

using Fields = std::map<std::string, std::string>;
Fields fieldsOf(const sandbox::ReceivedRequest& r, std::initializer_list<const char*> names) {
    Fields out;
    auto form = sandbox::FormDecoder::decode(r.body);
    EXPECT_TRUE(form.ok) << form.error;
    for (const char* name : names) {
        out[name] = "<absent>";
        for (const auto& [field, value] : form.fields)
            if (field == name) out[name] = value;
    }
    return out;
}
Fields indexFields(const sandbox::ReceivedRequest& r) {
    return fieldsOf(r, {"pageRow", "city", "location", "recommend", "activity", "lat", "lng"});
}

TEST_F(NetBarListTest, OutsideTheLocatedCityTheListIsQueriedAtOnceAndTheBoxesRequery) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        open(device, {kBeijing}, std::nullopt, page(3));
        EXPECT_EQ(indexFields(answered(kIndex, 1)), (Fields{{"pageRow", "0"}, {"city", kBeijing}, {"location", ""},
                                                            {"recommend", "1"}, {"activity", "0"}, {"lat", ""},
                                                            {"lng", ""}}));
        EXPECT_EQ(screen().nearButton()->currentTitle(), "商圈");
        EXPECT_TRUE(d().sees("网吧1"));
        EXPECT_TRUE(d().sees("北京市海淀区中关村大街1号"));
        EXPECT_FALSE(d().sees("350m")) << "no position, no distance";
        auto cell = std::dynamic_pointer_cast<NetBarTableViewCell>(list()->tableView()->cellForRowAtIndexPath({0, 0}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->priceLabel()->text(), "￥5-8/小时");
        ASSERT_EQ(cell->priceLabel()->attributedText().size(), 3u);
        EXPECT_EQ(cell->priceLabel()->attributedText()[1].text, "5-8");
        EXPECT_EQ(cell->priceLabel()->attributedText()[1].color, kit::Color::red());
        testhost::expectShotDraws(*sim, std::string("NetBarViewController-") + device);

        // The district box: its head, then the city's districts, 350 high at most.
        ASSERT_TRUE(d().tap("商圈")) << d().lastError();
        EXPECT_TRUE(screen().b_showList());
        ASSERT_GT(screen().nearList().size(), 9u);
        EXPECT_EQ(screen().nearList()[0], "商圈");
        EXPECT_EQ(screen().droptableView()->frame().height(), 355);
        EXPECT_EQ(screen().titleView()->frame().height(), 397);
        EXPECT_EQ(screen().backgroundView()->frame().height(), kit::Device::current().height);
        testhost::expectShotDraws(*sim, std::string("NetBarViewController-districts-") + device);
        std::string district = screen().nearList()[2];
        queue(kIndex, page(1, "区网吧"));
        ASSERT_TRUE(d().tap(district)) << d().lastError();
        EXPECT_FALSE(screen().b_showList());
        EXPECT_EQ(indexFields(answered(kIndex, 2))["location"], countyKey(kBeijing, district).value());
        EXPECT_EQ(names(list()), (std::vector<std::string>{"区网吧1"}));
        server.reset();
        sim.reset();
    }
}

TEST_F(NetBarListTest, DropDownBoxesOpenSwitchCloseAndSendTheirValues) {
    open("375x667", {kBeijing}, std::nullopt, page(1));
    answered(kIndex, 1);
    auto& s = screen();

    // Tapping a button twice opens and closes its box.
    ASSERT_TRUE(d().tap("推荐"));
    EXPECT_EQ(s.showlist(), (std::vector<std::string>{"推荐", "默认"}));
    EXPECT_EQ(s.droptableView()->frame().height(), 85);
    EXPECT_EQ(s.titleView()->frame().height(), 127);
    EXPECT_EQ(s.line()->frame().y(), 115);
    ASSERT_TRUE(d().tap(s.recommendButton().get()));
    EXPECT_FALSE(s.b_showList());
    EXPECT_EQ(s.titleView()->frame().height(), 35);

    // Switching boxes closes the open one and opens the other 0.3 s later.
    ASSERT_TRUE(d().tap("推荐"));
    ASSERT_TRUE(d().tap(s.actButton().get()));
    EXPECT_EQ(s.titleView()->frame().height(), 35);
    d().advance(0.3);
    EXPECT_EQ(s.titleView()->frame().height(), 167);
    EXPECT_TRUE(d().sees("最惠"));

    struct Case {
        const char* button;  // opened first (none: the box on show)
        int row;
        const char* entry;
        const char* recommend;
        const char* activity;
    } cases[] = {
        {nullptr, 2, "最惠", "1", "2"},
        {"推荐", 1, "默认", "0", "2"},
        {"最惠", 1, "活动", "0", "1"},
        {"商圈", 0, "商圈", "0", "1"},
    };
    std::size_t sent = 1;
    for (const auto& c : cases) {
        queue(kIndex, page(1));
        if (c.button) {
            ASSERT_TRUE(d().tap(c.button)) << c.button << d().lastError();
            // The entry equal to the button's title is marked, also when the box opens again.
            d().visibleViews();  // lays the box out
            for (int r = 0; r < int(s.showlist().size()); ++r) {
                auto cell = s.droptableView()->cellForRowAtIndexPath({0, r});
                if (!cell) continue;  // below the box's 350 points
                EXPECT_EQ(cell->backgroundColor() == kit::Color::white(0.9), s.showlist()[r] == c.button)
                    << s.showlist()[r];
            }
        }
        ASSERT_EQ(s.showlist()[c.row], c.entry);
        ASSERT_TRUE(d().tapAt({100, 64 + 29 + 1 + 40.0 * c.row + 20})) << d().lastError();
        auto fields = indexFields(answered(kIndex, ++sent));
        EXPECT_EQ(fields["recommend"], c.recommend) << c.entry;
        EXPECT_EQ(fields["activity"], c.activity) << c.entry;
        EXPECT_EQ(fields["location"], "") << c.entry;
    }
    // The dimmed background closes a box; the dimming goes at once, not when the box has folded.
    ASSERT_TRUE(d().tap("活动"));
    EXPECT_TRUE(s.b_showList());
    ASSERT_TRUE(d().tapAt({10, 600}));
    EXPECT_FALSE(s.b_showList());
    EXPECT_EQ(s.backgroundView()->frame().height(), 0);
    EXPECT_EQ(s.reButtonTag(), 100);
}

TEST_F(NetBarListTest, InTheLocatedCityTheListWaitsForThePositionAndShowsDistances) {
    open("375x667", {kBeijing}, "北京");
    EXPECT_EQ(screen().nearButton()->currentTitle(), "附近");
    EXPECT_FALSE(list());
    kit::Settings::standard().set(kUserMyCurrentCoord, kit::Value::Array{"39.983424", "116.322987"});
    queue(kIndex, page(3));
    kit::NotificationCenter::defaultCenter().post(kGetMyCurrentLocation);
    EXPECT_EQ(indexFields(answered(kIndex, 1)), (Fields{{"pageRow", "0"}, {"city", kBeijing}, {"location", ""},
                                                        {"recommend", "1"}, {"activity", "0"},
                                                        {"lat", "39.983424"}, {"lng", "116.322987"}}));
    EXPECT_TRUE(d().sees("350m"));
    testhost::expectShotDraws(*sim, "NetBarViewController-nearby-375x667");
    // A venue without a longitude opens no map; one with both does.
    ASSERT_TRUE(d().tap("351m"));
    EXPECT_EQ(d().topScreenClass(), "NetBarViewController");
    ASSERT_TRUE(d().tap("350m"));
    EXPECT_EQ(d().topScreenClass(), "MapViewController");
    ASSERT_TRUE(d().back());

    // Tapping a row opens the venue's detail.
    ASSERT_TRUE(d().tap("网吧3"));
    EXPECT_EQ(d().topScreenClass(), "NetBarDetailViewController");
    // The sandbox has no such venue: the detail says so.
    d().waitFor([] { return kit::HttpSession::shared().requestsInFlight() == 0; }, 60);
    for (int i = 0; i < 4 && d().visibleAlert(); ++i) ASSERT_TRUE(d().answerAlert(d().visibleAlert()->buttons.back()));
    if (d().topScreenClass() == "NetBarDetailViewController") {
        ASSERT_TRUE(d().back());
    }
    d().waitFor([] { return kit::HttpSession::shared().requestsInFlight() == 0; }, 60);
    for (int i = 0; i < 4 && d().visibleAlert(); ++i) ASSERT_TRUE(d().answerAlert(d().visibleAlert()->buttons.back()));

    // Choosing "附近" locates afresh; a district chosen before the position arrives takes its
    // place, and the late position changes nothing.
    ASSERT_TRUE(d().tap("附近")) << d().lastError() << d().topScreenClass();
    ASSERT_TRUE(d().tapAt({100, 114}));  // the box's first row
    EXPECT_FALSE(screen().b_showList());
    std::string district = screen().nearList()[1];
    ASSERT_TRUE(d().tap("附近"));
    queue(kIndex, page(2));
    ASSERT_TRUE(d().tap(district)) << d().lastError();
    auto fields = indexFields(answered(kIndex, 2));
    EXPECT_EQ(fields["location"], countyKey(kBeijing, district).value());
    EXPECT_EQ(fields["lat"], "");
    kit::NotificationCenter::defaultCenter().post(kGetMyCurrentLocation);
    d().runUntilIdle();
    EXPECT_EQ(server->script().requestsFor(kIndex).size(), 2u);
    EXPECT_FALSE(d().sees("350m"));
}

// A first run: nobody was asked yet, the user allows, the phone is in the city. The small phone
// runs the older system, which asks when locating starts rather than on request.
TEST_F(NetBarListTest, OnAFirstRunTheNearbyListLoadsWithThePositionOnEveryPhone) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        phone = kit::LocationSimulation::Options{};
        phone->fixedPosition = kit::LocationCoordinate2D{39.9842, 116.3165};
        open(device, {kBeijing}, "北京", page(3));
        EXPECT_EQ(screen().nearButton()->currentTitle(), "附近");
        auto fields = indexFields(answered(kIndex, 1));
        EXPECT_EQ(kit::LocationSimulation::shared().promptCount(), 1);
        EXPECT_EQ(fields["lat"].substr(0, 5), "39.98");
        EXPECT_EQ(fields["lng"].substr(0, 6), "116.32");
        EXPECT_TRUE(d().sees("350m"));
        EXPECT_EQ(kit::LocationSimulation::shared().updatingCount(), 0);
        d().waitFor([] { return kit::HttpSession::shared().requestsInFlight() == 0; }, 60);
        server.reset();
        sim.reset();
    }
}

TEST_F(NetBarListTest, WithoutACityNothingIsQueriedAndTheCityMustBeChosen) {
    // The list asks for a city while it is being pushed; the screen below it, already on show,
    // presents the forced choice.
    fromHome = true;
    int askedForACity = 0;
    auto observation = kit::NotificationCenter::defaultCenter().observe(
        kGetLocationByHand, [&](const kit::Notification&) { ++askedForACity; });
    open("375x667", {});
    EXPECT_EQ(askedForACity, 1);
    EXPECT_EQ(d().topScreenClass(), "CityPickerController");
    EXPECT_FALSE(list());
    EXPECT_TRUE(server->script().requestsFor(kIndex).empty());
    // The forced choice comes back as a city change, which queries.
    queue(kIndex, page(1));
    ASSERT_TRUE(d().tap("上海")) << d().lastError() << d().topScreenClass();
    EXPECT_EQ(indexFields(answered(kIndex, 1))["city"], "147");
    EXPECT_EQ(d().topScreenClass(), "NetBarViewController");
    EXPECT_TRUE(d().sees("网吧1"));
}

TEST_F(NetBarListTest, PagingAppendsRefreshReplacesAndFailuresKeepTheRows) {
    open("375x667", {kBeijing}, std::nullopt, page(20));
    answered(kIndex, 1);
    auto* l = list();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->productList().size(), 20u);

    // Pull-up: the next page from row 20 after 0.1 s, appended.
    queue(kIndex, page(5, "下页"));
    ASSERT_TRUE(d().scroll(kit::testing::Driver::Direction::Down, 3000));
    ASSERT_TRUE(d().pull(kit::testing::Driver::Direction::Up)) << d().lastError();
    EXPECT_EQ(server->script().requestsFor(kIndex).size(), 1u);
    d().advance(0.1);
    EXPECT_EQ(indexFields(answered(kIndex, 2))["pageRow"], "20");
    EXPECT_EQ(l->productList().size(), 25u);
    EXPECT_EQ(names(l).back(), "下页5");
    EXPECT_FALSE(l->tableView()->isFooterRefreshing());

    // Pull-down: the first page again after 1 s, replacing the rows; an empty one empties them.
    queue(kIndex, page(0));
    l->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(d().pull(kit::testing::Driver::Direction::Down));
    d().advance(1.0);
    EXPECT_EQ(indexFields(answered(kIndex, 3))["pageRow"], "0");
    EXPECT_TRUE(l->productList().empty());
    EXPECT_FALSE(l->tableView()->isHeaderRefreshing());

    struct Failure {
        sandbox::ScriptedReply reply;
        const char* alert;
    } failures[] = {
        {sandbox::ScriptedReply::json(R"({"state":0,"message":"城市暂未开通"})"), "城市暂未开通"},
        {sandbox::ScriptedReply::json(R"({"state":"0"})"), "获取失败，原因未知"},
        {sandbox::ScriptedReply::json("[1,2]"), "网络连接失败，请检查网络"},
        {[] {
             sandbox::ScriptedReply r;
             r.drop = true;
             return r;
         }(),
         "数据加载失败，请检查网络"},
    };
    std::size_t sent = 3;
    queue(kIndex, page(4));
    ASSERT_TRUE(d().pull(kit::testing::Driver::Direction::Down));
    d().advance(1.0);
    answered(kIndex, ++sent);
    for (auto& f : failures) {
        server->script().queue(kIndex, f.reply);
        ASSERT_TRUE(d().pull(kit::testing::Driver::Direction::Down));
        d().advance(1.0);
        answered(kIndex, ++sent);
        auto alert = d().visibleAlert();
        ASSERT_TRUE(alert) << f.alert;
        EXPECT_EQ(alert->message, f.alert);
        ASSERT_TRUE(d().answerAlert("确定"));
        EXPECT_EQ(l->productList().size(), 4u) << f.alert;
        EXPECT_FALSE(l->tableView()->isHeaderRefreshing());
        EXPECT_EQ(d().hudText(), "");
    }
    // After a failed pull-down the next pull-up appends; it does not replace.
    queue(kIndex, page(2, "追加"));
    ASSERT_TRUE(d().pull(kit::testing::Driver::Direction::Up));
    d().advance(0.1);
    EXPECT_EQ(indexFields(answered(kIndex, ++sent))["pageRow"], "4");
    EXPECT_EQ(names(l), (std::vector<std::string>{"网吧1", "网吧2", "网吧3", "网吧4", "追加1", "追加2"}));
}

TEST_F(NetBarListTest, APullDownDropsAPullUpUnderWayAndAPullUpWaitsOutAPullDown) {
    open("375x667", {kBeijing}, std::nullopt, page(3));
    answered(kIndex, 1);
    auto* l = list();

    // The pull-up's page is held at the server while the user pulls down.
    sandbox::ScriptedReply held = sandbox::ScriptedReply::json(page(3, "旧页"));
    held.hold = true;
    server->script().queue(kIndex, held);
    ASSERT_TRUE(d().pull(kit::testing::Driver::Direction::Up));
    d().advance(0.1);
    ASSERT_TRUE(server->script().waitForHeld(1));
    queue(kIndex, page(2, "新页"));
    ASSERT_TRUE(d().pull(kit::testing::Driver::Direction::Down));
    EXPECT_FALSE(l->tableView()->isFooterRefreshing());
    // A pull-up while the pull-down waits sends nothing.
    ASSERT_TRUE(d().pull(kit::testing::Driver::Direction::Up));
    d().advance(1.0);
    server->script().release(kIndex);
    answered(kIndex, 3);
    EXPECT_EQ(server->script().requestsFor(kIndex).size(), 3u);
    EXPECT_EQ(names(l), (std::vector<std::string>{"新页1", "新页2"}));
    d().advance(1.0);
    EXPECT_EQ(names(l), (std::vector<std::string>{"新页1", "新页2"}));
}

TEST_F(NetBarListTest, SearchSendsTheTextWithoutPositionAndPagesItsOwnResults) {
    open("320x480", {kBeijing}, std::nullopt, page(1));
    answered(kIndex, 1);
    ASSERT_TRUE(d().tapAt({290, 42}));
    ASSERT_EQ(d().topScreenClass(), "SearchViewController");
    auto& search = static_cast<SearchViewController&>(*d().topScreen());
    EXPECT_EQ(search.searchBar()->frame(), (kit::Rect{50, 19, 220, 40}));

    auto field = [&] { return static_cast<kit::View*>(search.searchBar()->textField().get()); };
    auto searchFor = [&](const std::string& text, const std::string& body, std::size_t count) {
        queue(kSearch, body);
        EXPECT_TRUE(d().tap(field())) << d().lastError();
        EXPECT_TRUE(d().sees("取消"));
        if (!text.empty()) {
            EXPECT_TRUE(d().type(text));
        }
        EXPECT_TRUE(d().type("\n"));
        EXPECT_FALSE(d().sees("取消"));
        return fieldsOf(answered(kSearch, count), {"searchCon", "city", "pageRow", "lat", "lng"});
    };
    EXPECT_EQ(searchFor("", page(0), 1),
              (Fields{{"searchCon", ""}, {"city", kBeijing}, {"pageRow", "0"}, {"lat", ""}, {"lng", ""}}));
    EXPECT_TRUE(search.currentDisplayController()->productList().empty());
    EXPECT_FALSE(d().sees("暂无网吧"));
    testhost::expectShotDraws(*sim, "SearchViewController-empty-320x480");

    EXPECT_EQ(searchFor("网吧", page(12, "搜到"), 2)["searchCon"], "网吧");
    auto second = search.currentDisplayController();
    EXPECT_EQ(second->productList().size(), 12u);
    EXPECT_FALSE(d().sees("350m"));
    testhost::expectShotDraws(*sim, "SearchViewController-320x480");
    queue(kSearch, page(1, "再搜"));
    ASSERT_TRUE(d().scroll(kit::testing::Driver::Direction::Down, 3000));
    ASSERT_TRUE(d().pull(kit::testing::Driver::Direction::Up)) << d().lastError();
    d().advance(0.1);
    EXPECT_EQ(fieldsOf(answered(kSearch, 3), {"pageRow"})["pageRow"], "12");
    EXPECT_EQ(second->productList().size(), 13u);

    // Cancel clears the text and keeps the results.
    ASSERT_TRUE(d().tap(field()));
    ASSERT_TRUE(d().type("x"));
    ASSERT_TRUE(d().tap("取消"));
    EXPECT_EQ(search.searchBar()->text(), "");
    EXPECT_EQ(search.currentDisplayController(), second);

    sandbox::ScriptedReply dropped;
    dropped.drop = true;
    server->script().queue(kSearch, dropped);
    ASSERT_TRUE(d().tap(field()));
    ASSERT_TRUE(d().type("y"));
    ASSERT_TRUE(d().type("\n"));
    answered(kSearch, 4);
    ASSERT_TRUE(d().visibleAlert());
    EXPECT_EQ(d().visibleAlert()->message, "数据加载失败，请稍后重试");
    d().answerAlert("确定");

    // The results' map action (no row offers it) opens an empty map.
    search.currentDisplayController()->LocationPress(0);
    d().runUntilIdle();
    EXPECT_EQ(d().topScreenClass(), "MapViewController");
    EXPECT_EQ(static_cast<MapViewController*>(d().topScreen())->cybercafeCode(), "");
}

// A venue the reply gives without a name or an address leaves those labels empty, never "(null)";
// the venue search fills its rows the same way.
TEST_F(NetBarListTest, AVenueWithoutNameOrAddressLeavesThoseLabelsEmpty) {
    kit::Value::Array venues;
    venues.push_back(kit::Value::Dict{{"cybercafeCode", "NB100001"}, {"lowRate", "5"}, {"highRate", "8"}});
    venues.push_back(kit::Value::Dict{{"cybercafeCode", "NB100002"},
                                      {"storeName", kit::Value::null()},
                                      {"coordinateAddress", kit::Value::null()},
                                      {"lowRate", "6"},
                                      {"highRate", "9"}});
    open("375x667", {kBeijing}, std::nullopt,
         kit::Json::write(kit::Value::Dict{{"state", 1}, {"message", "获取成功"}, {"list", venues}}));
    answered(kIndex, 1);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        auto cell = std::dynamic_pointer_cast<NetBarTableViewCell>(
            list()->tableView()->cellForRowAtIndexPath({0, row}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->nameLabel()->text(), "");
        EXPECT_EQ(cell->placeLabel()->text(), "");
    }
    EXPECT_FALSE(d().sees("(null)"));
    EXPECT_FALSE(d().sees("<null>"));
    EXPECT_TRUE(d().sees("￥5-8/小时"));
}

// A venue the reply gives without a name or a code (absent, or a JSON null) hands the map and the
// detail the empty text: the pin and its callout have no title and the detail asks for the empty
// code, never for "(null)" or "<null>".
TEST_F(NetBarListTest, AVenueWithoutNameOrCodeHandsOnTheEmptyText) {
    const std::string detailPath = "Appapi/GetStoreInfo/storeDetail";
    struct Case {
        const char* name;
        kit::Value missing;
    } cases[] = {{"absent", kit::Value()}, {"null", kit::Value::null()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Value::Dict venue{{"lowRate", "5"},
                               {"highRate", "8"},
                               {"latitude", "39.983424"},
                               {"longitude", "116.322987"},
                               {"distance", 350}};
        if (!c.missing.isNone()) venue["storeName"] = venue["cybercafeCode"] = c.missing;
        open("375x667", {kBeijing}, "北京");
        kit::Settings::standard().set(kUserMyCurrentCoord, kit::Value::Array{"39.983424", "116.322987"});
        queue(kIndex, kit::Json::write(kit::Value::Dict{
                          {"state", 1}, {"message", "获取成功"}, {"list", kit::Value::Array{venue}}}));
        kit::NotificationCenter::defaultCenter().post(kGetMyCurrentLocation);
        answered(kIndex, 1);

        ASSERT_TRUE(d().tap("350m"));
        auto* map = dynamic_cast<MapViewController*>(d().topScreen());
        ASSERT_TRUE(map);
        d().runUntilIdle();
        std::shared_ptr<HeadPin> pin;
        for (auto& a : map->mapKitView()->annotations())
            if (auto p = std::dynamic_pointer_cast<HeadPin>(a)) pin = p;
        ASSERT_TRUE(pin);
        EXPECT_EQ(pin->title(), "");
        EXPECT_EQ(pin->detail, "");
        auto* callout = dynamic_cast<PinCalloutAnnotationView*>(d().findClass("PinCalloutAnnotationView"));
        ASSERT_TRUE(callout);
        EXPECT_EQ(callout->detailLabel()->text(), "");
        EXPECT_TRUE(d().sees("￥5-8/小时"));
        EXPECT_FALSE(d().sees("(null)"));
        EXPECT_FALSE(d().sees("<null>"));

        // The callout's detail, and the row's, ask for the empty code.
        ASSERT_TRUE(d().tap(callout->backgroundView().get())) << d().lastError();
        EXPECT_EQ(fieldsOf(answered(detailPath.c_str(), 1), {"internetCafeCode"})["internetCafeCode"], "");
        host->nav->popToRoot(false);
        d().runUntilIdle();
        for (int i = 0; i < 4 && d().visibleAlert(); ++i) d().answerAlert(d().visibleAlert()->buttons.back());
        ASSERT_EQ(d().topScreenClass(), "NetBarViewController");
        ASSERT_TRUE(d().tap(list()->tableView()->cellForRowAtIndexPath({0, 0}).get())) << d().lastError();
        EXPECT_EQ(d().topScreenClass(), "NetBarDetailViewController");
        EXPECT_EQ(fieldsOf(answered(detailPath.c_str(), 2), {"internetCafeCode"})["internetCafeCode"], "");
        for (int i = 0; i < 4 && d().visibleAlert(); ++i) d().answerAlert(d().visibleAlert()->buttons.back());
        server.reset();
        sim.reset();
    }
}

// A district without net-bars shows an empty list, with no words; the next query fills it.
TEST_F(NetBarListTest, AQueryWithoutVenuesShowsTheEmptyList) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        open(device, {kBeijing}, std::nullopt, page(0));
        answered(kIndex, 1);
        EXPECT_FALSE(d().sees("暂无网吧"));
        testhost::expectShotDraws(*sim, std::string("NetBarViewController-empty-") + device);
        queue(kIndex, page(2));
        ASSERT_TRUE(d().tap("推荐"));
        ASSERT_TRUE(d().tapAt({100, 114}));  // the box's first row
        answered(kIndex, 2);
        EXPECT_TRUE(d().sees("网吧1"));
        server.reset();
        sim.reset();
    }
}

}  // namespace
