#include "base/WebViewController.h"

#include <gtest/gtest.h>

#include "app/SecondViewController.h"
#include "base/_7173GameViewController.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"

#include "src/app/ScreenHostApp.h"

namespace {

// The screen the web pages are pushed from.
class OpenerScreen : public QQViewController {
public:
    std::string className() const override { return "OpenerScreen"; }
    void viewDidLoad() override { addNavBarWithTitle("钱包", false, false, false, {}); }
};

class WebPageTest : public ::testing::Test {
protected:
    void TearDown() override {
        kit::Log::stopCapture();
        kit::Config::shared().loadFromArgs(0, nullptr);
    }

    // Boots the opener, then pushes `page` as its opener would (or makes it the root).
    template <class Page>
    std::shared_ptr<Page> show(std::shared_ptr<Page> page, const std::string& device = "375x667",
                               const std::string& systemVersion = {}, bool pushed = true) {
        sim.reset();
        sim = std::make_unique<kit::testing::Simulator>(kit::testing::Simulator::Options{device, {}, {}});
        if (!systemVersion.empty()) {
            auto current = kit::Device::current();
            current.systemVersion = systemVersion;
            kit::Device::setCurrent(current);
        }
        std::shared_ptr<kit::ViewController> root = pushed ? std::make_shared<OpenerScreen>() : nullptr;
        if (!root) root = page;
        sim->launch(std::make_shared<testhost::ScreenHostApp>([root] { return root; }));
        if (pushed) root->navigationController()->push(page, true);
        return page;
    }
    kit::testing::Driver& d() { return sim->driver(); }

    std::unique_ptr<kit::testing::Simulator> sim;
};

std::shared_ptr<WebViewController> recordsPage(const std::string& url) {
    auto page = std::make_shared<WebViewController>();
    page->setTitleName("购买记录");
    page->setURLstring(url);
    return page;
}

// --- WebViewController ---------------------------------------------------------------------------

TEST_F(WebPageTest, TitledPageLoadsItsAddressUnderTheBarAndBackPops) {
    auto page = show(recordsPage("http://127.0.0.1:18080/Public/getbuylist/idcard/11010519491231002X"));
    EXPECT_EQ(d().topScreenClass(), "WebViewController");
    EXPECT_TRUE(d().sees("购买记录"));
    EXPECT_EQ(page->webView()->frame(), kit::Rect(0, 64, 375, 667 - 106));
    EXPECT_TRUE(page->webView()->scalesPageToFit());
    EXPECT_EQ(page->webView()->currentURL(),
              "http://127.0.0.1:18080/Public/getbuylist/idcard/11010519491231002X");
    ASSERT_TRUE(d().tapAt({25, 42}));
    EXPECT_EQ(d().topScreenClass(), "OpenerScreen");
}

TEST_F(WebPageTest, BeforeSystemSevenThePageStartsBelowA44PointBar) {
    auto page = show(recordsPage("https://example.test/"), "320x480", "6.1");
    EXPECT_EQ(page->webView()->frame(), kit::Rect(0, 44, 320, 480 - 106));
    EXPECT_EQ(page->navbgView()->frame().height(), 34);
}

TEST_F(WebPageTest, WithoutAnAddressThePageStaysBlank) {
    auto page = show(std::make_shared<WebViewController>());
    EXPECT_TRUE(page->webView()->loadedURLs().empty());
    EXPECT_EQ(page->titleLabel()->text(), "");
}

TEST_F(WebPageTest, AnAddressThatIsNoWebPageIsNotLoaded) {
    kit::Log::startCapture();
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.test/a"}) {
        auto page = show(recordsPage(address));
        EXPECT_TRUE(page->webView()->loadedURLs().empty()) << address;
    }
    EXPECT_TRUE(kit::Log::capturedContains("not loading an address that is not an http or https page"));
    auto upper = show(recordsPage("HTTPS://example.test/"));
    EXPECT_FALSE(upper->webView()->loadedURLs().empty());
}

struct LinkCase {
    const char* url;
    kit::WebNavigationType type;
    std::optional<bool> systemOpens;  // nothing: the device's own answer
    bool handedOut;
    bool loadedInside;
};

class LinkPolicy : public WebPageTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkPolicy, OnlyTappedWebLinksLeaveTheApp) {
    const auto& c = GetParam();
    auto check = [&](kit::WebView& web, const char* screen) {
        kit::Application::shared().setOpenURLResult(c.systemOpens);
        auto loadsBefore = web.loadedURLs().size();
        auto outBefore = kit::Application::shared().openedURLs().size();
        if (c.type == kit::WebNavigationType::LinkClicked) {
            web.simulateLinkTap(c.url);
        } else {
            // A redirect or script navigation: asked with its own type.
            bool allowed = web.delegate()->shouldStartLoadWithRequest(web, c.url, c.type);
            if (allowed) web.loadRequest(c.url);
        }
        bool handedOut = kit::Application::shared().openedURLs().size() > outBefore;
        bool inside = web.loadedURLs().size() > loadsBefore && web.loadedURLs().back() == c.url;
        EXPECT_EQ(handedOut, c.handedOut) << screen << " " << c.url;
        EXPECT_EQ(inside, c.loadedInside) << screen << " " << c.url;
    };
    auto titled = show(recordsPage("http://127.0.0.1:18080/"));
    check(*titled->webView(), "WebViewController");
    auto tab = show(std::make_shared<SecondViewController>(), "375x667", {}, false);
    check(*tab->webView(), "SecondViewController");
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkPolicy,
    ::testing::Values(
        LinkCase{"https://example.test/news", kit::WebNavigationType::LinkClicked, std::nullopt, true, false},
        LinkCase{"http://example.test/news", kit::WebNavigationType::LinkClicked, std::nullopt, true, false},
        // The system could not open it: the page loads it after all.
        LinkCase{"https://example.test/news", kit::WebNavigationType::LinkClicked, false, true, true},
        LinkCase{"https://example.test/news", kit::WebNavigationType::Other, std::nullopt, false, true},
        LinkCase{"https://example.test/form", kit::WebNavigationType::FormSubmitted, std::nullopt, false,
                 true},
        // Schemes match exactly: capitals are no web link and stay inside.
        LinkCase{"HTTP://example.test/news", kit::WebNavigationType::LinkClicked, std::nullopt, false, true},
        LinkCase{"mailto:service@example.test", kit::WebNavigationType::LinkClicked, std::nullopt, true,
                 false},
        LinkCase{"about:blank#top", kit::WebNavigationType::LinkClicked, std::nullopt, false, true}));

TEST_F(WebPageTest, AccountHistoryAddressOnlyForAWellFormedIdNumber) {
    kit::Config::shared().set("accountHistoryHost", "records.example.test:8080");
    EXPECT_EQ(WebViewController::accountHistoryAddress("Public/getbuylist/idcard/", "11010519491231002X")
                  .value_or(""),
              "http://records.example.test:8080/Public/getbuylist/idcard/11010519491231002X");
    EXPECT_EQ(WebViewController::accountHistoryAddress("Public/getcoinlist/idcard/", "110105491231002")
                  .value_or(""),
              "http://records.example.test:8080/Public/getcoinlist/idcard/110105491231002");
    for (const char* bad :
         {"", "1101051949123100", "../../admin/x", "11010519491231002X?a=1", "11010519491231002X/.."})
        EXPECT_FALSE(WebViewController::accountHistoryAddress("Public/getbuylist/idcard/", bad)) << bad;
    kit::Config::shared().set("accountHistoryHost", kit::Value());
    EXPECT_FALSE(WebViewController::accountHistoryAddress("Public/getbuylist/idcard/", "11010519491231002X"));
}

// --- SecondViewController ------------------------------------------------------------------------

TEST_F(WebPageTest, WebAppTabLoadsTheHostRootAndSpinsWhileLoading) {
    kit::Config::shared().set("webAppHost", "apps.example.test");
    kit::Log::startCapture();
    auto tab = show(std::make_shared<SecondViewController>(), "375x667", {}, false);
    EXPECT_TRUE(d().sees("应用"));
    EXPECT_EQ(tab->webView()->currentURL(), "http://apps.example.test/");
    EXPECT_EQ(tab->webView()->frame(), kit::Rect(0, 64, 375, 667 - 106));
    EXPECT_TRUE(tab->indicator()->isAnimating());
    EXPECT_EQ(tab->indicator()->frame(), kit::Rect((375 - 132) / 2.0, 64 + (561 - 132) / 2.0, 132, 132));
    EXPECT_TRUE(kit::Log::capturedContains("开始加载网页"));
    tab->webView()->finishLoad("应用中心");
    EXPECT_FALSE(tab->indicator()->isAnimating());
    EXPECT_TRUE(kit::Log::capturedContains("完成网页加载"));
    EXPECT_FALSE(d().visibleAlert());
}

TEST_F(WebPageTest, WebAppTabSaysWhenThePageFailed) {
    auto tab = show(std::make_shared<SecondViewController>(), "375x667", {}, false);
    tab->webView()->failLoad("未能连接到服务器。");
    auto alert = d().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "加载网页失败");
    EXPECT_EQ(alert->message, "未能连接到服务器。");
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"知道了"}));
    ASSERT_TRUE(d().answerAlert("知道了"));
    EXPECT_FALSE(d().visibleAlert());
}

// --- _7173GameViewController ---------------------------------------------------------------------

TEST_F(WebPageTest, GridEntryPageLoadsEverythingInsideAndStopsSpinningOnFailure) {
    auto page = std::make_shared<_7173GameViewController>();
    page->setWebUrl("https://games.example.test/list");
    page->setBlockTitle("精品手游");
    show(page);
    EXPECT_TRUE(d().sees("精品手游"));
    EXPECT_EQ(page->webView()->frame(), kit::Rect(0, 64, 375, 667 - 54));
    EXPECT_EQ(page->webView()->currentURL(), "https://games.example.test/list");
    EXPECT_TRUE(page->indicator()->isAnimating());

    page->webView()->simulateLinkTap("https://games.example.test/play");
    EXPECT_EQ(page->webView()->currentURL(), "https://games.example.test/play");
    EXPECT_TRUE(kit::Application::shared().openedURLs().empty());

    page->webView()->failLoad("超时");
    EXPECT_FALSE(page->indicator()->isAnimating());
    EXPECT_FALSE(d().visibleAlert());
    ASSERT_TRUE(d().tapAt({25, 42}));
    EXPECT_EQ(d().topScreenClass(), "OpenerScreen");
}

TEST_F(WebPageTest, GridEntryWithALinkThatIsNoWebPageLoadsNothing) {
    auto page = std::make_shared<_7173GameViewController>();
    page->setWebUrl("itms-services://?action=download-manifest");
    page->setBlockTitle("下载");
    show(page);
    EXPECT_TRUE(page->webView()->loadedURLs().empty());
    EXPECT_TRUE(kit::Application::shared().openedURLs().empty());
}

// --- Pictures ------------------------------------------------------------------------------------

TEST_F(WebPageTest, WebPagesDrawOnBothScreenSizes) {
    for (const char* device : {"375x667", "320x480"}) {
        const std::string suffix = std::string("-") + device;
        show(recordsPage("http://127.0.0.1:18080/Public/getbuylist/idcard/11010519491231002X"), device);
        testhost::expectShotDraws(*sim, "WebViewController" + suffix);
        auto tab = show(std::make_shared<SecondViewController>(), device, {}, false);
        tab->webView()->finishLoad("应用中心");
        testhost::expectShotDraws(*sim, "SecondViewController" + suffix);
        auto game = std::make_shared<_7173GameViewController>();
        game->setWebUrl("https://games.example.test/list");
        game->setBlockTitle("精品手游");
        show(game, device);
        testhost::expectShotDraws(*sim, "_7173GameViewController" + suffix);
    }
}

}  // namespace
