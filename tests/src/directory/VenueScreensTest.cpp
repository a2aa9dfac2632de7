/*
 * Drives the venue detail and map screens in a simulated phone against a local operator server,
 * checking what they show, what they ask the server for and where taps lead. SetUp starts the
 * operator and overrides reachability, location and map tiles; each test then calls launch() for a
 * fresh simulator and navigation host before pushing screens. TearDown undoes those overrides and
 * waits for HTTP requests still in flight. venue() picks and edits a record inside the server's
 * model, so the screens read the edited data over the network. Scripted replies that are held,
 * released, repeated or dropped set the order in which answers arrive, while waitFor, runUntilIdle
 * and advance step the run loop and animations.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "city/MarsCoord.h"
#include "directory/BaiduVsMars.h"
#include "directory/MapViewController.h"
#include "directory/NetBarDetailViewCell.h"
#include "directory/NetBarDetailViewController.h"
#include "directory/NetBarTableView.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Weak.h"
#include "kit/net/HttpSession.h"
#include "kit/net/Reachability.h"
#include "kit/render/Renderer.h"
#include "kit/services/location/LocationSimulation.h"
#include "kit/ui/Application.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "net/WebApi.h"
#include "sandbox/operator/OperatorServer.h"
#include "support/OperatorSandbox.h"

#include "src/app/ScreenHostApp.h"
#include "support/ScreenShot.h"

namespace {

// Handed to the simulated location service as the device's own fix; the map is expected to show it
// converted, as the Mycoord check below compares.
const kit::LocationCoordinate2D kOwnFix{39.908722, 116.397496};  // WGS-84, central Beijing

// Root screen of the host app, so details and maps are pushed above it and the navigation stack
// counts it as its first entry.
class ListScreen : public QQViewController {
public:
    std::string className() const override { return "ListScreen"; }
    void viewDidLoad() override { addNavBarWithTitle("网吧列表", false, false, false, {}); }
};

// Each test owns one operator server, and at most one simulator and host at a time; launch() may
// be called again inside a test to change the device.
class VenueScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reloads configuration with no arguments, so a value set by an earlier test, such as the
        // tile template, does not carry over.
        kit::Config::shared().loadFromArgs(0, nullptr);
        // Forces the Wi-Fi state so the screens treat the network as reachable and send their
        // requests.
        kit::Reachability::setOverride(kit::Reachability::Status::ViaWiFi);
        // Clears the simulated location state, including the prompt count the map test later
        // expects to be exactly 1.
        kit::LocationSimulation::shared().reset({});
        server_ = testsupport::startOperator();
        ASSERT_TRUE(server_);
        // Map tiles come from the local operator; this needs the started server's baseUrl, so it
        // must follow startOperator.
        kit::Config::shared().set("mapTileTemplate", server_->baseUrl() + "tiles/{z}/{x}/{y}.png");
    }
    void TearDown() override {
        // Drops the simulator and its screens before stopping the server, then gives requests
        // still in flight up to 5 seconds to finish, so none outlives the test.
        sim_.reset();
        if (server_) server_->stop();
        server_.reset();
        kit::RunLoop::main().runUntil([] { return kit::HttpSession::shared().requestsInFlight() == 0; }, 5);
        kit::Reachability::setOverride(std::nullopt);
        kit::LocationSimulation::shared().reset({});
        kit::Config::shared().loadFromArgs(0, nullptr);
        // Capture is started only by the failure test; stopping here is harmless when it was never
        // started.
        kit::Log::stopCapture();
    }

    void launch(const std::string& device = "375x667") {
        // Destroys any earlier simulator first, so a loop over devices gets a fresh app with an
        // empty navigation stack each time.
        sim_.reset();
        sim_ = std::make_unique<kit::testing::Simulator>(kit::testing::Simulator::Options{device, {}, {}});
        host_ = std::make_shared<testhost::ScreenHostApp>([] { return std::make_shared<ListScreen>(); });
        ASSERT_TRUE(sim_->launch(host_));
    }
    kit::testing::Driver& d() { return sim_->driver(); }

    // The first demo venue that `pick` accepts, changed by `edit` in the operator.
    sandbox::VenueRecord venue(const std::function<bool(const sandbox::VenueRecord&)>& pick,
                               const std::function<void(sandbox::VenueRecord&)>& edit = {}) {
        // Runs inside the server's model, so the edit changes the record the operator serves from
        // then on.
        return server_->withModel([&](sandbox::OperatorModel& model) {
            auto it = std::find_if(model.venues.begin(), model.venues.end(), pick);
            // No match yields an empty record; callers then work with an empty venue code.
            if (it == model.venues.end()) return sandbox::VenueRecord{};
            if (edit) edit(*it);
            // Returns a copy taken after the edit, so the test compares screens against what the
            // server will send.
            return *it;
        });
    }

    std::shared_ptr<NetBarDetailViewController> openDetail(const std::string& code) {
        auto detail = std::make_shared<NetBarDetailViewController>();
        detail->setCafeCode(code);
        // Counts activity requests before the push; exactly one more, with nothing in flight,
        // marks the detail's first load as finished.
        const auto before = server_->script().requestsFor("Appapi/GetStoreInfo/getStoreActivity").size();
        host_->nav->push(detail, true);
        EXPECT_TRUE(d().waitFor([&] {
            return server_->script().requestsFor("Appapi/GetStoreInfo/getStoreActivity").size() ==
                       before + 1 &&
                   kit::HttpSession::shared().requestsInFlight() == 0;
        }));
        d().runUntilIdle();
        return detail;
    }
    // Waits for HTTP requests to settle and then drains the run loop so the photos they brought
    // are laid out; the waitFor result is not checked.
    void waitForPictures() {
        d().waitFor([] { return kit::HttpSession::shared().requestsInFlight() == 0; });
        d().runUntilIdle();
    }

    // Taps the dark box over the pin.
    bool tapCallout() {
        // Looks the callout up by class name; without one on screen this returns false and taps
        // nothing.
        auto* callout = dynamic_cast<PinCalloutAnnotationView*>(d().findClass("PinCalloutAnnotationView"));
        if (!callout) return false;
        // The tap goes to the callout's background view, the dark box the comment above names.
        const bool tapped = d().tap(callout->backgroundView().get());
        EXPECT_TRUE(tapped) << d().lastError();
        d().runUntilIdle();
        return tapped;
    }

    std::unique_ptr<sandbox::OperatorServer> server_;
    std::unique_ptr<kit::testing::Simulator> sim_;
    std::shared_ptr<testhost::ScreenHostApp> host_;
};

// --- Detail --------------------------------------------------------------------------------------

TEST_F(VenueScreensTest, DetailShowsTheVenueItsFoldsAndPhotosOnBothSizes) {
    // Needs at least two activities and a description so both folds have content; rates and phone
    // are fixed so the price and phone texts below are known.
    const auto v = venue(
        [](const sandbox::VenueRecord& r) { return r.activities.size() >= 2 && !r.description.empty(); },
        [](sandbox::VenueRecord& r) {
            r.lowRate = "5";
            r.highRate = "8";
            r.mobilephone = "0571-88234567";
            // The end time lies one second before the begin time; the validity text checked later
            // shows both as formatted, the end date before the begin date.
            r.activities[0].beginTime = 1420041600 - 8;  // 2015-01-01 00:00:00 in China, less 8 s
            r.activities[0].endTime = 1420041600 - 9;
        });
    // Each size gets its own launch and its own detail, and all checks below run on both.
    for (const char* device : {"375x667", "320x480"}) {
        launch(device);
        auto detail = openDetail(v.cybercafeCode);
        ASSERT_FALSE(detail->DetailtableView()->isHidden());
        EXPECT_TRUE(d().sees("网吧详情"));
        EXPECT_TRUE(d().sees(v.storeName));
        EXPECT_TRUE(d().sees("0571-88234567"));
        EXPECT_TRUE(d().sees(v.coordinateAddress + v.houseNumber));
        // The rates 5 and 8 from the edit above appear in the price label.
        auto* price = dynamic_cast<kit::Label*>(d().findText("上网价格：￥5~8/小时"));
        ASSERT_TRUE(price);
        // From the currency sign through the high rate red, the rest grey.
        const auto& runs = price->attributedText();
        // Three runs: the text before the currency sign, the red price through the high rate, and
        // a rest in the first run's colour.
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[1].text, "￥5~8");
        EXPECT_EQ(runs[1].color, kit::Color::red());
        EXPECT_EQ(runs[2].color, runs[0].color);

        // The row views stand where a new cell of the default size puts them, on any screen.
        auto* name = d().findText(v.storeName);
        ASSERT_TRUE(name);
        // Both frames keep the default cell's 320 width: on the 320-wide screen a label starting
        // at 115 ends at 435, past the edge, and the frames match on both devices.
        EXPECT_EQ(name->frame(), kit::Rect(115, 11, 320, 44));
        EXPECT_EQ(price->frame(), kit::Rect(115, 48, 320, 44));

        // The activity fold starts closed, so not even its first title shows.
        EXPECT_FALSE(d().sees(v.activities[0].title));
        // Once the photos are in, nothing but a fold tap reloads a row.
        ASSERT_TRUE(d().waitFor([&] { return detail->photosMissing() == 0; }));
        // Waits for background reads as well, so no photo rebuilds the info row after it is taken
        // below.
        ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
        d().runUntilIdle();
        // Kept so that after the fold tap the test can check section 0 still holds this same cell
        // object.
        const auto infoRow = detail->DetailtableView()->cellForRowAtIndexPath({0, 0});
        // The rows show the photos the screen holds; the door photo's two rows show the one read.
        const auto photoRow = std::dynamic_pointer_cast<NetBarDetailViewCell>(
            detail->DetailtableView()->cellForRowAtIndexPath({3, 0}));
        ASSERT_TRUE(photoRow);
        ASSERT_TRUE(detail->doorplateimage());
        // Section 3 holds the three photos in order: door, bar counter, panorama; the info row's
        // face image is the same door image object.
        EXPECT_EQ(photoRow->firstImage->image(), detail->doorplateimage());
        EXPECT_EQ(std::dynamic_pointer_cast<NetBarDetailViewCell>(infoRow)->faceImage->image(),
                  detail->doorplateimage());
        EXPECT_EQ(photoRow->secondImage->image(), detail->barCounterimage());
        EXPECT_EQ(photoRow->thirdImage->image(), detail->panoramaimage());
        // The texts were measured on the screen's own labels, the activities' last.
        ASSERT_TRUE(detail->modelLabel() && detail->DemodelLabel());
        // The activity label holds seven leading spaces and then the content of the last activity,
        // not the first.
        EXPECT_EQ(detail->modelLabel()->text(), "       " + v.activities.back().content);
        EXPECT_EQ(detail->modelLabel()->frame().origin, kit::Point(5, 48));
        // Width bounds follow the origins: 5 on each side for the activity label, 15 on each side
        // for the description.
        EXPECT_LE(detail->modelLabel()->frame().width(), kit::Device::current().width - 10);
        EXPECT_EQ(detail->DemodelLabel()->text(), v.description);
        EXPECT_EQ(detail->DemodelLabel()->frame().origin, kit::Point(15, 48));
        EXPECT_LE(detail->DemodelLabel()->frame().width(), kit::Device::current().width - 30);
        ASSERT_TRUE(d().tap("活动"));
        d().advance(1);  // the fold's rows come in
        EXPECT_TRUE(d().sees(v.activities[0].title));
        EXPECT_EQ(detail->DetailtableView()->cellForRowAtIndexPath({0, 0}), infoRow)
            << "a fold reloads its own section only";
        EXPECT_TRUE(d().sees("有效期2015-01-01到2014-12-31"));
        auto* content = dynamic_cast<kit::Label*>(d().findTextContaining(v.activities[0].content));
        ASSERT_TRUE(content);
        // The content label is 14 point, 15 in and 290 wide on either screen, so on the 375 screen
        // it does not stretch to the width.
        EXPECT_EQ(content->font().pointSize(), 14);
        EXPECT_EQ(content->frame().x(), 15);
        EXPECT_EQ(content->frame().width(), 290);
        // The activities fold closes again; the description opens in its place.
        ASSERT_TRUE(d().tap("活动"));
        d().advance(1);  // the rows below come up into view
        ASSERT_TRUE(d().tap("网吧详情"));
        d().advance(1);
        EXPECT_FALSE(d().sees(v.activities[0].title));
        EXPECT_TRUE(d().sees(v.description));
        // The description row is as tall as its measured label but never under 45: a label 30 high
        // gives a row of 45, one 60 high a row of 60.
        EXPECT_EQ(detail->DetailtableView()->rectForRowAtIndexPath({2, 1}).height(),
                  std::max(detail->DemodelLabel()->frame().height(), 45.0));
        EXPECT_TRUE(d().waitFor([&] { return detail->photosMissing() == 0; }));
        d().runUntilIdle();
        // Compares the rendered screen with a stored shot named after the device.
        testhost::expectShotDraws(*sim_, std::string("venue-detail-") + device);
    }
}

TEST_F(VenueScreensTest, DetailWithoutPhoneDescriptionOrActivitiesSaysSo) {
    // Takes the first venue and empties every optional field, so each placeholder text must show.
    const auto v = venue([](const sandbox::VenueRecord&) { return true; },
                         [](sandbox::VenueRecord& r) {
                             r.mobilephone.clear();
                             r.description.clear();
                             r.coordinateAddress.clear();
                             r.houseNumber.clear();
                             // Without a latitude the address has no position to open a map at.
                             r.latitude.clear();
                             r.activities.clear();
                             r.doorplate = "ftp://127.0.0.1/door.png";  // neither fetched nor shown
                         });
    launch();
    auto detail = openDetail(v.cybercafeCode);
    EXPECT_TRUE(d().sees("暂无电话号码"));
    EXPECT_TRUE(d().sees("暂无地址"));
    ASSERT_TRUE(d().tap("活动"));
    d().advance(1);  // the fold's rows come in
    ASSERT_TRUE(d().tap("网吧详情"));
    d().advance(1);
    EXPECT_TRUE(d().sees("暂无活动，敬请期待"));
    EXPECT_TRUE(d().sees("暂无网吧详情"));
    // Neither the empty phone nor the address without a position leads anywhere.
    ASSERT_TRUE(d().tap("暂无电话号码"));
    ASSERT_TRUE(d().tap("暂无地址"));
    d().runUntilIdle();
    // No URL was handed to the system: neither a dial for the empty phone nor a map for the
    // address.
    EXPECT_TRUE(kit::Application::shared().openedURLs().empty());
    EXPECT_EQ(d().topScreenClass(), "NetBarDetailViewController");
    (void)detail;
}

// Each case queues one reply for the detail call and expects its own alert while the table stays
// hidden.
TEST_F(VenueScreensTest, DetailRepliesThatFail) {
    struct Case {
        const char* name;
        sandbox::ScriptedReply reply;
        const char* alert;
    };
    // Its drop flag makes this the reply for the connection-dropped case.
    auto dropped = sandbox::ScriptedReply::json("");
    dropped.drop = true;
    // The message comes from the reply when it has one; a refusal without message, a body that is
    // not JSON and a dropped connection each get a fixed text.
    const Case cases[] = {
        {"refused", sandbox::ScriptedReply::json(R"({"state":0,"message":"网吧已停业"})"), "网吧已停业"},
        {"refused without message", sandbox::ScriptedReply::json(R"({"state":2})"), "获取失败，原因未知"},
        {"not JSON", sandbox::ScriptedReply::json("<html>busy</html>"), "网络连接失败，请检查网络"},
        {"connection dropped", dropped, "数据加载失败，请检查网络"},
    };
    // Any generated venue serves, since the detail reply is scripted per case.
    const std::string code = sandbox::VenueData::generated()[0].cybercafeCode;
    for (const auto& c : cases) {
        launch();
        // Capture starts per case, so the error= check reads only this case's log.
        kit::Log::startCapture();
        server_->script().queue("Appapi/GetStoreInfo/storeDetail", c.reply);
        auto detail = openDetail(code);
        // The waitFor result is not checked; the assert on the next line carries the case name
        // instead.
        d().waitFor([&] { return d().visibleAlert().has_value(); });
        const auto alert = d().visibleAlert();
        ASSERT_TRUE(alert) << c.name;
        EXPECT_EQ(alert->message, c.alert) << c.name;
        EXPECT_TRUE(detail->DetailtableView()->isHidden()) << c.name;
        // The alert is all this screen says of a failure: nothing of it goes to the debug log.
        EXPECT_FALSE(kit::Log::capturedContains("error=")) << c.name;
        d().answerAlert("确定");
    }
}

// The signer refuses the detail call: its own "参数错误！" is the one alert; nothing is sent for
// it, and the activity call still goes out.
TEST_F(VenueScreensTest, ASignerRefusalShowsItsAlertOnce) {
    class RefusedDetail : public NetBarDetailViewController {
    protected:
        // Only the detail call changes; every other path, the activity call among them, keeps the
        // base sending and so still reaches the server.
        std::shared_ptr<kit::HttpRequest> sendSigned(const std::string& path, int tag) override {
            if (path != "Appapi/GetStoreInfo/storeDetail")
                return NetBarDetailViewController::sendSigned(path, tag);
            // More values than names: the signer gives no field set.
            return WebApi::sendSigned(path, {cafeCode(), std::string("extra")}, {"internetCafeCode"},
                                      kit::weakOf(this), tag);
        }
    };
    launch();
    auto detail = std::make_shared<RefusedDetail>();
    detail->setCafeCode(sandbox::VenueData::generated()[0].cybercafeCode);
    host_->nav->push(detail, true);
    // The activity request arriving, with nothing in flight, marks the screen's loading as done.
    ASSERT_TRUE(d().waitFor([&] {
        return server_->script().requestsFor("Appapi/GetStoreInfo/getStoreActivity").size() == 1 &&
               kit::HttpSession::shared().requestsInFlight() == 0;
    }));
    d().runUntilIdle();
    const auto alert = d().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "温馨提示");
    EXPECT_EQ(alert->message, "参数错误！");
    ASSERT_TRUE(d().answerAlert("确定"));
    // The streamed message is built only when the check fails, that is when a second alert is
    // showing.
    EXPECT_FALSE(d().visibleAlert()) << "a second alert: " << d().visibleAlert()->message;
    // The refused call never reached the server at all.
    EXPECT_TRUE(server_->script().requestsFor("Appapi/GetStoreInfo/storeDetail").empty());
    // Without the detail reply the table stays hidden.
    EXPECT_TRUE(detail->DetailtableView()->isHidden());
}

// A fold's rows come and go over a moment: early on the screen is not yet what it ends as, and
// then it stands still.
TEST_F(VenueScreensTest, FoldsOpenAndCloseOverAMoment) {
    const auto v = venue(
        [](const sandbox::VenueRecord& r) { return r.activities.size() >= 2 && !r.description.empty(); });
    for (const char* device : {"375x667", "320x480"}) {
        launch(device);
        auto detail = openDetail(v.cybercafeCode);
        ASSERT_TRUE(d().waitFor([&] { return detail->photosMissing() == 0; }));
        ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
        d().runUntilIdle();
        // Returns raw RGBA bytes, so two moments compare byte for byte.
        auto picture = [&] {
            d().viewTree();  // lays the window out
            return kit::Renderer::renderToBitmap(*d().window(), 1).rgba;
        };
        int step = 0;
        for (const char* fold : {"活动", "活动", "网吧详情"}) {  // open, close, open the description
            SCOPED_TRACE(std::string(device) + " " + fold + " " + std::to_string(++step));
            ASSERT_TRUE(d().tap(fold)) << d().lastError();
            // At 0.05 s the tree and picture must differ from the state at 0.7 s, and one more
            // second must change neither.
            d().advance(0.05);
            const auto earlyTree = d().viewTree();
            const auto early = picture();
            // Saved for a person to look at; nothing compares it.
            testsupport::keepForLooking(*d().window(),
                                        "venue-fold-" + std::to_string(step) + "-early-" + device);
            d().advance(0.65);
            const auto end = picture();
            EXPECT_NE(earlyTree, d().viewTree());
            EXPECT_NE(early, end);
            const auto endTree = d().viewTree();
            d().advance(1);
            EXPECT_EQ(end, picture());
            EXPECT_EQ(endTree, d().viewTree());
        }
        EXPECT_TRUE(d().sees(v.description));
    }
}

// The activities arrive after the fold was opened, and a photo after them: the open fold shows the
// activities, never the placeholder above the second one.
TEST_F(VenueScreensTest, ActivitiesArrivingUnderTheOpenFoldNeverMixWithItsPlaceholder) {
    const auto v = venue([](const sandbox::VenueRecord&) { return true; });
    launch("320x480");
    // Two activities, held until released, so the fold is opened while the screen still has none.
    auto activities = sandbox::ScriptedReply::json(
        R"({"state":1,"list":[)"
        R"({"title":"活动甲","content":"第一个","begin_time":"1420041600","end_time":"1420041600"},)"
        R"({"title":"活动乙","content":"第二个","begin_time":"1420041600","end_time":"1420041600"}]})");
    activities.hold = true;
    server_->script().queue("Appapi/GetStoreInfo/getStoreActivity", activities);
    // The door photo answers 404 once released; repeat keeps this reply for every request to that
    // path.
    auto door = sandbox::ScriptedReply::json("<p>later</p>", 404);
    door.hold = true;
    door.repeat = true;
    const std::string doorPath = "Public/store/" + v.cybercafeCode + "/doorplate.png";
    server_->script().queue(doorPath, door);

    auto detail = std::make_shared<NetBarDetailViewController>();
    detail->setCafeCode(v.cybercafeCode);
    host_->nav->push(detail, true);
    auto& table = *detail->DetailtableView();
    // One photo missing: the held door photo, the others already in.
    ASSERT_TRUE(d().waitFor([&] { return !table.isHidden() && detail->photosMissing() == 1; }));
    d().runUntilIdle();
    ASSERT_TRUE(d().tap("活动"));
    d().advance(1);
    // With no activities yet, the open fold shows its placeholder row.
    EXPECT_TRUE(d().sees("暂无活动，敬请期待"));

    server_->script().release("Appapi/GetStoreInfo/getStoreActivity");
    // Three rows in section 1 mark the two activities as taken in under the open fold.
    ASSERT_TRUE(d().waitFor([&] { return detail->numberOfRowsInSection(table, 1) == 3; }));
    d().runUntilIdle();
    // The door photo arrives only after the activities, so its row reload happens while the fold
    // shows them; the placeholder must not come back.
    server_->script().release(doorPath);
    ASSERT_TRUE(d().waitFor([&] { return detail->photosMissing() == 0; }));
    ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
    d().runUntilIdle();
    d().advance(1);
    EXPECT_TRUE(d().sees("活动甲"));
    EXPECT_TRUE(d().sees("活动乙"));
    EXPECT_FALSE(d().sees("暂无活动，敬请期待"));
}

// Each photo is read once for a detail, however often its rows are built while it is read: the
// door photo's two rows, and the folds opened and closed meanwhile, wait for the one read.
TEST_F(VenueScreensTest, EachPhotoIsReadOnceWhileItsRowsAreBuiltAgain) {
    const auto v = venue([](const sandbox::VenueRecord&) { return true; });
    launch();
    const std::string base = "Public/store/" + v.cybercafeCode + "/";
    const std::string doorPath = base + "doorplate.png";
    // The held reply keeps the door read open while the folds are toggled four times below.
    auto held = sandbox::ScriptedReply::json("<p>later</p>", 404);
    held.hold = true;
    server_->script().queue(doorPath, held);

    auto detail = std::make_shared<NetBarDetailViewController>();
    detail->setCafeCode(v.cybercafeCode);
    host_->nav->push(detail, true);
    auto& table = *detail->DetailtableView();
    // The one held reply shows the door read is waiting at the server.
    ASSERT_TRUE(d().waitFor([&] { return !table.isHidden() && server_->script().heldCount() == 1; }));
    d().runUntilIdle();
    for (const char* fold : {"活动", "网吧详情", "活动", "网吧详情"}) {
        ASSERT_TRUE(d().tap(fold)) << d().lastError();
        d().advance(1);
    }
    server_->script().release(doorPath);
    ASSERT_TRUE(d().waitFor([&] { return detail->photosMissing() == 0; }));
    ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
    d().runUntilIdle();
    // Each of the three photo paths was asked exactly once, despite the rows built during the
    // toggles.
    for (const char* photo : {"doorplate.png", "barCounter.png", "panorama.png"})
        EXPECT_EQ(server_->script().requestsFor(base + photo).size(), 1u) << photo;
    // The door photo that could not be had is the placeholder in both its rows.
    for (const kit::IndexPath path : {kit::IndexPath{0, 0}, kit::IndexPath{3, 0}}) {
        auto cell = std::dynamic_pointer_cast<NetBarDetailViewCell>(
            detail->DetailtableView()->cellForRowAtIndexPath(path));
        ASSERT_TRUE(cell) << path.section;
        const auto& shown = path.section == 0 ? cell->faceImage : cell->firstImage;
        EXPECT_EQ(shown->image(), kit::Image::named("pic_wangbabeijing_nor")) << path.section;
    }
}

TEST_F(VenueScreensTest, PhoneIsDialledWithItsDigitsOnly) {
    struct Case {
        const char* shown;
        const char* dialled;
    };
    // Spaces and a bracketed note are dropped, while a plus and dashes stay: "138 0013 8000 (总台)"
    // dials tel:13800138000.
    for (const auto& c :
         {Case{"0571 8823 4567", "tel:057188234567"}, Case{"+86-571-8823", "tel:+86-571-8823"},
          Case{"138 0013 8000 (总台)", "tel:13800138000"}}) {
        // Each case edits the same first venue, and the fresh launch then reads the new phone.
        const auto v = venue([](const sandbox::VenueRecord&) { return true; },
                             [&](sandbox::VenueRecord& r) { r.mobilephone = c.shown; });
        launch();
        openDetail(v.cybercafeCode);
        // Counted before the tap since the shared application keeps earlier opened URLs.
        const auto before = kit::Application::shared().openedURLs().size();
        ASSERT_TRUE(d().tap(c.shown));
        const auto& opened = kit::Application::shared().openedURLs();
        ASSERT_EQ(opened.size(), before + 1) << c.shown;
        EXPECT_EQ(opened.back(), c.dialled);
    }
}

// Every detail reads its photos anew: one the operator replaced under the same address shows on
// the next detail (a kept copy showed the old photo for good).
TEST_F(VenueScreensTest, AReplacedDoorPhotoShowsOnTheNextDetail) {
    const auto v = venue([](const sandbox::VenueRecord&) { return true; });
    launch();
    // Waits for every photo, the row's own fetch included, then returns what the info row shows.
    auto doorPhoto = [&](NetBarDetailViewController& detail) -> std::shared_ptr<kit::Image> {
        EXPECT_TRUE(d().waitFor([&] { return detail.photosMissing() == 0; }));
        kit::BackgroundQueue::waitUntilIdle();  // the row's own fetch too
        d().runUntilIdle();
        auto cell = std::dynamic_pointer_cast<NetBarDetailViewCell>(
            detail.DetailtableView()->cellForRowAtIndexPath({0, 0}));
        return cell ? cell->faceImage->image() : nullptr;
    };
    const auto first = doorPhoto(*openDetail(v.cybercafeCode));
    ASSERT_TRUE(first);
    // The first photo must not already be 7 by 5, or the later check would prove nothing.
    ASSERT_NE(first->size(), (kit::Size{7, 5}));

    // A 7 by 5 bitmap, four bytes a pixel, every byte 200.
    const auto png = kit::ImageCodec::encodePng(kit::Bitmap{7, 5, std::vector<std::uint8_t>(7 * 5 * 4, 200)});
    ASSERT_TRUE(png);
    sandbox::ScriptedReply replaced;
    replaced.body.assign(png->begin(), png->end());
    replaced.contentType = "image/png";
    replaced.repeat = true;
    // Served under the door photo's own address; repeat keeps serving it to every later read.
    server_->script().queue(v.doorplate, replaced);
    // The first detail goes away before the second opens, so the second builds its rows from a new
    // read.
    host_->nav->pop(false);
    d().runUntilIdle();
    const auto second = doorPhoto(*openDetail(v.cybercafeCode));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), (kit::Size{7, 5}));
}

// The screens' own photo reads, on their queues: a picture, or nothing for what is not one.
TEST_F(VenueScreensTest, PhotosReadOnTheScreensQueuesArePicturesOrNothing) {
    const auto v = venue([](const sandbox::VenueRecord&) { return true; });
    const std::string base = server_->baseUrl();
    // Only the first case is a real picture; a 404, a JSON answer, a non-HTTP scheme, a file URL
    // and an empty address must give none.
    const struct {
        const char* what;
        std::string address;
        bool picture;
    } cases[] = {
        {"the door photo", base + v.doorplate, true},
        {"an unknown venue's photo (404)", base + "Public/store/NB999999/doorplate.png", false},
        {"an answer that is no picture", base + "Appapi/GetStoreInfo/index", false},
        {"not a web address", "ftp://127.0.0.1/door.png", false},
        {"a file on the phone", "file:///etc/hostname", false},
        {"no address", "", false},
    };
    auto detail = std::make_shared<NetBarDetailViewController>();
    auto list = std::make_shared<NetBarTableView>();
    for (const auto& c : cases) {
        std::shared_ptr<kit::Image> fromDetail, fromList;
        // The lambdas capture locals and the case by reference, so waitUntilIdle must return
        // before they go out of scope.
        detail->queue().addOperation(
            [&] { fromDetail = NetBarDetailViewController::imageFromURLString(c.address); });
        list->queue().addOperation([&] { fromList = NetBarListController::imageFromURLString(c.address); });
        ASSERT_TRUE(kit::BackgroundQueue::waitUntilIdle());
        // Both screens' readers must agree on every case.
        EXPECT_EQ(fromDetail != nullptr, c.picture) << c.what;
        EXPECT_EQ(fromList != nullptr, c.picture) << c.what;
        if (fromDetail) {
            EXPECT_GT(fromDetail->size().width, 0) << c.what;
        }
    }
    EXPECT_EQ(&detail->queue(), &detail->queue());  // made once, kept
}

// --- Map -----------------------------------------------------------------------------------------

TEST_F(VenueScreensTest, MapFromTheDetailPinCalloutRouteAndHandOffOnBothSizes) {
    // The edit fixes the position, so the map's target and the route end are known.
    const auto v = venue([](const sandbox::VenueRecord& r) { return r.cityKey == "299"; },
                         [](sandbox::VenueRecord& r) {
                             r.latitude = "39.915000";
                             r.longitude = "116.404269";
                         });
    for (const char* device : {"375x667", "320x480"}) {
        launch(device);
        openDetail(v.cybercafeCode);
        waitForPictures();
        // Tapping the address opens the map above the detail.
        ASSERT_TRUE(d().tap(v.coordinateAddress + v.houseNumber));
        d().runUntilIdle();
        ASSERT_EQ(d().topScreenClass(), "MapViewController");
        auto* map = dynamic_cast<MapViewController*>(d().topScreen());
        EXPECT_TRUE(map->isbydetail());

        // The texts are read in single precision: 116.404269 enters as 116.40426635742188.
        const auto expected = BaiduVsMars::transformBaiduToMars({39.915000f, 116.40426635742188});
        // Target is the parsed position put through the Baidu-to-Mars transform.
        EXPECT_EQ(map->Tocoords(), expected);
        EXPECT_TRUE(d().sees(v.storeName))
            << ::testing::PrintToString(d().visibleTexts());  // the callout opened with the pin
        EXPECT_TRUE(d().sees("￥" + v.lowRate + "-" + v.highRate + "/小时"));
        EXPECT_TRUE(map->LowerView()->isHidden());

        // The own position: the bar shows with the first fix.
        EXPECT_EQ(kit::LocationSimulation::shared().promptCount(), 1);
        kit::LocationSimulation::shared().deliver(kOwnFix);
        d().runUntilIdle();
        EXPECT_FALSE(map->LowerView()->isHidden());
        // The fix is shown converted from WGS-84 to GCJ.
        EXPECT_EQ(map->Mycoord(), MarsCoord::transformFromWGSToGCJ(kOwnFix));
        EXPECT_TRUE(map->mapKitView()->isUserLocationVisible());

        // Each "查看路线" draws the route once more and leaves the shown region as it was.
        const auto region = map->mapKitView()->region();
        ASSERT_TRUE(d().tap("查看路线"));
        d().runUntilIdle();
        // One tap draws one overlay, from the own position to the target.
        ASSERT_EQ(map->mapKitView()->overlays().size(), 1u);
        EXPECT_EQ(map->mapKitView()->overlays()[0]->points().front(), map->Mycoord());
        EXPECT_EQ(map->mapKitView()->overlays()[0]->points().back(), map->Tocoords());
        EXPECT_EQ(map->mapKitView()->region().center, region.center);
        EXPECT_EQ(map->mapKitView()->region().span.latitudeDelta, region.span.latitudeDelta);
        ASSERT_TRUE(d().tap("查看路线"));
        d().runUntilIdle();
        // Overlays add up: a second tap leaves two.
        EXPECT_EQ(map->mapKitView()->overlays().size(), 2u);

        ASSERT_TRUE(d().tap("地图导航"));
        const std::string handOff = kit::Application::shared().openedURLs().back();
        // The hand-off opens a maps URL starting with saddr and carrying dirflg=d.
        EXPECT_EQ(handOff.rfind("maps://?saddr=", 0), 0u) << handOff;
        EXPECT_NE(handOff.find("dirflg=d"), std::string::npos) << handOff;

        // Waits for map tiles so the shot below is complete.
        d().waitFor([&] { return map->mapKitView()->pendingTileCount() == 0; });
        d().runUntilIdle();
        testhost::expectShotDraws(*sim_, std::string("venue-map-") + device);

        // The callout leads back to the detail that opened the map, not to a second detail.
        ASSERT_TRUE(tapCallout());
        EXPECT_EQ(d().topScreenClass(), "NetBarDetailViewController");
        // The stack holds the list screen and the one detail only.
        EXPECT_EQ(host_->nav->viewControllers().size(), 2u);
    }
}

TEST_F(VenueScreensTest, MapFromTheListCalloutOpensADetailWhoseAddressComesBack) {
    // A venue of city 164 whose stored position the map uses as given.
    const auto v = venue([](const sandbox::VenueRecord& r) { return r.cityKey == "164"; });
    launch();
    // The map is filled directly, with no detail beneath it.
    auto map = std::make_shared<MapViewController>();
    map->setCybercafeCode(v.cybercafeCode);
    map->setStoreName(v.storeName);
    map->setLatitude(v.latitude);
    map->setLongitude(v.longitude);
    map->setLowRate(v.lowRate);
    map->setHighRate(v.highRate);
    host_->nav->push(map, true);
    d().runUntilIdle();
    // Without a fix, "我的位置" is not even offered; deselecting the pin takes the callout away and
    // selecting it again brings a new one.
    EXPECT_TRUE(map->LowerView()->isHidden());
    auto pin = map->mapKitView()->annotations().front();
    // Deselecting removes the callout, so the store name leaves the screen.
    map->mapKitView()->deselectAnnotation(pin.get(), true);
    EXPECT_FALSE(d().sees(v.storeName));
    map->mapKitView()->selectAnnotation(pin, true);
    d().runUntilIdle();
    ASSERT_TRUE(tapCallout());
    ASSERT_TRUE(d().waitFor([&] { return d().sees(v.coordinateAddress + v.houseNumber); }));
    auto* detail = dynamic_cast<NetBarDetailViewController*>(d().topScreen());
    ASSERT_TRUE(detail);
    // The detail knows it was opened from the map's callout and carries the venue's code.
    EXPECT_TRUE(detail->isbyMapbutton());
    EXPECT_EQ(detail->cafeCode(), v.cybercafeCode);
    ASSERT_TRUE(d().tap(v.coordinateAddress + v.houseNumber));
    d().runUntilIdle();
    // The address tap pops back to the same map instead of pushing another; the stack stays at
    // two.
    EXPECT_EQ(d().topScreen(), map.get());
    EXPECT_EQ(host_->nav->viewControllers().size(), 2u);
}

TEST_F(VenueScreensTest, MapLocationRefusedAndErrors) {
    kit::LocationSimulation::Options refused;
    // The location prompt is refused, so the map shows no own position and no lower bar.
    refused.promptAnswer = kit::LocationSimulation::PromptAnswer::Refuse;
    kit::LocationSimulation::shared().reset(refused);
    launch();
    auto map = std::make_shared<MapViewController>();
    map->setLatitude("not a number");  // reads as 0
    map->setLongitude("116.4");
    host_->nav->push(map, true);
    d().runUntilIdle();
    EXPECT_FALSE(map->mapKitView()->showsUserLocation());
    EXPECT_TRUE(map->LowerView()->isHidden());
    // Latitude reads as 0 and longitude goes through single precision before the transform.
    EXPECT_EQ(map->Tocoords(), BaiduVsMars::transformBaiduToMars({0.0, static_cast<double>(116.4f)}));

    // Authorized, so the failures below reach their alerts.
    kit::LocationSimulation::shared().setAuthorizationStatus(kit::AuthorizationStatus::AuthorizedWhenInUse);
    for (const auto& [code, text] :
         {std::pair{kit::kLocationErrorDenied, "定位服务当前可能尚未打开，请设置打开！"},
          std::pair{2, "错误：2"}}) {
        kit::LocationSimulation::shared().fail(code);
        d().runUntilIdle();
        const auto alert = d().visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message, text);
        d().answerAlert("确定");
    }
}

}  // namespace
