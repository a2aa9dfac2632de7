/*
 * Runs the web page screens in a simulator against a local sandbox operator: the titled records
 * page (WebViewController), the web app tab (SecondViewController) and the grid entry page
 * (_7173GameViewController). Each test gets a new fixture, which starts its own sandbox server.
 * show() tears down any earlier simulator, boots a new one with the requested screen size and
 * system version, and either pushes the page from OpenerScreen or makes it the root. The
 * assertions read the web view's loaded addresses, frames, visible text and activity indicator.
 * LinkPolicy runs one table of link cases against both the titled page and the tab.
 */
#include "base/WebViewController.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/SecondViewController.h"
#include "base/_7173GameViewController.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/net/URLCache.h"
#include "kit/testing/Simulator.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"

#include "src/app/ScreenHostApp.h"
#include "support/OperatorSandbox.h"

namespace {

// The screen the web pages are pushed from.
class OpenerScreen : public QQViewController {
public:
    // The driver's topScreenClass() reports this name, which the back-tap tests compare with to
    // show that the page was popped.
    std::string className() const override { return "OpenerScreen"; }
    void viewDidLoad() override { addNavBarWithTitle("钱包", false, false, false, {}); }
};

class WebPageTest : public ::testing::Test {
protected:
    // Stops any log capture a test began and reloads the configuration with no arguments, after
    // tests that set webAppHost or accountHistoryHost.
    void TearDown() override {
        kit::Log::stopCapture();
        kit::Config::shared().loadFromArgs(0, nullptr);
    }

    // Boots the opener, then pushes `page` as its opener would (or makes it the root).
    template <class Page>
    std::shared_ptr<Page> show(std::shared_ptr<Page> page, const std::string& device = "375x667",
                               const std::string& systemVersion = {}, bool pushed = true) {
        // The previous simulator is destroyed before the new one is made, so two never exist at
        // once; tests that call show() in a loop rely on this.
        sim.reset();
        sim = std::make_unique<kit::testing::Simulator>(kit::testing::Simulator::Options{device, {}, {}});
        // An empty version keeps whatever the new simulator's device reports; otherwise only the
        // system version of the current device is replaced, e.g. 6.1 for the older bar layout.
        if (!systemVersion.empty()) {
            auto current = kit::Device::current();
            current.systemVersion = systemVersion;
            kit::Device::setCurrent(current);
        }
        // With pushed false the page itself is the root and nothing is pushed; the tab screens are
        // shown this way.
        std::shared_ptr<kit::ViewController> root = pushed ? std::make_shared<OpenerScreen>() : nullptr;
        if (!root) root = page;
        // The host app's factory returns the same root object, captured by value, so the test
        // keeps its own handle on it.
        sim->launch(std::make_shared<testhost::ScreenHostApp>([root] { return root; }));
        // The push goes through the opener's navigation controller, so the page gets a back item
        // that leads to OpenerScreen.
        if (pushed) root->navigationController()->push(page, true);
        return page;
    }
    kit::testing::Driver& d() { return sim->driver(); }
    // Waits until the page's load ended (finished or failed).
    void waitForPage(kit::WebView& web) {
        // Polls through the driver until isLoading() turns false; on a timeout the test fails and
        // prints the address the web view was on.
        ASSERT_TRUE(d().waitFor([&] { return !web.isLoading(); })) << web.currentURL();
    }
    // The sandbox operator's page at `path`.
    std::string pageAt(const std::string& path) const { return operator_->baseUrl() + path; }

    // Declared before sim, so the simulator is destroyed first and the server outlives every page
    // that talks to it.
    std::unique_ptr<sandbox::OperatorServer> operator_ = testsupport::startOperator();
    std::unique_ptr<kit::testing::Simulator> sim;
};

// An address on a loopback port that nothing listens on.
std::string closedAddress() {
    // Binding to port 0 lets the system pick a free loopback port, which getsockname reads back;
    // the socket is closed without ever listening, so connecting there is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// The user whose records the sandbox returns; the first test adds a purchase under a different
// number to show that it is filtered out.
constexpr const char* kIdNumber = "11010519491231002X";

// Builds the titled records page as a caller would: the title first, then the address it will
// load.
std::shared_ptr<WebViewController> recordsPage(const std::string& url) {
    auto page = std::make_shared<WebViewController>();
    page->setTitleName("购买记录");
    page->setURLstring(url);
    return page;
}

// --- WebViewController ---------------------------------------------------------------------------

TEST_F(WebPageTest, TitledPageShowsTheRecordsUnderTheBarAndBackPops) {
    // Two entries for kIdNumber (a purchase and a consumption) and a purchase for another number;
    // only the first may appear on the page.
    operator_->withModel([](sandbox::OperatorModel& model) {
        model.history.push_back({kIdNumber, sandbox::HistoryKind::Purchase, 1459400000, "购买100币", 100});
        model.history.push_back({kIdNumber, sandbox::HistoryKind::Consumption, 1459403600, "星际网吧", -5});
        model.history.push_back(
            {"110105194912310037", sandbox::HistoryKind::Purchase, 1459407200, "购买50币", 50});
    });
    // The default configuration yields an address here; the optional is dereferenced without a
    // check.
    auto address = *WebViewController::accountHistoryAddress("Public/getbuylist/idcard/", kIdNumber);
    auto page = show(recordsPage(address));
    EXPECT_EQ(d().topScreenClass(), "WebViewController");
    EXPECT_TRUE(d().sees("购买记录"));
    // The web view starts at 64, below the status and navigation bars, and is 106 shorter than the
    // screen: 667 - 106 = 561 high, so it ends at 625.
    EXPECT_EQ(page->webView()->frame(), kit::Rect(0, 64, 375, 667 - 106));
    EXPECT_TRUE(page->webView()->scalesPageToFit());
    EXPECT_EQ(page->webView()->currentURL(), address);
    // Emptying the cache reloads the page it has just asked for.
    EXPECT_EQ(page->webView()->loadedURLs(), (std::vector<std::string>{address, address}));
    waitForPage(*page->webView());
    // Only this user's purchases, newest first.
    const std::string text = page->webView()->visibleText();
    EXPECT_NE(text.find("2016-03-31 12:53 购买100币 +100"), std::string::npos) << text;
    EXPECT_EQ(text.find("星际网吧"), std::string::npos);
    EXPECT_EQ(text.find("购买50币"), std::string::npos);
    // Once a web page screen has loaded, the shared cache holds nothing and takes nothing.
    auto& cache = kit::URLCache::shared();
    EXPECT_EQ(cache.memoryCapacity(), 0u);
    EXPECT_EQ(cache.diskCapacity(), 0u);
    EXPECT_FALSE(cache.storeResponse(address, 200, {{"cache-control", "max-age=60"}}, {'x'}));
    EXPECT_EQ(cache.currentDiskUsage(), 0u);
    // A point at the left of the navigation bar, where the back item sits; tapping it pops back to
    // OpenerScreen.
    ASSERT_TRUE(d().tapAt({25, 42}));
    EXPECT_EQ(d().topScreenClass(), "OpenerScreen");
}

TEST_F(WebPageTest, BeforeSystemSevenThePageStartsBelowA44PointBar) {
    auto page = show(recordsPage(pageAt("")), "320x480", "6.1");
    // On 6.1 with a 320x480 screen the page starts at 44 instead of 64 and is still 106 shorter
    // than the screen, 374 high; the bar's background is 34 high.
    EXPECT_EQ(page->webView()->frame(), kit::Rect(0, 44, 320, 480 - 106));
    EXPECT_EQ(page->navbgView()->frame().height(), 34);
}

TEST_F(WebPageTest, WithoutAnAddressThePageStaysBlank) {
    // Without a setURLstring call the web view is asked to load nothing, and the title label stays
    // empty.
    auto page = show(std::make_shared<WebViewController>());
    EXPECT_TRUE(page->webView()->loadedURLs().empty());
    EXPECT_EQ(page->titleLabel()->text(), "");
}

// The address goes to the web view as given; the web view fetches nothing but web pages, and the
// titled page shows nothing of a failed load.
TEST_F(WebPageTest, AnAddressThatIsNoWebPageShowsAnEmptyPage) {
    // Each address reaches the web view unchanged, finishes loading with no text and raises no
    // alert; show() boots a new simulator for each one.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ftp://127.0.0.1/a"}) {
        auto page = show(recordsPage(address));
        EXPECT_EQ(page->webView()->loadedURLs().front(), address);
        waitForPage(*page->webView());
        EXPECT_EQ(page->webView()->visibleText(), "") << address;
        EXPECT_FALSE(d().visibleAlert()) << address;
    }
    // Replaces the first four characters of the sandbox address with HTTP; the capitalised scheme
    // still loads the sandbox's welcome page.
    auto upper = show(recordsPage("HTTP" + pageAt("").substr(4)));
    EXPECT_FALSE(upper->webView()->loadedURLs().empty());
    waitForPage(*upper->webView());
    EXPECT_NE(upper->webView()->visibleText().find("欢迎使用Ovidra应用中心"), std::string::npos);
}

// One row of the link table: the address (with {host} replaced), how the navigation began, what
// the system answers when asked to open it, whether the app handed it to the system, and whether
// the web view loaded it itself.
struct LinkCase {
    const char* url;
    kit::WebNavigationType type;
    std::optional<bool> systemOpens;  // nothing: the device's own answer
    bool handedOut;
    bool loadedInside;
};

class LinkPolicy : public WebPageTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkPolicy, OnlyTappedWebLinksLeaveTheApp) {
    // The parameter is copied so that c.url can point at the local string below, which lives until
    // the test ends.
    auto c = GetParam();
    // Pages go to the sandbox, so that nothing leaves the machine.
    std::string url = c.url;
    // 6 is the length of "{host}".
    if (auto at = url.find("{host}"); at != std::string::npos) url.replace(at, 6, operator_->host());
    c.url = url.c_str();
    auto check = [&](kit::WebView& web, const char* screen) {
        // Set before each screen's check, because openedURLs and loadedURLs are counted from this
        // point.
        kit::Application::shared().setOpenURLResult(c.systemOpens);
        auto loadsBefore = web.loadedURLs().size();
        auto outBefore = kit::Application::shared().openedURLs().size();
        // Taps go through the web view's own link handling; other navigation types are put
        // straight to the delegate and, if allowed, loaded as the web view itself would load them.
        if (c.type == kit::WebNavigationType::LinkClicked) {
            web.simulateLinkTap(c.url);
        } else {
            // A redirect or script navigation: asked with its own type.
            bool allowed = web.delegate()->shouldStartLoadWithRequest(web, c.url, c.type);
            if (allowed) web.loadRequest(c.url);
        }
        // handedOut: the app asked the system to open something; inside: the web view's last load
        // is exactly this address.
        bool handedOut = kit::Application::shared().openedURLs().size() > outBefore;
        bool inside = web.loadedURLs().size() > loadsBefore && web.loadedURLs().back() == c.url;
        EXPECT_EQ(handedOut, c.handedOut) << screen << " " << c.url;
        EXPECT_EQ(inside, c.loadedInside) << screen << " " << c.url;
    };
    auto titled = show(recordsPage(pageAt("")));
    check(*titled->webView(), "WebViewController");
    auto tab = show(std::make_shared<SecondViewController>(), "375x667", {}, false);
    check(*tab->webView(), "SecondViewController");
}

// Tapped http and https links go to the system and are not loaded unless the system refuses them;
// other navigation types, capitalised schemes and about: stay inside; a tapped mailto link is
// handed out and not loaded.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkPolicy,
    ::testing::Values(
        LinkCase{"https://{host}/news", kit::WebNavigationType::LinkClicked, std::nullopt, true, false},
        LinkCase{"http://{host}/news", kit::WebNavigationType::LinkClicked, std::nullopt, true, false},
        // The system could not open it: the page loads it after all.
        LinkCase{"https://{host}/news", kit::WebNavigationType::LinkClicked, false, true, true},
        LinkCase{"https://{host}/news", kit::WebNavigationType::Other, std::nullopt, false, true},
        LinkCase{"https://{host}/form", kit::WebNavigationType::FormSubmitted, std::nullopt, false, true},
        // Schemes match exactly: capitals are no web link and stay inside.
        LinkCase{"HTTP://{host}/news", kit::WebNavigationType::LinkClicked, std::nullopt, false, true},
        LinkCase{"mailto:service@example.test", kit::WebNavigationType::LinkClicked, std::nullopt, true,
                 false},
        LinkCase{"about:blank#top", kit::WebNavigationType::LinkClicked, std::nullopt, false, true}));

TEST_F(WebPageTest, AccountHistoryAddressOnlyForAWellFormedIdNumber) {
    // Host and port come from the configuration; the address is plain http, then the host, the
    // prefix and the number unchanged.
    kit::Config::shared().set("accountHistoryHost", "records.example.test:8080");
    EXPECT_EQ(WebViewController::accountHistoryAddress("Public/getbuylist/idcard/", "11010519491231002X")
                  .value_or(""),
              "http://records.example.test:8080/Public/getbuylist/idcard/11010519491231002X");
    // A 15-digit number is accepted as well as an 18-character one ending in X.
    EXPECT_EQ(WebViewController::accountHistoryAddress("Public/getcoinlist/idcard/", "110105491231002")
                  .value_or(""),
              "http://records.example.test:8080/Public/getcoinlist/idcard/110105491231002");
    // Empty, 16 digits, path segments, a query and a trailing .. segment each give no address.
    for (const char* bad :
         {"", "1101051949123100", "../../admin/x", "11010519491231002X?a=1", "11010519491231002X/.."})
        EXPECT_FALSE(WebViewController::accountHistoryAddress("Public/getbuylist/idcard/", bad)) << bad;
    // With the host cleared, even a well-formed number gives no address.
    kit::Config::shared().set("accountHistoryHost", kit::Value());
    EXPECT_FALSE(WebViewController::accountHistoryAddress("Public/getbuylist/idcard/", "11010519491231002X"));
}

// --- SecondViewController ------------------------------------------------------------------------

TEST_F(WebPageTest, WebAppTabLoadsTheHostRootAndSpinsWhileLoading) {
    // Capture starts before show() so that the log line written when loading begins is caught.
    kit::Log::startCapture();
    auto tab = show(std::make_shared<SecondViewController>(), "375x667", {}, false);
    EXPECT_TRUE(d().sees("应用"));
    EXPECT_EQ(tab->webView()->currentURL(), pageAt(""));
    // The root address is loaded twice, as on the records page.
    EXPECT_EQ(tab->webView()->loadedURLs(), (std::vector<std::string>{pageAt(""), pageAt("")}));
    EXPECT_EQ(tab->webView()->frame(), kit::Rect(0, 64, 375, 667 - 106));
    EXPECT_TRUE(tab->indicator()->isAnimating());
    // The 132-point indicator is centred in the 561-high web view: x = (375 - 132) / 2 = 121.5, y
    // = 64 + (561 - 132) / 2 = 278.5.
    EXPECT_EQ(tab->indicator()->frame(), kit::Rect((375 - 132) / 2.0, 64 + (561 - 132) / 2.0, 132, 132));
    EXPECT_TRUE(kit::Log::capturedContains("开始加载网页"));
    waitForPage(*tab->webView());
    EXPECT_FALSE(tab->indicator()->isAnimating());
    EXPECT_TRUE(kit::Log::capturedContains("完成网页加载"));
    EXPECT_EQ(tab->webView()->pageTitle(), "Ovidra应用");
    EXPECT_FALSE(d().visibleAlert());
}

TEST_F(WebPageTest, WebAppTabSaysWhenThePageFailed) {
    // Set before show(), so the tab loads from a refused port, its load fails and the alert
    // appears.
    kit::Config::shared().set("webAppHost", closedAddress());
    auto tab = show(std::make_shared<SecondViewController>(), "375x667", {}, false);
    waitForPage(*tab->webView());
    auto alert = d().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "加载网页失败");
    EXPECT_EQ(alert->message, "未能连接到服务器。");
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"知道了"}));
    // The alert's only button dismisses it.
    ASSERT_TRUE(d().answerAlert("知道了"));
    EXPECT_FALSE(d().visibleAlert());
}

// --- _7173GameViewController ---------------------------------------------------------------------

TEST_F(WebPageTest, GridEntryPageLoadsEverythingInsideAndKeepsSpinningOnFailure) {
    // Address and title are set before show(), so the page has them when it loads.
    auto page = std::make_shared<_7173GameViewController>();
    page->setWebUrl(pageAt("Public/jump/0"));
    page->setBlockTitle("精品手游");
    show(page);
    EXPECT_TRUE(d().sees("精品手游"));
    // This page's web view is only 54 shorter than the screen: 667 - 54 = 613 high from 64.
    EXPECT_EQ(page->webView()->frame(), kit::Rect(0, 64, 375, 667 - 54));
    EXPECT_EQ(page->webView()->currentURL(), pageAt("Public/jump/0"));
    EXPECT_TRUE(page->indicator()->isAnimating());
    waitForPage(*page->webView());
    EXPECT_FALSE(page->indicator()->isAnimating());

    // A tapped link to another sandbox page loads inside and hands nothing to the system; the
    // indicator spins again for the new load.
    page->webView()->simulateLinkTap(pageAt("Public/jump/1"));
    EXPECT_EQ(page->webView()->currentURL(), pageAt("Public/jump/1"));
    EXPECT_TRUE(kit::Application::shared().openedURLs().empty());
    EXPECT_TRUE(page->indicator()->isAnimating());

    // A failed load leaves the indicator spinning and raises no alert, unlike the tab.
    page->webView()->simulateLinkTap("http://" + closedAddress() + "/play");
    waitForPage(*page->webView());
    EXPECT_TRUE(page->indicator()->isAnimating());
    EXPECT_FALSE(d().visibleAlert());
    ASSERT_TRUE(d().tapAt({25, 42}));
    EXPECT_EQ(d().topScreenClass(), "OpenerScreen");
}

TEST_F(WebPageTest, GridEntryWithALinkThatIsNoWebPageLoadsNothingAndKeepsSpinning) {
    auto page = std::make_shared<_7173GameViewController>();
    // A scheme the web view does not fetch: loading ends with no text, and the indicator never
    // stops.
    page->setWebUrl("itms-services://?action=download-manifest");
    page->setBlockTitle("下载");
    show(page);
    EXPECT_EQ(page->webView()->currentURL(), "itms-services://?action=download-manifest");
    waitForPage(*page->webView());
    EXPECT_EQ(page->webView()->visibleText(), "");
    EXPECT_TRUE(page->indicator()->isAnimating());
    EXPECT_TRUE(kit::Application::shared().openedURLs().empty());
}

// --- Pictures ------------------------------------------------------------------------------------

TEST_F(WebPageTest, WebPagesDrawOnBothScreenSizes) {
    operator_->withModel([](sandbox::OperatorModel& model) {
        // Six purchases 86400 seconds apart, for 10 to 60 coins, so the records page has rows to
        // draw.
        for (int i = 0; i < 6; ++i)
            model.history.push_back({kIdNumber, sandbox::HistoryKind::Purchase, 1459400000 + i * 86400,
                                     "购买" + std::to_string(10 * (i + 1)) + "币", 10 * (i + 1)});
    });
    // show() replaces the simulator, so the three pictures for one size come from three separate
    // runs.
    for (const char* device : {"375x667", "320x480"}) {
        const std::string suffix = std::string("-") + device;
        auto records = show(recordsPage(pageAt("Public/getbuylist/idcard/") + kIdNumber), device);
        waitForPage(*records->webView());
        testhost::expectShotDraws(*sim, "WebViewController" + suffix);
        auto tab = show(std::make_shared<SecondViewController>(), device, {}, false);
        waitForPage(*tab->webView());
        testhost::expectShotDraws(*sim, "SecondViewController" + suffix);
        auto game = std::make_shared<_7173GameViewController>();
        game->setWebUrl(pageAt("Public/jump/2"));
        game->setBlockTitle("精品手游");
        show(game, device);
        waitForPage(*game->webView());
        testhost::expectShotDraws(*sim, "_7173GameViewController" + suffix);
    }
}

}  // namespace
