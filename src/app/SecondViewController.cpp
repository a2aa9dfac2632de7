/*
 * Shows the configured web app's root page in a web view below a navigation bar, with a spinner
 * centred over the page. viewDidLoad builds the bar and then makeUI. The web view's delegate
 * callbacks start and stop the spinner, hand each link decision to WebViewController, and report a
 * failed load in an alert.
 */
#include "app/SecondViewController.h"

#include "base/WebViewController.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/AlertView.h"

void SecondViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle("应用", false, false, false, {});
    makeUI();
}

std::optional<std::string> SecondViewController::webAppAddress() {
    auto host = kit::Config::shared().host("webAppHost");
    if (!host) return std::nullopt;
    return "http://" + *host + "/";
}

void SecondViewController::makeUI() {
    // Made first, shown above the page: the page's load callbacks already drive it.
    indicator_ = std::make_shared<kit::ActivityIndicator>(kit::ActivityIndicatorStyle::Gray);
    webView_ = std::make_shared<kit::WebView>(WebViewController::webFrame(106));
    webView_->setScalesPageToFit(true);
    view()->addSubview(webView_);
    // kit's web view reports the start of a load at once, so it needs its delegate first.
    webView_->setDelegate(std::weak_ptr<kit::WebViewDelegate>(kit::weakOf(this)));
    if (auto address = webAppAddress())
        webView_->loadRequest(*address);
    else
        kit::Log::write("应用: no webAppHost configured; no page");
    WebViewController::removecache(*webView_);

    auto page = webView_->frame();
    // The 132-point square is centred on the web view's frame. For a page 320 wide starting at x
    // 0, its left edge is (320 − 132) / 2 = 94.
    indicator_->setFrame(
        {page.x() + (page.width() - 132) / 2, page.y() + (page.height() - 132) / 2, 132, 132});
    // It is added after the web view, so it draws above the page.
    view()->addSubview(indicator_);
}

bool SecondViewController::shouldStartLoadWithRequest(kit::WebView&, const std::string& url,
                                                      kit::WebNavigationType type) {
    // The choice is shared with WebViewController, so this page follows the same rule as the app's
    // other web pages.
    return WebViewController::shouldLoadInside(url, type);
}

void SecondViewController::webViewDidStartLoad(kit::WebView&) {
    kit::Log::write("开始加载网页");
    indicator_->startAnimating();
}

void SecondViewController::webViewDidFinishLoad(kit::WebView&) {
    kit::Log::write("完成网页加载");
    indicator_->stopAnimating();
}

void SecondViewController::didFailLoadWithError(kit::WebView&, const std::string& error) {
    kit::Log::write("加载网页失败");
    // The load's error text becomes the alert's message, with a single dismiss button.
    kit::AlertView::show("加载网页失败", error, {"知道了"});
}
