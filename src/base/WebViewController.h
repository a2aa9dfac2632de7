#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/QQViewController.h"
#include "kit/foundation/Value.h"
#include "kit/ui/WebView.h"

// A titled web page for a given address: the wallet's account-history pages, and the blank page
// the venue-network log-in shows after success. Its bar has the title and a back button that pops
// it; a tapped http, https or mailto link leaves the app.
//
// Also home of what the three web page screens share: which addresses they load, the link policy
// and the emptied web cache.
class WebViewController : public QQViewController, public kit::WebViewDelegate {
public:
    WebViewController() = default;
    std::string className() const override { return "WebViewController"; }

    // Set by the opener before the push.
    const std::string& titleName() const { return titleName_; }
    void setTitleName(std::string title) { titleName_ = std::move(title); }
    const std::string& URLstring() const { return URLstring_; }
    void setURLstring(std::string address) { URLstring_ = std::move(address); }
    const kit::Value& WebModel() const { return WebModel_; }
    void setWebModel(kit::Value model) { WebModel_ = std::move(model); }

    void viewDidLoad() override;
    void loadweb();
    std::shared_ptr<kit::WebView> webView() const { return webView_; }

    bool shouldStartLoadWithRequest(kit::WebView& webView, const std::string& url,
                                    kit::WebNavigationType type) override;

    // --- Shared by the web page screens ------------------------------------------------------
    // Whether an address from outside names an http or https page (any letter case of the
    // scheme). Others are refused with a log line naming `who`.
    static bool isWebAddress(const std::string& address, const std::string& who);
    // The link policy: a tapped link whose scheme is exactly "http", "https" or "mailto" goes to
    // the system to open outside the app and is loaded inside only when the system could not
    // open it; everything else loads inside.
    static bool shouldLoadInside(const std::string& url, kit::WebNavigationType type);
    // The screens keep no web cache: the web view reloads its page, and the shared URL cache is
    // emptied and set to store nothing for the rest of the run.
    static void removecache(kit::WebView& webView);
    // The web view's frame: below the bar (64, or 44 before system 7), screen width, screen height
    // less `heightInset`.
    static kit::Rect webFrame(double heightInset);

    // The account-history page for an ID number: the configured host's base address, `path`
    // ("Public/getbuylist/idcard/" and its kin) and the number as one encoded path segment.
    // Nothing for a number that is not 15 or 18 characters of the ID-card form, or without a host.
    static std::optional<std::string> accountHistoryAddress(const std::string& path,
                                                            const std::string& idNumber);
    // The configured host of those pages; nothing when it is missing or malformed.
    static std::optional<std::string> accountHistoryHost();

private:
    std::string titleName_;
    std::string URLstring_;
    kit::Value WebModel_;
    std::shared_ptr<kit::WebView> webView_;
};
