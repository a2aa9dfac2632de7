#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/ui/View.h"

namespace kit {

class WebView;

enum class WebNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// Told about page loads; held weakly.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // The load policy: false stops the load before it starts.
    virtual bool shouldStartLoadWithRequest(WebView&, const std::string&, WebNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void didFailLoadWithError(WebView&, const std::string& error) { (void)error; }
};

// A web page stand-in: it fetches nothing. It records the loads it is asked for and lets the
// test (or the app's simulator) finish or fail them; it is drawn as a page placeholder showing its
// address. Each load asks the policy hook first, then reports start; finishLoad/failLoad end it.
class WebView : public View {
public:
    explicit WebView(Rect frame = {});
    std::string className() const override { return "WebView"; }
    std::string visibleText() const override { return currentURL_; }

    void setDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

    // Loads an address (asks the policy with navigation type Other).
    void loadRequest(const std::string& url);
    void loadHTMLString(const std::string& html, const std::string& baseURL = {});
    void reload();
    void stopLoading();
    // A link tap on the page: asks the policy with LinkClicked, then loads.
    void simulateLinkTap(const std::string& url);
    // Ends the load in progress.
    void finishLoad(const std::string& title = {});
    void failLoad(const std::string& error);

    bool isLoading() const { return loading_; }
    const std::string& currentURL() const { return currentURL_; }
    const std::string& pageTitle() const { return title_; }
    const std::string& html() const { return html_; }
    // Every address this view started to load, in order (refused ones are not in it).
    const std::vector<std::string>& loadedURLs() const { return loads_; }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool s) { scalesPageToFit_ = s; }

    void draw(GraphicsContext& context, const Rect& dirty) override;

private:
    void start(const std::string& url, WebNavigationType type);
    std::weak_ptr<WebViewDelegate> delegate_;
    std::vector<std::string> loads_;
    std::string currentURL_, title_, html_;
    bool loading_ = false;
    bool scalesPageToFit_ = false;
};

}  // namespace kit
