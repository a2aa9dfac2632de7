#include "kit/ui/WebView.h"

#include "kit/ui/GraphicsContext.h"

namespace kit {

WebView::WebView(Rect frame) : View(frame) {
    setBackgroundColor(Color::whiteColor());
}

void WebView::start(const std::string& url, WebNavigationType type) {
    auto d = delegate_.lock();
    if (d && !d->shouldStartLoadWithRequest(*this, url, type)) return;
    if (loading_) stopLoading();
    currentURL_ = url;
    title_.clear();
    loads_.push_back(url);
    loading_ = true;
    setNeedsDisplay();
    if ((d = delegate_.lock())) d->webViewDidStartLoad(*this);
}

void WebView::loadRequest(const std::string& url) {
    html_.clear();
    start(url, WebNavigationType::Other);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    html_ = html;
    start(baseURL.empty() ? "about:blank" : baseURL, WebNavigationType::Other);
}

void WebView::reload() {
    if (!currentURL_.empty()) start(currentURL_, WebNavigationType::Reload);
}

void WebView::stopLoading() {
    loading_ = false;
}

void WebView::simulateLinkTap(const std::string& url) {
    html_.clear();
    start(url, WebNavigationType::LinkClicked);
}

void WebView::finishLoad(const std::string& title) {
    if (!loading_) return;
    loading_ = false;
    title_ = title;
    setNeedsDisplay();
    if (auto d = delegate_.lock()) d->webViewDidFinishLoad(*this);
}

void WebView::failLoad(const std::string& error) {
    if (!loading_) return;
    loading_ = false;
    if (auto d = delegate_.lock()) d->didFailLoadWithError(*this, error);
}

void WebView::draw(GraphicsContext& c, const Rect&) {
    Rect b = bounds();
    // An address bar strip and a few grey "text" lines: recognisably a page, showing where it is.
    c.setFillColor(Color::white(0.94));
    c.fillRect({b.x(), b.y(), b.width(), 30});
    std::string shown = currentURL_.empty() ? "about:blank" : currentURL_;
    c.drawText(shown, {b.x() + 8, b.y() + 7, b.width() - 16, 16}, Font::systemFont(12), Color::darkGray(),
               TextAlignment::Left, LineBreakMode::TruncatingMiddle, 1);
    if (!title_.empty())
        c.drawText(title_, {b.x() + 8, b.y() + 40, b.width() - 16, 22}, Font::boldSystemFont(17),
                   Color::black(), TextAlignment::Left, LineBreakMode::TruncatingTail, 1);
    c.setFillColor(Color::white(0.88));
    for (int i = 0; i < 6; ++i) {
        double y = b.y() + 72 + i * 18;
        if (y + 8 > b.maxY()) break;
        c.fillRect({b.x() + 8, y, (b.width() - 16) * (i % 3 == 2 ? 0.6 : 1.0), 8});
    }
}

}  // namespace kit
