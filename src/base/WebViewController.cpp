/*
 * Builds the titled web page and the helpers its sibling page screens share. viewDidLoad adds the
 * bar, whose back button pops the screen, then loadweb makes the web view, gives it its delegate
 * before any request, loads the address if there is one, and empties the cache. Every navigation
 * the view asks about goes through shouldStartLoadWithRequest to shouldLoadInside. Account-history
 * addresses are built from the configured host, a path and the encoded ID number.
 */
#include "base/WebViewController.h"

#include <cctype>

#include "base/StringVerify.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Weak.h"
#include "kit/net/URLCache.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"

namespace {

// Returns the text before the first colon only when every byte there is a letter, digit, '+', '-'
// or '.': "mailto:a@b" gives "mailto", while ":x", "/a:b" and text without a colon give an empty
// scheme.
std::string schemeOf(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return url.substr(0, colon);
}

std::string lowered(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative
    // values.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Percent-encodes everything but the unreserved characters, so the text stays one path segment.
std::string encodedSegment(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Each other byte becomes '%' and two uppercase hex digits, high nibble first: '/'
            // (0x2F) becomes "%2F", a space "%20".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

void WebViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle(titleName_, true, false, false, kit::weakBlock(this, [](WebViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    loadweb();
}

void WebViewController::loadweb() {
    webView_ = std::make_shared<kit::WebView>(webFrame(106));
    view()->addSubview(webView_);
    // kit's web view reports the start of a load at once, so it needs its delegate first.
    webView_->setScalesPageToFit(true);
    webView_->setDelegate(std::weak_ptr<kit::WebViewDelegate>(kit::weakOf(this)));
    // Without an address (the venue log-in's page) the page stays blank. The web view itself
    // fetches nothing but web pages.
    if (!URLstring_.empty()) webView_->loadRequest(URLstring_);
    removecache(*webView_);
}

bool WebViewController::shouldStartLoadWithRequest(kit::WebView&, const std::string& url,
                                                   kit::WebNavigationType type) {
    return shouldLoadInside(url, type);
}

bool WebViewController::isWebAddress(const std::string& address, const std::string& who) {
    // Lowering lets "HTTPS:" pass; an address without a valid scheme compares as empty and is
    // refused.
    auto scheme = lowered(schemeOf(address));
    if (scheme == "http" || scheme == "https") return true;
    kit::Log::write(who + ": not loading an address that is not an http or https page (scheme \"" +
                    schemeOf(address) + "\")");
    return false;
}

bool WebViewController::shouldLoadInside(const std::string& url, kit::WebNavigationType type) {
    // Only taps are sent out; every other kind of navigation loads inside.
    if (type != kit::WebNavigationType::LinkClicked) return true;
    auto scheme = schemeOf(url);
    // Tapped web and mail links go to the system; the page loads them itself only when the
    // system could not open them.
    if (scheme == "http" || scheme == "https" || scheme == "mailto") {
        // openURL returning true means the system took the link, so the page must not also load
        // it.
        return !kit::Application::shared().openURL(url);
    }
    return true;
}

void WebViewController::removecache(kit::WebView& webView) {
    webView.reload();
    auto& cache = kit::URLCache::shared();
    cache.removeAllCachedResponses();
    kit::Log::write("WebPage: URL cache holds " + std::to_string(cache.currentMemoryUsage()) +
                    " bytes in memory, " + std::to_string(cache.currentDiskUsage()) + " bytes on disk");
    cache.removeAllCachedResponses();
    // With both capacities at zero, nothing the web views fetch later in the run is kept.
    cache.setDiskCapacity(0);
    cache.setMemoryCapacity(0);
}

kit::Rect WebViewController::webFrame(double heightInset) {
    auto device = kit::Device::current();
    // On a 320 by 568 screen with inset 106 and system 7 or later this gives {0, 64, 320, 462}.
    double top = systemVersion() >= 7 ? 64 : 44;
    return {0, top, device.width, device.height - heightInset};
}

std::optional<std::string> WebViewController::accountHistoryHost() {
    return kit::Config::shared().host("accountHistoryHost");
}

std::optional<std::string> WebViewController::accountHistoryAddress(const std::string& path,
                                                                    const std::string& idNumber) {
    // Only the shape of the number is checked here, not its province, date or check character.
    if (!StringVerify::isIdentityCard(idNumber)) {
        kit::Log::write("WebPage: no account-history page without a well-formed ID number");
        return std::nullopt;
    }
    auto host = accountHistoryHost();
    if (!host) {
        kit::Log::write("WebPage: no accountHistoryHost configured");
        return std::nullopt;
    }
    return "http://" + *host + "/" + path + encodedSegment(idNumber);
}
