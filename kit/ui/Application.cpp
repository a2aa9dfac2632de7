#include "kit/ui/Application.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Settings.h"
#include "kit/net/HttpSession.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

#include <cctype>

namespace kit {

namespace {
const std::set<std::string> kDefaultSchemes = {"http", "https", "tel", "mailto"};

std::string schemeOf(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) {
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        if (!ok) return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}
}  // namespace

Application::Application() : schemes_(kDefaultSchemes) {}

// Never destroyed: the delegate holds the window and its screens, and screens speak to other
// process-wide objects when they go, so none of them may be torn down by the static teardown at
// exit in an order of its own. The shell and the simulator let the app go before they return.
Application& Application::shared() {
    static Application& app = *new Application;
    return app;
}

void Application::post(const char* name) {
    NotificationCenter::defaultCenter().post(name, this);
}

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const Value& options) {
    // The delegate and the first screens set and clear their run flags: one write for all of them.
    Settings::WriteBatch launchWrites;
    delegate_ = std::move(delegate);
    state_ = ApplicationState::Inactive;
    bool result = delegate_ ? delegate_->didFinishLaunching(options) : true;
    post(kApplicationDidFinishLaunchingNotification);
    becomeActive();
    return result;
}

void Application::resignActive() {
    if (state_ != ApplicationState::Active) return;
    state_ = ApplicationState::Inactive;
    if (auto d = delegate_) d->willResignActive();
    post(kApplicationWillResignActiveNotification);
}

void Application::enterBackground() {
    if (state_ == ApplicationState::Active) resignActive();
    if (state_ != ApplicationState::Inactive) return;
    state_ = ApplicationState::Background;
    if (auto d = delegate_) d->didEnterBackground();
    post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (state_ != ApplicationState::Background) return;
    state_ = ApplicationState::Inactive;
    if (auto d = delegate_) d->willEnterForeground();
    post(kApplicationWillEnterForegroundNotification);
}

void Application::becomeActive() {
    if (state_ == ApplicationState::Background) enterForeground();
    if (state_ != ApplicationState::Inactive) return;
    state_ = ApplicationState::Active;
    if (auto d = delegate_) d->didBecomeActive();
    post(kApplicationDidBecomeActiveNotification);
}

void Application::terminate() {
    if (state_ == ApplicationState::NotRunning) return;
    if (auto d = delegate_) d->willTerminate();
    post(kApplicationWillTerminateNotification);
    state_ = ApplicationState::NotRunning;
}

void Application::end() {
    terminate();
    // Requests of the run that ended get no answer, as when the process goes away. A run that made
    // none has no session, and gets none just to be told so.
    if (HttpSession* session = HttpSession::existing()) session->cancelAll();
    AlertView::removeAll();
    ProgressHUD::reset();
    reset();
}

void Application::receiveMemoryWarning() {
    if (auto d = delegate_) d->didReceiveMemoryWarning();
    post(kApplicationDidReceiveMemoryWarningNotification);
    if (auto* window = keyWindow()) {
        if (auto root = window->rootViewController()) root->deliverMemoryWarning();
    }
}

void Application::significantTimeChange() {
    post(kApplicationSignificantTimeChangeNotification);
}

void Application::protectedDataDidBecomeAvailable() {
    post(kApplicationProtectedDataDidBecomeAvailable);
}

bool Application::handleOpenURL(const std::string& url, const std::string& sourceApplication) {
    auto d = delegate_;
    return d ? d->openURL(url, sourceApplication) : false;
}

bool Application::openURL(const std::string& url) {
    openedURLs_.push_back(url);
    if (openResult_) return *openResult_;
    if (!canOpenURL(url)) {
        // Only the scheme: the rest of an address may be a phone number or a position.
        auto scheme = schemeOf(url);
        Log::write("openURL: nothing here opens " +
                   (scheme.empty() ? "this address" : scheme + ": addresses"));
        return false;
    }
    return opener_ ? opener_(url) : true;
}

bool Application::canOpenURL(const std::string& url) const {
    auto scheme = schemeOf(url);
    return !scheme.empty() && schemes_.count(scheme) > 0;
}

void Application::setStatusBarStyle(StatusBarStyle style, bool animated) {
    (void)animated;
    statusBarStyle_ = style;
}

void Application::setStatusBarHidden(bool hidden, bool animated) {
    (void)animated;
    statusBarHidden_ = hidden;
}

Window* Application::keyWindow() const {
    return Window::keyWindow();
}

void Application::reset() {
    delegate_.reset();
    state_ = ApplicationState::NotRunning;
    openedURLs_.clear();
    schemes_ = kDefaultSchemes;
    openResult_.reset();
    opener_ = nullptr;
    statusBarStyle_ = StatusBarStyle::Default;
    statusBarHidden_ = false;
    networkActivity_ = false;
}

}  // namespace kit
