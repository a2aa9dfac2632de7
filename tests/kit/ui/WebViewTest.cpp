/*
 * These tests load pages into a WebView from a local HTTP server whose routes are set up in the
 * fixture. A Recorder delegate logs each policy question with its navigation kind, plus start,
 * finish and failure, and the tests run the main RunLoop until the log ends with "finish" or a
 * "fail" entry. Each test gets its own temporary folder for the shared URLCache, restored
 * capacities and an empty cache. Taps are Began/Ended touch pairs sent to a 320x480 window that
 * the web view fills, and drawn results are checked through rendered pixels. The last two tests
 * check URLCache freshness rules and its disk files directly.
 */
#include "kit/ui/WebView.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <filesystem>

#include "kit/foundation/ImageCodec.h"
#include "kit/foundation/RunLoop.h"
#include "kit/net/TestHttpServer.h"
#include "kit/net/URLCache.h"
#include "kit/render/Renderer.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

namespace {

using kit::WebNavigationType;

// Delegate that records every callback as a string; setting refuse makes each policy question
// answer no.
struct Recorder : kit::WebViewDelegate {
    std::vector<std::string> log;
    bool refuse = false;
    bool shouldStartLoadWithRequest(kit::WebView&, const std::string& url, WebNavigationType type) override {
        // Anything that is neither a link tap nor a form submission, such as a direct load or a
        // redirect, is logged as "other".
        const char* kind = type == WebNavigationType::LinkClicked     ? "link"
                           : type == WebNavigationType::FormSubmitted ? "form"
                                                                       : "other";
        log.push_back(std::string("ask ") + kind + " " + url);
        return !refuse;
    }
    void webViewDidStartLoad(kit::WebView&) override { log.push_back("start"); }
    void webViewDidFinishLoad(kit::WebView&) override { log.push_back("finish"); }
    void didFailLoadWithError(kit::WebView&, const std::string& e) override { log.push_back("fail " + e); }
    bool ended() const {
        // rfind with a start position of 0 can only match at the beginning, so this is a prefix
        // test for "fail".
        return !log.empty() && (log.back() == "finish" || log.back().rfind("fail", 0) == 0);
    }
};

kit::Color pixelAt(const kit::Bitmap& b, int x, int y) {
    // The bitmap holds rows of 4-byte RGBA pixels; each byte is scaled to the 0–1 range of Color.
    std::size_t i = (static_cast<std::size_t>(y) * b.width + x) * 4;
    return kit::Color(b.rgba[i] / 255.0, b.rgba[i + 1] / 255.0, b.rgba[i + 2] / 255.0, b.rgba[i + 3] / 255.0);
}

bool near(kit::Color a, kit::Color b) {
    // Only red, green and blue are compared, each within 0.05, so small blending differences still
    // match; alpha is ignored.
    return std::abs(a.r - b.r) < 0.05 && std::abs(a.g - b.g) < 0.05 && std::abs(a.b - b.b) < 0.05;
}

// Page layout used by the pixel and tap tests: a 60-point link block at the top, two 30-point
// table rows with a bottom border, a 40x30 image, a list, a form with a hidden q field and a named
// submit button, and a 40-point telephone link at the bottom.
const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>账户记录</title>
<style>
body { margin: 0; font-size: 14px; }
#go { display: block; height: 60px; background-color: #3366cc; color: white; }
table { width: 100%; border-collapse: collapse; }
td { border-bottom: 1px solid #ccc; height: 30px; }
tr.odd td { background-color: #ffeecc; }
</style></head><body>
<a id="go" href="next?from=top">下一页</a>
<table>
<tr class="odd"><td>2016-03-01</td><td>购买 100 币</td></tr>
<tr><td>2016-03-02</td><td>消费 20 币</td></tr>
</table>
<img src="/pic.png" width="40" height="30">
<ul><li>第一条</li><li>第二条</li></ul>
<form action="/search" method="get"><input type="hidden" name="q" value="咖啡 店">
<input type="submit" name="go" value="搜索" style="display:block;width:100px;height:40px"></form>
<p><a href="tel:010-1234-5678" style="display:block;height:40px">电话</a></p>
</body></html>)";

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of this process's own: tests run in parallel processes.
        std::string pattern = (std::filesystem::temp_directory_path() / "ovidra-webview-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in the buffer, so pattern then holds the path of the
        // folder it created.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        auto& cache = kit::URLCache::shared();
        cache.setDirectory(dir_.string());
        // The cache is a shared object for the whole process and one test sets its capacities to
        // zero, so every test restores the defaults and empties it.
        cache.setMemoryCapacity(kit::URLCache::kDefaultMemoryCapacity);
        cache.setDiskCapacity(kit::URLCache::kDefaultDiskCapacity);
        cache.removeAllCachedResponses();
        // Clears any canned result that a test gave for URLs handed to the system.
        kit::Application::shared().setOpenURLResult(std::nullopt);

        kit::Bitmap red;
        red.width = 40;
        red.height = 30;
        // 40·30 = 1200 pixels of opaque red, the same size as the img tag, so the picture is drawn
        // without scaling.
        for (int i = 0; i < 40 * 30; ++i) red.rgba.insert(red.rgba.end(), {230, 20, 20, 255});
        auto png = *kit::ImageCodec::encodePng(red);
        auto& http = server_.server();
        http.Get("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html; charset=utf-8"); });
        http.Get("/pic.png", [png](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(png.begin(), png.end()), "image/png");
        });
        // Echoes the from parameter, so a test can tell which link led to this page.
        http.Get("/next", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><body><h1>第二页</h1><p>" + req.get_param_value("from") + "</p></body></html>",
                            "text/html");
        });
        // Echoes both the q field and the submit button's go value.
        http.Get("/search", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><body>找到 " + req.get_param_value("q") + " / " + req.get_param_value("go") +
                                "</body></html>",
                            "text/html");
        });
        http.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/next?from=moved"); });
        // Redirects to itself without end, so the load has to stop on a redirect limit.
        http.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html><body>没有</body></html>", "text/html");
        });
        http.Get("/plain", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
        http.Get("/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "sid=abc123; Path=/");
            res.set_content("<html><body>ok</body></html>", "text/html");
        });
        http.Get("/whoami", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><body>cookie[" + req.get_header_value("Cookie") + "]</body></html>", "text/html");
        });
        // Each request that reaches the server is counted, so a response served from the cache
        // leaves the count unchanged; max-age=600 makes the page storable.
        http.Get("/fresh", [this](const httplib::Request&, httplib::Response& res) {
            ++freshHits_;
            res.set_header("Cache-Control", "max-age=600");
            res.set_content("<html><body>fresh page</body></html>", "text/html");
        });
        http.Get("/long", [](const httplib::Request&, httplib::Response& res) {
            std::string html = "<html><body style='margin:0'>";
            // Sixty 40-point paragraphs make 2400 points, and the 50-point link comes after them,
            // so the page is taller than 2400.
            for (int i = 0; i < 60; ++i) html += "<p style='height:40px;margin:0'>段落 " + std::to_string(i) + "</p>";
            html += "<a href='/next?from=bottom' style='display:block;height:50px'>到底了</a></body></html>";
            res.set_content(html, "text/html");
        });

        window_ = kit::View::make<kit::Window>(kit::Rect{0, 0, 320, 480});
        // The web view fills the window, so window points and page points line up when nothing is
        // scrolled.
        web_ = kit::View::make<kit::WebView>(kit::Rect{0, 0, 320, 480});
        web_->setDelegate(rec_);
        window_->addSubview(web_);
    }
    void TearDown() override {
        // Empties the cache before its folder is deleted.
        kit::URLCache::shared().removeAllCachedResponses();
        std::filesystem::remove_all(dir_);
    }

    // Loads `path` and waits for the load to end.
    void load(const std::string& path) {
        // The log is cleared first, so the expectations see only this load.
        rec_->log.clear();
        web_->loadRequest(server_.url(path));
        waitForEnd();
    }
    // Fails the test when runUntil returns false before the recorder sees the load end.
    void waitForEnd() { ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return rec_->ended(); })); }
    void tap(kit::Point p) {
        rec_->log.clear();
        // A Began and an Ended touch at the same point make a tap with no movement.
        window_->sendTouch(kit::TouchPhase::Began, p);
        window_->sendTouch(kit::TouchPhase::Ended, p);
    }

    std::filesystem::path dir_;
    std::atomic<int> freshHits_{0};
    testing_net::TestHttpServer server_;
    std::shared_ptr<kit::Window> window_;
    std::shared_ptr<kit::WebView> web_;
    std::shared_ptr<Recorder> rec_ = std::make_shared<Recorder>();
};

TEST_F(WebViewTest, DrawsTheFetchedPageWithItsTableListAndPicture) {
    load("/page");
    EXPECT_EQ(rec_->log, (std::vector<std::string>{"ask other " + server_.url("/page"), "start", "finish"}));
    EXPECT_EQ(web_->pageTitle(), "账户记录");
    for (const char* text : {"下一页", "2016-03-01", "购买 100 币", "消费 20 币", "第一条", "第二条"})
        EXPECT_NE(web_->visibleText().find(text), std::string::npos) << text;
    EXPECT_EQ(web_->visibleText().find("账户记录"), std::string::npos);  // the title is not on the page

    auto shot = kit::Renderer::renderToBitmap(*window_, 1);
    // y = 5 lies inside the 60-point link block.
    EXPECT_TRUE(near(pixelAt(shot, 300, 5), kit::Color(0x33 / 255.0, 0x66 / 255.0, 0xcc / 255.0, 1)));  // link block
    // The odd row spans y 60 to 91 (30 points plus a 1-point border), so y = 75 is in it; the even
    // row spans 91 to 122.
    EXPECT_TRUE(near(pixelAt(shot, 300, 75), kit::Color(1, 0xee / 255.0, 0xcc / 255.0, 1)));  // odd row
    EXPECT_TRUE(near(pixelAt(shot, 300, 105), kit::Color::whiteColor()));                      // even row
    // The picture sits below the two 31-point rows.
    bool red = false;
    // The rows end near y = 122, so scanning from 120 to 170 at x = 20 must reach the red picture.
    for (int y = 120; y < 170 && !red; ++y) red = near(pixelAt(shot, 20, y), kit::Color(230 / 255.0, 20 / 255.0, 20 / 255.0, 1));
    EXPECT_TRUE(red);
}

TEST_F(WebViewTest, TappedLinksAskThePolicyFirst) {
    load("/page");
    rec_->refuse = true;
    // (100, 30) lies in the link block. Refusing stops the load after the question: no start is
    // logged and the URL stays the same.
    tap({100, 30});
    EXPECT_EQ(rec_->log, (std::vector<std::string>{"ask link " + server_.url("/next?from=top")}));
    EXPECT_EQ(web_->currentURL(), server_.url("/page"));

    rec_->refuse = false;
    tap({100, 30});
    waitForEnd();
    EXPECT_EQ(rec_->log.front(), "ask link " + server_.url("/next?from=top"));
    EXPECT_EQ(rec_->log.back(), "finish");
    // The /next page shows its heading and then the echoed from value, "top".
    EXPECT_NE(web_->visibleText().find("第二页 top"), std::string::npos) << web_->visibleText();
}

TEST_F(WebViewTest, TelephoneLinksGoToTheSystemAndFormsLoadInside) {
    load("/page");
    auto before = kit::Application::shared().openedURLs().size();
    // Find the telephone link by tapping down the page until the system is asked.
    // The telephone link is the page's last line: look for it from the bottom up.
    for (int y = 470; y > 150 && kit::Application::shared().openedURLs().size() == before; y -= 10) tap({60, double(y)});
    ASSERT_GT(kit::Application::shared().openedURLs().size(), before);
    EXPECT_EQ(kit::Application::shared().openedURLs().back(), "tel:010-1234-5678");
    // A tel: link goes to Application and never replaces the page.
    EXPECT_EQ(web_->currentURL(), server_.url("/page"));

    bool submitted = false;
    for (int y = 150; y < 480 && !submitted; y += 10) {
        tap({50, double(y)});
        submitted = !rec_->log.empty() && rec_->log.front().rfind("ask form", 0) == 0;
    }
    ASSERT_TRUE(submitted);
    // The hidden field and the submit button's name and value form the GET query; non-ASCII text
    // is sent as percent-encoded UTF-8, and a space becomes "+".
    EXPECT_EQ(rec_->log.front(), "ask form " + server_.url("/search?q=%E5%92%96%E5%95%A1+%E5%BA%97&go=%E6%90%9C%E7%B4%A2"));
    waitForEnd();
    EXPECT_NE(web_->visibleText().find("找到 咖啡 店 / 搜索"), std::string::npos);
}

TEST_F(WebViewTest, FollowsRedirectsAskingThePolicyForEach) {
    load("/moved");
    // There is one start for the whole chain, and the policy is asked again, as "other", for the
    // redirect target before the load finishes.
    EXPECT_EQ(rec_->log, (std::vector<std::string>{"ask other " + server_.url("/moved"), "start",
                                                   "ask other " + server_.url("/next?from=moved"), "finish"}));
    EXPECT_EQ(web_->currentURL(), server_.url("/next?from=moved"));
    EXPECT_EQ(web_->loadedURLs().back(), server_.url("/next?from=moved"));
}

TEST_F(WebViewTest, FailuresEndTheLoadWithAReason) {
    struct Case {
        std::string url;
        std::string error;
    };
    // A port nothing listens on: bound, then closed.
    std::string closed;
    {
        // Binding to port 0 lets the system pick a free port; getsockname reads it, and closing
        // the socket leaves nothing listening there, so the connection is refused.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        closed = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    }
    for (const Case& c : {Case{server_.url("/missing"), "服务器返回错误（404）。"},
                          Case{server_.url("/plain"), "无法显示此类内容。"},
                          Case{server_.url("/loop"), "重定向次数过多。"}, Case{closed, "未能连接到服务器。"},
                          Case{"ftp://127.0.0.1/file", "不支持的网址。"},
                          Case{"file:///etc/passwd", "不支持的网址。"}}) {
        rec_->log.clear();
        web_->loadRequest(c.url);
        waitForEnd();
        EXPECT_EQ(rec_->log.back(), "fail " + c.error) << c.url;
        // Each failure also clears the loading state.
        EXPECT_FALSE(web_->isLoading());
    }
}

TEST_F(WebViewTest, AnAnswerThatNeverComesTimesOut) {
    rec_->log.clear();
    web_->loadRequest(server_.url("/hang"));
    // Waits until the server's hanging() count is positive, so the request is in flight before the
    // clock moves.
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return server_.hanging() > 0; }));
    // The clock is moved 1 second past the timeout, and runUntilIdle then delivers the failure.
    kit::RunLoop::main().advance(kit::WebView::kTimeOutSeconds + 1);
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(rec_->log.back(), "fail 请求超时。");
    // Lets the held request finish so the server can shut down.
    server_.release();
}

TEST_F(WebViewTest, CookiesSetByAPageGoWithTheNextRequests) {
    load("/login");
    load("/whoami");
    // The cookie set by /login must be sent with the next request, which /whoami echoes back.
    EXPECT_NE(web_->visibleText().find("cookie[sid=abc123]"), std::string::npos) << web_->visibleText();
}

TEST_F(WebViewTest, FreshPagesComeFromTheCacheUntilItIsEmptied) {
    load("/fresh");
    load("/fresh");
    // The second load is answered from the cache: it still finishes, but the server sees only one
    // request.
    EXPECT_EQ(freshHits_.load(), 1);
    EXPECT_EQ(rec_->log.back(), "finish");
    EXPECT_GT(kit::URLCache::shared().currentDiskUsage(), 0u);

    kit::URLCache::shared().removeAllCachedResponses();
    EXPECT_EQ(kit::URLCache::shared().currentDiskUsage(), 0u);
    load("/fresh");
    EXPECT_EQ(freshHits_.load(), 2);

    // At zero capacity nothing is kept.
    kit::URLCache::shared().setMemoryCapacity(0);
    kit::URLCache::shared().setDiskCapacity(0);
    load("/fresh");
    load("/fresh");
    // With no capacity, nothing is stored, so both loads reach the server: 2 + 2 = 4 requests.
    EXPECT_EQ(freshHits_.load(), 4);
    EXPECT_EQ(kit::URLCache::shared().currentDiskUsage(), 0u);
}

TEST_F(WebViewTest, ALongPageScrollsAndTapsFollowTheScrolledContent) {
    load("/long");
    ASSERT_GT(web_->contentSize().height, 2400);
    window_->sendTouch(kit::TouchPhase::Began, {160, 400});
    for (int i = 1; i <= 10; ++i) window_->sendTouch(kit::TouchPhase::Moved, {160, 400 - 30.0 * i});
    // Ten moves of 30 points drag the content up by 300 points.
    window_->sendTouch(kit::TouchPhase::Ended, {160, 100});
    EXPECT_EQ(web_->contentOffset().y, 300);
    web_->setContentOffset(web_->maximumContentOffset());
    // At the largest offset, the bottom of the view shows the final link, so a tap at y = 470 must
    // hit it.
    tap({160, 470});
    waitForEnd();
    EXPECT_EQ(rec_->log.front(), "ask link " + server_.url("/next?from=bottom"));
}

TEST_F(WebViewTest, AWidePageIsScaledToFitWhenAsked) {
    web_->setScalesPageToFit(true);
    web_->loadHTMLString("<html><body style='margin:0'><div style='width:640px;height:100px;background:#00ff00'>"
                         "</div></body></html>",
                         server_.url("/"));
    waitForEnd();
    // A 640-point page in a 320-point view gives 320/640 = 0.5.
    EXPECT_DOUBLE_EQ(web_->pageScale(), 0.5);
    EXPECT_DOUBLE_EQ(web_->contentSize().width, 320);
    auto shot = kit::Renderer::renderToBitmap(*window_, 1);
    // The 100-point div is drawn 50 points tall, so y = 45 is green and y = 55 is white.
    EXPECT_TRUE(near(pixelAt(shot, 310, 45), kit::Color(0, 1, 0, 1)));
    EXPECT_TRUE(near(pixelAt(shot, 310, 55), kit::Color::whiteColor()));
}

// --- URLCache ------------------------------------------------------------------------------------

TEST(URLCacheRules, WhatMayBeStoredAndForHowLong) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // now is 1,000,000 seconds; the Expires cases below are given relative to this time.
    const double now = 1'000'000;
    struct Case {
        Headers headers;
        std::optional<double> lifetime;
    };
    // max-age sets the lifetime and may be quoted. no-store, no-cache, a zero or negative max-age,
    // or Vary: * each prevent storing. Expires counts from Date when Date is present, or else from
    // now; an Expires equal to now, an unparsable one, or no headers at all give nothing.
    for (const auto& c : std::vector<Case>{
             {{{"cache-control", "max-age=60"}}, 60},
             {{{"cache-control", "public, max-age=\"30\""}}, 30},
             {{{"cache-control", "max-age=60, no-store"}}, std::nullopt},
             {{{"cache-control", "no-cache, max-age=60"}}, std::nullopt},
             {{{"cache-control", "max-age=0"}}, std::nullopt},
             {{{"cache-control", "max-age=-5"}}, std::nullopt},
             {{{"cache-control", "max-age=60"}, {"vary", "*"}}, std::nullopt},
             // 1970-01-12 13:46:40 is `now`: without a Date, Expires counts from receipt.
             {{{"expires", "Mon, 12 Jan 1970 13:47:40 GMT"}}, 60},
             {{{"expires", "Mon, 12 Jan 1970 13:46:40 GMT"}}, std::nullopt},
             {{{"date", "Mon, 12 Jan 1970 13:46:40 GMT"}, {"expires", "Mon, 12 Jan 1970 13:47:40 GMT"}}, 60},
             {{{"expires", "not a date"}}, std::nullopt},
             {{}, std::nullopt}}) {
        auto got = kit::URLCache::freshnessLifetime(c.headers, now);
        EXPECT_EQ(got, c.lifetime) << (c.headers.empty() ? "" : c.headers[0].second);
    }
}

TEST(URLCacheRules, StaleAndDamagedEntriesAreDropped) {
    // The folder has a fixed name, so anything left in it is removed before the test starts.
    auto dir = std::filesystem::temp_directory_path() / "ovidra-urlcache-rules";
    std::filesystem::remove_all(dir);
    double now = 5000;
    kit::URLCache cache(dir.string());
    // The clock lambda reads now by reference, so raising now ages every stored entry.
    cache.setClock([&] { return now; });
    kit::Data body{'<', 'p', '>'};
    ASSERT_TRUE(cache.storeResponse("http://127.0.0.1/a", 200, {{"cache-control", "max-age=10"}}, body));
    // Only the 200 response is stored; the 404 is refused even though it carries max-age.
    EXPECT_FALSE(cache.storeResponse("http://127.0.0.1/b", 404, {{"cache-control", "max-age=10"}}, body));

    // A second cache on the same folder reads the file.
    kit::URLCache again(dir.string());
    again.setClock([&] { return now; });
    ASSERT_TRUE(again.cachedResponse("http://127.0.0.1/a"));
    EXPECT_EQ(again.cachedResponse("http://127.0.0.1/a")->body, body);
    // 11 seconds exceeds the 10-second max-age, so the entry is stale; reading it returns nothing
    // and removes it from disk.
    now += 11;
    EXPECT_FALSE(cache.cachedResponse("http://127.0.0.1/a"));
    EXPECT_EQ(cache.currentDiskUsage(), 0u);

    // A torn file reads as nothing and is removed.
    ASSERT_TRUE(cache.storeResponse("http://127.0.0.1/c", 200, {{"cache-control", "max-age=10"}}, body));
    // Cutting every file down to 10 bytes leaves a damaged entry, which a new cache must treat as
    // missing and delete.
    for (const auto& file : std::filesystem::directory_iterator(dir)) std::filesystem::resize_file(file.path(), 10);
    kit::URLCache third(dir.string());
    third.setClock([&] { return now; });
    EXPECT_FALSE(third.cachedResponse("http://127.0.0.1/c"));
    EXPECT_EQ(third.currentDiskUsage(), 0u);
    std::filesystem::remove_all(dir);
}

}  // namespace
