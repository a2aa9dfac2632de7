/*
 * Tests the home tab, FirstViewController, inside TabScreenFixture against a sandboxed server.
 * They cover the grid's layout against the tab bar and the big buttons gated on stored keys and on
 * the delegate's Iscert flag. They also cover the nearby and customer-service screens, the jump
 * list that fills the eight grid cells with entries opening inline or as a web page, odd and
 * failed replies, and the restart of the venue log-in on each WIFI tap. launchHome() waits until
 * the jump-list endpoint has answered once; cell(k) maps the flat index k to item k % 4 of section
 * k / 4.
 */
#include "app/FirstViewController.h"

#include <gtest/gtest.h>

#include "app/MyCollectionViewCell.h"
#include "base/_7173GameViewController.h"
#include "kit/ui/Application.h"
#include "kit/ui/Image.h"
#include "venue/VenueNetLogin.h"
#include "wallet/ChargeViewController.h"

#include "src/app/TabScreenFixture.h"

using namespace tab_test;

namespace {

constexpr const char* kJumpList = "Appapi/GetJumpList/index";
constexpr const char* kIdentityGate = "该功能需进行实名认证，是否继续？";
constexpr const char* kPhoneGate = "该功能需进行手机认证，是否继续？";

class HomeTabTest : public TabScreenFixture {
protected:
    FirstViewController& home() const { return *tabs()->firstVC(); }
    // Launches and waits until the home page had the jump list's answer.
    void launchHome() {
        // Waiting for one answered jump-list request and then for idle means the grid already
        // shows the reply's entries.
        launch();
        ASSERT_TRUE(waitForAnswered(kJumpList, 1));
        driver().runUntilIdle();
    }
    MyCollectionViewCell* cell(int k) const {
        auto cell =
            home().MainCollectionView()->cellForItemAtIndexPath(kit::IndexPath::forItem(k % 4, k / 4));
        return dynamic_cast<MyCollectionViewCell*>(cell.get());
    }
    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        // Cells that are not loaded read "(no cell)" rather than failing the lookup.
        for (int k = 0; k < 8; ++k) out.push_back(cell(k) ? cell(k)->titleLabel()->text() : "(no cell)");
        return out;
    }
    void tapEntry(int k) {
        ASSERT_NE(cell(k), nullptr);
        ASSERT_TRUE(driver().tap(cell(k))) << driver().lastError();
    }
    void backToTabs() {
        // Only one step back is taken, so this helper fits screens pushed directly from the tab
        // screen.
        if (top() != "QRMainViewController") {
            ASSERT_TRUE(driver().back());
        }
        ASSERT_EQ(top(), "QRMainViewController");
    }
};

// Captions the grid shows when the jump list supplies no entries.
const std::vector<std::string> kLocalCaptions = {"餐饮", "住宿",     "购物", "娱乐",
                                                 "出行", "游戏资讯", "旅游", "应用"};

}  // namespace

// The grid ends where the tab bar begins. On the small phone its second row starts below that
// end, as the page is laid out; the grid scrolls to bring the row into view above the tab bar.
TEST_F(HomeTabTest, TheGridsSecondRowScrollsIntoViewAboveTheTabBar) {
    for (const char* device : {"375x667", "320x480"}) {
        SCOPED_TRACE(device);
        newDevice(device);
        launch();
        auto& grid = *home().MainCollectionView();
        // Both rectangles are converted to window coordinates so the grid and the tab bar can be
        // compared.
        const double tabBarTop = tabs()->tabBar()->convertRect(tabs()->tabBar()->bounds(), nullptr).y();
        EXPECT_LE(grid.convertRect(grid.bounds(), nullptr).maxY(), tabBarTop);
        auto secondRow = [&] {
            return grid.convertRect(grid.frameForItemAtIndexPath(kit::IndexPath::forItem(0, 1)), nullptr);
        };
        // The grid is scrolled only when the second row starts out below the tab bar, as on the
        // small phone.
        if (secondRow().maxY() > tabBarTop) {
            ASSERT_TRUE(driver().scroll(kit::testing::Driver::Direction::Down, 200));
        }
        EXPECT_LE(secondRow().maxY(), tabBarTop);
    }
}

TEST_F(HomeTabTest, TheBigButtonsOpenTheirScreensOnlyWhenTheirKeysAreStored) {
    struct Case {
        const char* name;
        bool phone, idcard, name_, photo, gesture;
    } cases[] = {
        {"nothing verified", false, false, false, false, false},
        {"phone only", true, false, false, false, false},
        {"identity without gesture", true, true, true, true, false},
        {"identity without name", true, true, false, true, true},
        {"identity without phone", false, true, true, true, true},
        {"everything", true, true, true, true, true},
    };
    // The app is launched once; each case then rewrites the five keys in the store before tapping.
    storeAccount();
    launchHome();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* key : {kUserTelPhone, kUserIdCard, kUserName, kUserPhotoData, kUserGesturePassword})
            store().remove(key);
        if (c.phone) store().set(kUserTelPhone, kTel);
        if (c.idcard) store().set(kUserIdCard, kId);
        if (c.name_) store().set(kUserName, kName);
        if (c.photo) store().set(kUserPhotoData, kPhoto);
        if (c.gesture) store().set(kUserGesturePassword, "digest");
        // Scanning and charging open only when all five keys are stored; any missing key brings up
        // the identity gate.
        const bool all = c.phone && c.idcard && c.name_ && c.photo && c.gesture;

        for (const char* button : {"扫一扫", "充值"}) {
            SCOPED_TRACE(button);
            tap(button);
            if (all) {
                EXPECT_EQ(top(),
                          std::string(button) == "扫一扫" ? "TwoCodeViewController" : "ChargeViewController");
                if (auto* charge = dynamic_cast<ChargeViewController*>(driver().topScreen())) {
                    // The charge screen is opened with its pop-to-root flag off.
                    EXPECT_FALSE(charge->b_popToRoot);
                }
                backToTabs();
            } else {
                auto alert = driver().visibleAlert();
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->title, "温馨提示");
                EXPECT_EQ(alert->message, kIdentityGate);
                EXPECT_EQ(alert->buttons, (std::vector<std::string>{"取消", "确定"}));
                // The identity gate alert carries tag 0 and the phone gate carries tag 1.
                EXPECT_EQ(kit::AlertView::visibleAlert()->tag(), 0);
                answer("取消");
                EXPECT_EQ(top(), "QRMainViewController");
            }
        }

        tap("WIFI");
        // The WIFI button needs only the phone key; with it a venue log-in is created and no alert
        // appears.
        if (c.phone) {
            EXPECT_FALSE(driver().visibleAlert());
            EXPECT_NE(home().venueNetLogin(), nullptr);
        } else {
            EXPECT_EQ(alertMessage(), kPhoneGate);
            EXPECT_EQ(kit::AlertView::visibleAlert()->tag(), 1);
            answer("取消");
        }
        EXPECT_EQ(top(), "QRMainViewController");
    }
}

TEST_F(HomeTabTest, NearbyAndCustomerServiceNeedNoKeys) {
    launchHome();
    // The nearby screen reads the common-city list from the standard settings.
    kit::Settings::standard().set(CityPickerCommonCityArray,
                                  kit::Value::Array{"299"});  // the list has a city
    tap("附近");
    EXPECT_EQ(top(), "NetBarViewController");
    backToTabs();
    tap("客服");
    EXPECT_EQ(top(), "HelpMainViewControllerNew");
    EXPECT_TRUE(kit::Log::capturedContains("帮助"));
    EXPECT_TRUE(kit::Log::capturedContains("clicked the NetBarButton"));
}

TEST_F(HomeTabTest, NearbyListsTheVenuesOfTheCurrentCityAndOpensOnesDetail) {
    launchHome();
    kit::Settings::standard().set(CityPickerCommonCityArray, kit::Value::Array{"299"});
    tap("附近");
    ASSERT_EQ(top(), "NetBarViewController");
    // The sandbox's Beijing venues arrive; a tap on one opens its detail.
    ASSERT_TRUE(waitFor([&] { return driver().findTextContaining("北京") && driver().sees("￥"); }));
    // The list has to settle before a price is tapped, so the tap lands on a row that stays.
    ASSERT_TRUE(waitForQuiet());
    auto* price = driver().findTextContaining("￥");
    ASSERT_TRUE(price);
    ASSERT_TRUE(driver().tap(price)) << driver().lastError();
    EXPECT_EQ(top(), "NetBarDetailViewController");
}

TEST_F(HomeTabTest, TheGateAlertsLeadToTheMissingVerification) {
    storeAccount();
    launchHome();
    struct Case {
        const char* name;
        std::vector<const char*> keys;
        bool underReview;
        const char* button;
        const char* expectedTop;
        const char* alert;
    } cases[] = {
        {"all but the gesture",
         {kUserTelPhone, kUserIdCard, kUserName, kUserPhotoData},
         false,
         "扫一扫",
         "NotifyViewController",
         nullptr},
        // The answer tests four keys, without the name: with the other four stored there is
        // nothing left to verify and the alert only closes.
        {"all but the name",
         {kUserTelPhone, kUserIdCard, kUserPhotoData, kUserGesturePassword},
         false,
         "充值",
         "QRMainViewController",
         nullptr},
        {"all but the photo",
         {kUserTelPhone, kUserIdCard, kUserName, kUserGesturePassword},
         false,
         "扫一扫",
         "NotifyViewController",
         nullptr},
        {"nothing", {}, false, "充值", "NotifyViewController", nullptr},
        {"photo under review",
         {kUserTelPhone},
         true,
         "扫一扫",
         "QRMainViewController",
         "正在进行认证审核，请勿重复认证"},
        {"phone gate", {}, true, "WIFI", "PhoneSelfViewController", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* key : {kUserTelPhone, kUserIdCard, kUserName, kUserPhotoData, kUserGesturePassword})
            store().remove(key);
        for (const char* key : c.keys) store().set(key, "x");
        // Iscert stands for a photo under review; with it set, the confirmed gate shows the
        // under-review alert instead of a screen.
        app_->setIscert(c.underReview);
        tap(c.button);
        // Each case confirms the gate alert; where it leads depends on which keys are missing.
        answer("确定");
        EXPECT_EQ(top(), c.expectedTop);
        if (c.alert) {
            EXPECT_EQ(alertMessage(), c.alert);
            answer("确定");
        } else {
            EXPECT_FALSE(driver().visibleAlert());
        }
        backToTabs();
    }
    // Iscert is cleared so the delegate's flag does not stay set after the test.
    app_->setIscert(false);
}

TEST_F(HomeTabTest, TheJumpListFillsTheGridAndEachEntryOpensInlineOrAsAWebPage) {
    launchHome();
    ASSERT_EQ(home().productList().size(), 8u);
    // "精品手游" is captioned "应用".
    EXPECT_EQ(captions(),
              (std::vector<std::string>{"餐饮", "住宿", "购物", "娱乐", "出行", "应用", "旅游", "应用"}));
    // Icon addresses are built on the sandbox server's base URL.
    EXPECT_EQ(cell(0)->imageViewSubject()->imageURL(), server_->baseUrl() + "Public/icon/0.png");
    EXPECT_EQ(requests(kJumpList)[0].method, "GET");

    struct Case {
        int entry;
        const char* title;  // the web page's title; nullptr: inline
    } cases[] = {{5, "精品手游"}, {3, "娱乐"}, {0, "餐饮"}, {7, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // An inline entry switches to the second tab, so each case returns to the home tab first.
        tap("首页");
        tapEntry(c.entry);
        if (c.title) {
            ASSERT_EQ(top(), "_7173GameViewController");
            auto* page = dynamic_cast<_7173GameViewController*>(driver().topScreen());
            EXPECT_EQ(page->blockTitle(), c.title);
            // Web entries open a game page titled by the entry, loading the link built on the
            // server base plus the entry index.
            EXPECT_EQ(page->webUrl(), server_->baseUrl() + "Public/jump/" + std::to_string(c.entry));
            EXPECT_TRUE(kit::Log::capturedContains("外链"));
            backToTabs();
        } else {
            EXPECT_EQ(top(), "QRMainViewController");
            // An inline entry switches the tab screen to state 1 and makes tab index 1 active.
            EXPECT_EQ(tabs()->curState(), 1);
            EXPECT_EQ(tabs()->tabBar()->activeIndex(), 1u);
            EXPECT_TRUE(kit::Log::capturedContains("内联"));
        }
    }
}

TEST_F(HomeTabTest, ChainsMissingNumericOrOddAreReadByTheirOwnRules) {
    // Five items arrive, but the plain string is not an entry, so four remain.
    script(kJumpList, R"J({"state":1,"list":[
        {"icon":"http://127.0.0.1:1/a.png","title":"数字零","link":"http://127.0.0.1:1/a","chain":0},
        {"icon":"ftp://127.0.0.1/b.png","title":"无链","link":"http://127.0.0.1:1/b"},
        {"icon":"","title":"坏链接","link":"javascript:alert(1)","chain":"1"},
        "not an entry",
        {"title":"短"}]})J");
    launchHome();
    ASSERT_EQ(home().productList().size(), 4u);
    // Cells past the list's end keep their local entry; selecting them does nothing.
    EXPECT_EQ(captions(), (std::vector<std::string>{"数字零", "无链", "坏链接", "短", "出行", "游戏资讯",
                                                    "旅游", "应用"}));
    // Icons go to the picture loader as given; one that is no web address leaves the local picture.
    EXPECT_EQ(cell(1)->imageViewSubject()->imageURL(), "ftp://127.0.0.1/b.png");
    driver().runUntilIdle();
    // After the loader runs, the cell still shows its local picture.
    ASSERT_TRUE(cell(1)->imageViewSubject()->image());
    EXPECT_EQ(cell(1)->imageViewSubject()->image()->name(), "m1");

    tapEntry(0);  // the number 0 is inline
    EXPECT_EQ(tabs()->curState(), 1);
    tap("首页");
    tapEntry(1);  // no chain: a web page
    EXPECT_EQ(top(), "_7173GameViewController");
    backToTabs();
    tapEntry(2);  // a link that is no web address: the page opens and its web view loads nothing
    ASSERT_EQ(top(), "_7173GameViewController");
    auto* page = dynamic_cast<_7173GameViewController*>(driver().topScreen());
    EXPECT_EQ(page->webUrl(), "javascript:alert(1)");
    ASSERT_TRUE(driver().waitFor([&] { return !page->webView()->isLoading(); }));
    EXPECT_EQ(page->webView()->visibleText(), "");
    EXPECT_TRUE(kit::Application::shared().openedURLs().empty());
    backToTabs();
    // Cell 6 lies past the four entries and does nothing when tapped: the tab state stays 0.
    tapEntry(6);
    EXPECT_EQ(top(), "QRMainViewController");
    EXPECT_EQ(tabs()->curState(), 0);
}

TEST_F(HomeTabTest, AJumpListThatFailsLeavesTheLocalEntriesWhichOpenNothing) {
    struct Case {
        const char* reply;
        const char* alert;  // nullptr: none
    } cases[] = {
        {R"({"state":0,"message":"列表维护中"})", "列表维护中"}, {R"({"state":0})", "获取失败，原因未知"},
        {"<html>502</html>", "网络连接失败，请检查网络"},        {R"({"state":1,"list":[]})", nullptr},
        {R"({"state":1,"list":{"icon":"x"}})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Each case starts on a new install of the standard device.
        newDevice("375x667");
        script(kJumpList, c.reply);
        launchHome();
        EXPECT_TRUE(home().productList().empty());
        EXPECT_EQ(captions(), kLocalCaptions);
        if (c.alert) {
            EXPECT_EQ(alertMessage(), c.alert);
            answer("确定");
        } else {
            EXPECT_FALSE(driver().visibleAlert());
        }
        tapEntry(2);
        EXPECT_EQ(top(), "QRMainViewController");
        EXPECT_EQ(tabs()->curState(), 0);
        // Recorded requests are cleared so the next case's wait for one answered jump-list request
        // counts only its own.
        server_->script().clearRequests();
    }
}

TEST_F(HomeTabTest, EachWifiTapStartsANewVenueLogInAndEndsThePreviousOne) {
    // Only the phone key is stored, which is enough to pass the WIFI gate.
    storePhone();
    launchHome();
    tap("WIFI");
    auto first = home().venueNetLogin();
    ASSERT_NE(first, nullptr);
    tap("WIFI");
    auto second = home().venueNetLogin();
    ASSERT_NE(second, nullptr);
    // A second tap creates a new log-in object and stops the first, which is left with no live
    // senders.
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->isRunning());
    EXPECT_FALSE(first->hasLiveSenders());
    // The page holds the newest run's sender threads; the first run's were joined when it ended.
    ASSERT_TRUE(home().tdSendData());
    EXPECT_EQ(home().tdSendData(), second->tdSendData());
    EXPECT_EQ(home().tdBroad(), second->tdBroad());
    ASSERT_TRUE(first->tdSendData());
    // The first run's sender and broadcast threads are no longer joinable, so they were joined
    // when it ended.
    EXPECT_FALSE(first->tdSendData()->joinable());
    EXPECT_FALSE(first->tdBroad()->joinable());
}
