#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "kit/ui/ActivityIndicator.h"
#include "kit/ui/TableView.h"
#include "kit/ui/WebView.h"

// Page 1 of the main tab screen ("应用"): the root page of the operator's web-app host, loaded
// once when the page's view loads. Tapped http and https links leave the app; a failed load says
// so in an alert.
class SecondViewController : public QQViewController, public kit::WebViewDelegate {
public:
    SecondViewController() = default;
    std::string className() const override { return "SecondViewController"; }

    // The tab screen that made this page; not owned and never used by the page.
    void setTabDelegate(std::weak_ptr<kit::ViewController> tabDelegate) {
        tabDelegate_ = std::move(tabDelegate);
    }
    std::shared_ptr<kit::ViewController> tabDelegate() const { return tabDelegate_.lock(); }

    void viewDidLoad() override;
    void makeUI();
    std::shared_ptr<kit::WebView> webView() const { return webView_; }
    std::shared_ptr<kit::ActivityIndicator> indicator() const { return indicator_; }

    // A home table and its separators that the page declares and never uses.
    const std::shared_ptr<kit::TableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<kit::TableView> table) { tableView_ = std::move(table); }
    const std::shared_ptr<kit::View>& separatorView() const { return separatorView_; }
    void setSeparatorView(std::shared_ptr<kit::View> view) { separatorView_ = std::move(view); }
    const std::shared_ptr<kit::View>& secSeparatorView() const { return secSeparatorView_; }
    void setSecSeparatorView(std::shared_ptr<kit::View> view) { secSeparatorView_ = std::move(view); }
    const std::shared_ptr<kit::View>& thrSeparatorView() const { return thrSeparatorView_; }
    void setThrSeparatorView(std::shared_ptr<kit::View> view) { thrSeparatorView_ = std::move(view); }

    // "http://" + the configured web-app host + "/"; nothing when the host is missing or
    // malformed (the start-up check refuses such a configuration).
    static std::optional<std::string> webAppAddress();

    bool shouldStartLoadWithRequest(kit::WebView& webView, const std::string& url,
                                    kit::WebNavigationType type) override;
    void webViewDidStartLoad(kit::WebView& webView) override;
    void webViewDidFinishLoad(kit::WebView& webView) override;
    void didFailLoadWithError(kit::WebView& webView, const std::string& error) override;

private:
    std::weak_ptr<kit::ViewController> tabDelegate_;
    std::shared_ptr<kit::WebView> webView_;
    std::shared_ptr<kit::ActivityIndicator> indicator_;
    std::shared_ptr<kit::TableView> tableView_;
    std::shared_ptr<kit::View> separatorView_, secSeparatorView_, thrSeparatorView_;
};
