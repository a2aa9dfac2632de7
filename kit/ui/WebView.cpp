/*
 * Loads a web address or an HTML string into a scrolling view and shows it through WebDocument. A
 * load goes through begin (the delegate's veto, handing system schemes to other apps, cancelling
 * the previous load), then fetch (about: pages, refused schemes, the URL cache or an HTTP
 * request), then received (errors, redirects, status and type checks), and finally show, which
 * builds the document, lays it out and asks for its pictures. finishIfComplete reports the finish
 * once no picture is still pending. Deferred steps carry the generation_ they began under and are
 * dropped once cancelLoad has bumped it, so a stale answer never reaches a newer page.
 */
#include "kit/ui/WebView.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/ImageLoader.h"
#include "kit/net/URLCache.h"
#include "kit/ui/Application.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/WebDocument.h"

namespace kit {

namespace {

// The texts a failed load reports (what the screens show as the error's description).
constexpr const char* kCannotConnect = "未能连接到服务器。";
constexpr const char* kTimedOut = "请求超时。";
constexpr const char* kUnsupportedURL = "不支持的网址。";
constexpr const char* kNotAPage = "无法显示此类内容。";
constexpr const char* kTooManyRedirects = "重定向次数过多。";
constexpr const char* kInterrupted = "页面载入被中断。";
constexpr const char* kTooLarge = "网页太大，无法显示。";
constexpr const char* kTooComplex = "网页结构过于复杂，无法显示。";

std::string schemeOf(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    for (auto& c : scheme) {
        auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
        c = static_cast<char>(std::tolower(u));
    }
    return scheme;
}

std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether an answer is a page this view can show: declared as HTML, or undeclared and looking
// like HTML.
bool isHtml(const std::string& contentType, const Data& body) {
    // Keeps only the media type before any parameters, lowercased and trimmed: " Text/HTML;
    // charset=utf-8" becomes "text/html".
    std::string type = lowered(contentType.substr(0, contentType.find(';')));
    type.erase(0, type.find_first_not_of(" \t"));
    // A type made only of blanks ends up empty here and so counts as undeclared.
    type.erase(type.find_last_not_of(" \t") + 1);
    if (type == "text/html" || type == "application/xhtml+xml") return true;
    // A declared type that is not HTML is refused without looking at the body.
    if (!type.empty()) return false;
    // Sniffs at most the first 512 bytes, case-insensitively, so a short body is read whole.
    std::string head = lowered(std::string(body.begin(), body.begin() + std::min<std::size_t>(body.size(), 512)));
    return head.find("<html") != std::string::npos || head.find("<!doctype html") != std::string::npos;
}

}  // namespace

// A picture the page asked for, while it downloads (its address is the loader's target).
struct WebView::PendingImage {};

WebView::WebView(Rect frame) : ScrollView(frame) {
    setBackgroundColor(Color::whiteColor());
    setClipsToBounds(true);
}

WebView::~WebView() {
    cancelLoad();
}

std::string WebView::visibleText() const {
    return document_ ? document_->text() : std::string();
}

void WebView::setScalesPageToFit(bool s) {
    scalesPageToFit_ = s;
    relayout();
}

void WebView::loadRequest(const std::string& url) {
    start(url, WebNavigationType::Other);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    // An empty base becomes about:blank, so currentURL_ and the page always have an address.
    std::string url = baseURL.empty() ? "about:blank" : baseURL;
    if (!begin(url, WebNavigationType::Other)) return;
    // Shown on a later turn of the loop, as a fetched page would be.
    std::weak_ptr<View> weak = weak_from_this();
    unsigned generation = generation_;
    MainQueue::async([weak, generation, html, url] {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        // The string is dropped if another load, stopLoading or a failure came in between.
        if (self && self->generation_ == generation && self->loading_) self->show(html, url);
    });
}

void WebView::reload() {
    // A reload passes through begin like any navigation, so the delegate can veto it; before the
    // first load it does nothing.
    if (!currentURL_.empty()) start(currentURL_, WebNavigationType::Reload);
}

void WebView::stopLoading() {
    cancelLoad();
}

void WebView::simulateLinkTap(const std::string& url) {
    start(url, WebNavigationType::LinkClicked);
}

void WebView::cancelLoad() {
    // Bumping the generation orphans every callback captured earlier, including image loads; the
    // request also loses its delegates, so it calls nothing back.
    ++generation_;
    loading_ = false;
    if (request_) {
        request_->clearDelegatesAndCancel();
        request_.reset();
    }
    if (!pendingImages_.empty()) {
        // Each picture is cancelled by the address of its PendingImage, which is the same target
        // that was handed to the loader.
        for (auto& [url, pending] : pendingImages_) URLCache::shared().imageLoader().cancel(pending.get());
        pendingImages_.clear();
    }
}

bool WebView::begin(const std::string& url, WebNavigationType type) {
    auto d = delegate_.lock();
    // A veto returns false and leaves the load already under way untouched.
    if (d && !d->shouldStartLoadWithRequest(*this, url, type)) return false;
    std::string scheme = schemeOf(url);
    // Calls, messages and mail belong to the system's apps, not to a page.
    if ((scheme == "tel" || scheme == "sms" || scheme == "mailto") && Application::shared().openURL(url))
        return false;
    cancelLoad();
    currentURL_ = url;
    // loads_ records every address this view went to, redirect targets included.
    loads_.push_back(url);
    loading_ = true;
    redirects_ = 0;
    if ((d = delegate_.lock())) d->webViewDidStartLoad(*this);
    return loading_;  // the delegate may have stopped it
}

void WebView::start(const std::string& url, WebNavigationType type) {
    if (begin(url, type)) fetch(url);
}

void WebView::fetch(const std::string& url) {
    std::string scheme = schemeOf(url);
    std::weak_ptr<View> weak = weak_from_this();
    unsigned generation = generation_;
    // Defers a step to the main queue and runs it only while the view exists and the same load is
    // still going.
    auto later = [weak, generation](std::function<void(WebView&)> step) {
        MainQueue::async([weak, generation, step = std::move(step)] {
            auto self = std::static_pointer_cast<WebView>(weak.lock());
            if (self && self->generation_ == generation && self->loading_) step(*self);
        });
    };
    // An about: address always shows an empty page.
    if (scheme == "about") {
        later([url](WebView& self) { self.show({}, url); });
        return;
    }
    if (scheme != "http" && scheme != "https") {
        Log::write("WebView: not loading " + (scheme.empty() ? std::string("an address without a scheme")
                                                              : "a \"" + scheme + "\" address"));
        later([](WebView& self) { self.fail(kUnsupportedURL); });
        return;
    }
    // A cached answer is still checked for HTML, and it is served on a later turn, as a fetched
    // one would be.
    if (auto cached = URLCache::shared().cachedResponse(url)) {
        later([url, cached = std::move(*cached)](WebView& self) {
            if (!isHtml(cached.contentType, cached.body)) return self.fail(kNotAPage);
            self.show(std::string(cached.body.begin(), cached.body.end()), url);
        });
        return;
    }
    request_ = HttpRequest::create(url);
    request_->setUsesCookies(true);
    request_->setTimeOutSeconds(kTimeOutSeconds);
    request_->setMaxResponseBytes(kMaxPageBytes);
    auto done = [weak, generation](HttpRequest& request) {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        if (self && self->generation_ == generation && self->loading_) self->received(request);
    };
    // One handler serves both success and failure; received tells them apart by the request's
    // error.
    request_->setCompletion(done, done);
    request_->startAsynchronous();
}

void WebView::received(HttpRequest& request) {
    auto keep = request_;  // the request outlives this call even when a redirect replaces it
    request_.reset();
    if (const auto& error = request.error()) {
        Log::write("WebView: " + request.url() + " failed: " + error->message);
        if (error->code == HttpRequest::TimedOut) return fail(kTimedOut);
        // A response over kMaxPageBytes is recognised only by the text of its message.
        if (error->message.find("larger than") != std::string::npos) return fail(kTooLarge);
        return fail(kCannotConnect);
    }
    int status = request.responseStatus();
    std::string location = request.responseHeader("location");
    if (status >= 300 && status < 400 && !location.empty()) {
        // redirects_ is reset in begin, so the count is per load: with kMaxRedirects at 5, the
        // sixth redirect fails.
        if (++redirects_ > kMaxRedirects) return fail(kTooManyRedirects);
        // The Location is resolved against the address that answered, so relative and chained
        // redirects both work.
        std::string target = WebDocument::resolve(request.url(), location);
        auto d = delegate_.lock();
        if (d && !d->shouldStartLoadWithRequest(*this, target, WebNavigationType::Other)) {
            return fail(kInterrupted);
        }
        // The delegate may have stopped the load while it was being asked.
        if (!loading_) return;
        currentURL_ = target;
        loads_.push_back(target);
        return fetch(target);
    }
    // A 3xx without a Location lands here as an error too, so a bare 304 fails with its status
    // shown.
    if (status < 200 || status >= 300) {
        Log::write("WebView: " + request.url() + " answered HTTP " + std::to_string(status));
        return fail("服务器返回错误（" + std::to_string(status) + "）。");
    }
    const Data& body = request.responseData();
    if (!isHtml(request.responseHeader("content-type"), body)) return fail(kNotAPage);
    // Only successful HTML answers are cached, under the final address after any redirects.
    URLCache::shared().storeResponse(request.url(), status, request.responseHeaders(), body);
    show(std::string(body.begin(), body.end()), request.url());
}

void WebView::fail(const std::string& error) {
    // Does nothing when no load is going, so each load reports at most one error.
    if (!loading_) return;
    // The load is over before the delegate hears of it, so a load the delegate starts from the
    // callback is not cancelled.
    cancelLoad();
    if (auto d = delegate_.lock()) d->didFailLoadWithError(*this, error);
}

void WebView::show(const std::string& html, const std::string& url) {
    // Pictures of the previous page are dropped; the lookup reads images_ on every layout and
    // draw.
    images_.clear();
    std::weak_ptr<View> weak = weak_from_this();
    document_ = std::make_unique<WebDocument>(html, url, [this](const std::string& address) -> std::optional<WebImage> {
        auto it = images_.find(address);
        if (it == images_.end() || !it->second) return std::nullopt;
        return WebImage{it->second->cairoSurface(), it->second->size()};
    });
    // A page that nests too deep is blanked, and the load fails instead of finishing.
    if (document_->isTooComplex()) {
        Log::write("WebView: " + url + " nests its elements too deep to be shown");
        document_.reset();
        setContentSize({});
        setNeedsDisplay();
        return fail(kTooComplex);
    }
    title_ = document_->title();
    relayout();
    setContentOffset(minimumContentOffset());
    requestImages();
    // A page with no pictures finishes right here.
    finishIfComplete();
}

void WebView::requestImages() {
    if (!document_) return;
    // All are waited for before any download starts: one already in memory answers at once.
    std::vector<std::pair<std::string, const void*>> fresh;
    for (const auto& url : document_->takeImageRequests()) {
        // Skips addresses that already arrived (failed ones are kept as null) or are still in
        // flight.
        if (images_.count(url) || pendingImages_.count(url)) continue;
        // The PendingImage's address is the loader's key; keeping it in pendingImages_ keeps that
        // address unique until the picture arrives or is cancelled.
        auto pending = std::make_unique<PendingImage>();
        fresh.emplace_back(url, pending.get());
        pendingImages_.emplace(url, std::move(pending));
    }
    std::weak_ptr<View> weak = weak_from_this();
    unsigned generation = generation_;
    for (const auto& [url, target] : fresh) {
        URLCache::shared().imageLoader().load(
            target, url, [weak, generation, url](std::shared_ptr<const Bitmap> bitmap, const Data&) {
                auto self = std::static_pointer_cast<WebView>(weak.lock());
                // Only the generation is checked, not loading_, so a picture that arrives after
                // the finish still lands on its page.
                if (!self || self->generation_ != generation) return;
                // A failed download is stored as null, so it is not asked for again and the lookup
                // treats it as absent.
                self->imageArrived(url, bitmap ? Image::fromBitmap(bitmap) : nullptr);
            });
    }
}

void WebView::imageArrived(const std::string& url, std::shared_ptr<const Image> image) {
    if (!image) Log::write("WebView: no picture at " + url);
    pendingImages_.erase(url);
    images_[url] = std::move(image);
    relayout();
    // A new picture can bring styles that name more pictures.
    requestImages();
    finishIfComplete();
}

void WebView::finishIfComplete() {
    // Needs a document, so a page that failed never reports a finish.
    if (!loading_ || !document_ || !pendingImages_.empty()) return;
    loading_ = false;
    if (auto d = delegate_.lock()) d->webViewDidFinishLoad(*this);
}

void WebView::relayout() {
    Size size = bounds().size;
    // Nothing is laid out without a document or before the view has a width; setFrame calls this
    // again after a resize.
    if (!document_ || size.width <= 0) return;
    int width = static_cast<int>(std::floor(size.width));
    document_->layout(width, static_cast<int>(std::ceil(size.height)));
    scale_ = 1;
    // For example, with a view 320 wide and a page 800 wide, scale_ becomes 0.4 and the page is
    // laid out again at 800 by ceil(height / 0.4), so the viewport in page points fills the shrunk
    // view.
    if (scalesPageToFit_ && document_->width() > width) {
        scale_ = size.width / document_->width();
        document_->layout(document_->width(), static_cast<int>(std::ceil(size.height / scale_)));
    }
    // The content is never narrower than the view, even when the page is.
    setContentSize({std::max(size.width, document_->width() * scale_), document_->height() * scale_});
    setNeedsDisplay();
}

void WebView::setFrame(const Rect& frame) {
    // Only a change of size lays the page out again; moving the view does not.
    bool resized = frame.size != this->frame().size;
    ScrollView::setFrame(frame);
    if (resized) relayout();
}

void WebView::draw(GraphicsContext& c, const Rect& dirty) {
    if (!document_) return;
    cairo_t* cr = c.cairo();
    cairo_save(cr);
    cairo_scale(cr, scale_, scale_);
    // The dirty rect is turned into page points by dividing it by the same scale that cairo_scale
    // applied.
    document_->draw(cr, {dirty.x() / scale_, dirty.y() / scale_, dirty.width() / scale_, dirty.height() / scale_});
    cairo_restore(cr);
}

void WebView::touchesEnded(const Touches& touches) {
    // A tap is a touch that ended without moving, and this is read before the scroll view handles
    // the end.
    bool tapped = !moved_ && !touches.empty();
    ScrollView::touchesEnded(touches);
    if (!tapped || !document_) return;
    Point p = touches.front().location(this);
    // Touch locations are in bounds coordinates, which already hold the scroll offset.
    auto hit = document_->tap(static_cast<int>(std::floor(p.x / scale_)), static_cast<int>(std::floor(p.y / scale_)));
    // Links and GET forms go through start, so the delegate can veto each one, seeing its
    // navigation type.
    if (hit.kind == WebDocument::Activation::Kind::Link) {
        start(hit.url, WebNavigationType::LinkClicked);
    } else if (hit.kind == WebDocument::Activation::Kind::Form) {
        start(hit.url, WebNavigationType::FormSubmitted);
    }
}

}  // namespace kit
