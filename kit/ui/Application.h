#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/foundation/Value.h"

namespace kit {

class Application;
class Window;

// The app's delegate: the launch, the life-cycle callbacks and URLs that open the app.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(const Value& options) = 0;
    virtual void willResignActive() {}
    virtual void didEnterBackground() {}
    virtual void willEnterForeground() {}
    virtual void didBecomeActive() {}
    virtual void willTerminate() {}
    virtual void didReceiveMemoryWarning() {}
    // A URL that opens this app, from another app (`sourceApplication` may be empty).
    virtual bool openURL(const std::string& url, const std::string& sourceApplication) {
        (void)url;
        (void)sourceApplication;
        return false;
    }
};

// The application notifications, posted on NotificationCenter::defaultCenter() with the
// application as object.
inline constexpr const char* kApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kApplicationSignificantTimeChangeNotification =
    "UIApplicationSignificantTimeChangeNotification";
inline constexpr const char* kApplicationProtectedDataDidBecomeAvailable =
    "UIApplicationProtectedDataDidBecomeAvailable";
inline constexpr const char* kApplicationProtectedDataWillBecomeUnavailable =
    "UIApplicationProtectedDataWillBecomeUnavailable";

enum class ApplicationState { NotRunning, Active, Inactive, Background };
enum class StatusBarStyle { Default, LightContent };

// The running app: its delegate and life cycle, URLs out of the app and the status bar. One per
// process (shared()); the simulator and the desktop shell drive its life cycle.
class Application {
public:
    static Application& shared();

    // Starts the app: didFinishLaunching with the options, its notification, then the app becomes
    // active. Returns what the delegate returned.
    bool launch(std::shared_ptr<ApplicationDelegate> delegate, const Value& options = {});
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    template <class T>
    std::shared_ptr<T> delegateAs() const {
        return std::dynamic_pointer_cast<T>(delegate_);
    }
    ApplicationState state() const { return state_; }

    // Life cycle, each with its delegate callback and notification; calls that do not fit the
    // current state are ignored (an active app cannot enter the foreground).
    void resignActive();          // Active -> Inactive
    void enterBackground();       // Inactive -> Background (resigns first when active)
    void enterForeground();       // Background -> Inactive
    void becomeActive();          // Inactive -> Active (enters the foreground first when in background)
    void terminate();             // -> NotRunning
    // The end of a run, as a quitting process has it: terminates, cancels the requests in flight,
    // takes alerts and the HUD away, then lets the delegate go with its window and every screen,
    // while the process-wide objects they speak to are all still there.
    void end();
    void receiveMemoryWarning();  // delegate, notification, then every screen in the key window
    void significantTimeChange();
    void protectedDataDidBecomeAvailable();

    // A URL opening the app (another app hands it over): goes to the delegate.
    bool handleOpenURL(const std::string& url, const std::string& sourceApplication = {});

    // URLs out of the app: recorded; answered by canOpenURL unless a result was set. An address no
    // installed scheme takes fails (and is logged), so the caller's failure path runs; one that is
    // taken goes to the opener when one is installed (the desktop's, in the window).
    bool openURL(const std::string& url);
    using URLOpener = std::function<bool(const std::string& url)>;
    void setURLOpener(URLOpener opener) { opener_ = std::move(opener); }
    bool canOpenURL(const std::string& url) const;
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    // The schemes some app on the device answers ("http", "https", "tel", "mailto" by default).
    void setInstalledSchemes(std::set<std::string> schemes) { schemes_ = std::move(schemes); }
    void setOpenURLResult(std::optional<bool> result) { openResult_ = result; }

    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, bool animated = false);
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool visible) { networkActivity_ = visible; }

    Window* keyWindow() const;

    // Back to a fresh, not running app (the simulator between runs).
    void reset();

private:
    Application();
    void post(const char* name);

    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::NotRunning;
    std::vector<std::string> openedURLs_;
    std::set<std::string> schemes_;
    std::optional<bool> openResult_;
    URLOpener opener_;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    bool statusBarHidden_ = false;
    bool networkActivity_ = false;
};

}  // namespace kit
