#include "base/_7173GameViewController.h"

#include "base/WebViewController.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"

void _7173GameViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle(blockTitle_, true, false, false,
                       kit::weakBlock(this, [](_7173GameViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    makeUI();
}

void _7173GameViewController::makeUI() {
    indicator_ = std::make_shared<kit::ActivityIndicator>(kit::ActivityIndicatorStyle::Gray);
    webView_ = std::make_shared<kit::WebView>(WebViewController::webFrame(54));
    webView_->setScalesPageToFit(true);
    view()->addSubview(webView_);
    // kit's web view reports the start of a load at once, so it needs its delegate first.
    webView_->setDelegate(std::weak_ptr<kit::WebViewDelegate>(kit::weakOf(this)));
    // The link as the server gave it: the web view itself fetches nothing but web pages.
    if (!webUrl_.empty()) webView_->loadRequest(webUrl_);
    WebViewController::removecache(*webView_);

    auto page = webView_->frame();
    indicator_->setFrame(
        {page.x() + (page.width() - 132) / 2, page.y() + (page.height() - 132) / 2, 132, 132});
    view()->addSubview(indicator_);
}

void _7173GameViewController::webViewDidStartLoad(kit::WebView&) {
    kit::Log::write("开始加载网页");
    indicator_->startAnimating();
}

void _7173GameViewController::webViewDidFinishLoad(kit::WebView&) {
    kit::Log::write("完成网页加载");
    indicator_->stopAnimating();
}

void _7173GameViewController::didFailLoadWithError(kit::WebView&, const std::string&) {
    kit::Log::write("加载网页失败");
}
