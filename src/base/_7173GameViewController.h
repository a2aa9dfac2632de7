#pragma once

#include <memory>
#include <string>

#include "base/QQViewController.h"
#include "kit/ui/ActivityIndicator.h"
#include "kit/ui/WebView.h"

// The page of a home-grid entry: the entry's link under the entry's title, with a back button that
// pops it. Everything the page does loads inside it.
class _7173GameViewController : public QQViewController, public kit::WebViewDelegate {
public:
    _7173GameViewController() = default;
    std::string className() const override { return "_7173GameViewController"; }

    // Set by the home tab before the push.
    const std::string& webUrl() const { return webUrl_; }
    void setWebUrl(std::string url) { webUrl_ = std::move(url); }
    const std::string& blockTitle() const { return blockTitle_; }
    void setBlockTitle(std::string title) { blockTitle_ = std::move(title); }

    void viewDidLoad() override;
    void makeUI();
    std::shared_ptr<kit::WebView> webView() const { return webView_; }
    std::shared_ptr<kit::ActivityIndicator> indicator() const { return indicator_; }

    void webViewDidStartLoad(kit::WebView& webView) override;
    void webViewDidFinishLoad(kit::WebView& webView) override;
    void didFailLoadWithError(kit::WebView& webView, const std::string& error) override;

private:
    std::string webUrl_;
    std::string blockTitle_;
    std::shared_ptr<kit::WebView> webView_;
    std::shared_ptr<kit::ActivityIndicator> indicator_;
};
