#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/ScrollView.h"

namespace kit {

class HttpRequest;
class Image;
class WebDocument;
class WebView;

enum class WebNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// Told about page loads; held weakly. All calls come on the main loop.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // The load policy, asked before every load, redirects included: false stops it before it starts.
    virtual bool shouldStartLoadWithRequest(WebView&, const std::string&, WebNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void didFailLoadWithError(WebView&, const std::string& error) { (void)error; }
};

// A web page in the app: fetched over http or https (the redirects a browser follows, a size cap,
// the process's cookies, the shared URL cache), drawn with litehtml, scrolled with a finger.
// Scripts never run. A tap on a link asks the delegate's policy (link clicked) and then loads the
// address here; a tap on a GET form's submit button loads the form's address (form submitted).
// "tel:", "sms:" and "mailto:" addresses go to the system. A load ends with exactly one of
// finish (the page and its pictures are in) or failure (unreachable, time-out, an HTTP error
// status, an answer that is not HTML, an address that is no web page); a newer load or
// stopLoading() ends it without either.
class WebView : public ScrollView {
public:
    static constexpr double kTimeOutSeconds = 30;
    static constexpr std::size_t kMaxPageBytes = 4u * 1024 * 1024;
    static constexpr int kMaxRedirects = 10;

    explicit WebView(Rect frame = {});
    ~WebView() override;
    std::string className() const override { return "WebView"; }
    // The page's text as a reader sees it.
    std::string visibleText() const override;

    void setDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

    // Loads an address (asks the policy with navigation type Other).
    void loadRequest(const std::string& url);
    // Shows `html` as a page whose links resolve against `baseURL`.
    void loadHTMLString(const std::string& html, const std::string& baseURL = {});
    void reload();
    void stopLoading();
    // Follows a link to `url` as a tap on it would.
    void simulateLinkTap(const std::string& url);

    bool isLoading() const { return loading_; }
    // The address of the page shown or loading (after redirects).
    const std::string& currentURL() const { return currentURL_; }
    const std::string& pageTitle() const { return title_; }
    // Every address this view started to load, redirects included, in order (refused ones are not
    // in it).
    const std::vector<std::string>& loadedURLs() const { return loads_; }
    // A page wider than the view is drawn smaller to fit its width.
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool s);
    // How much the page is drawn smaller (1: not at all).
    double pageScale() const { return scale_; }

    void setFrame(const Rect& frame) override;
    void draw(GraphicsContext& context, const Rect& dirty) override;
    void touchesEnded(const Touches& touches) override;

private:
    struct PendingImage;
    // Asks the policy, hands system addresses over, ends the load before and reports the start;
    // false when nothing is to be loaded.
    bool begin(const std::string& url, WebNavigationType type);
    void start(const std::string& url, WebNavigationType type);
    void fetch(const std::string& url);
    void received(HttpRequest& request);
    void fail(const std::string& error);
    void show(const std::string& html, const std::string& url);
    void requestImages();
    void imageArrived(const std::string& url, std::shared_ptr<const Image> image);
    void relayout();
    void finishIfComplete();
    void cancelLoad();

    std::weak_ptr<WebViewDelegate> delegate_;
    std::vector<std::string> loads_;
    std::string currentURL_, title_;
    bool loading_ = false;
    bool scalesPageToFit_ = false;
    double scale_ = 1;
    int redirects_ = 0;
    unsigned generation_ = 0;  // a newer load makes older answers stale
    std::shared_ptr<HttpRequest> request_;
    std::unique_ptr<WebDocument> document_;
    std::map<std::string, std::shared_ptr<const Image>> images_;  // arrived (null: failed)
    std::map<std::string, std::unique_ptr<PendingImage>> pendingImages_;
};

}  // namespace kit
