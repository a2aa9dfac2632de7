// The messaging start-up of the customer-service chat: the client learns the app key and the
// application's life cycle, and the visitor account logs in.
#include "app/AppDelegate.h"

#include "kit/foundation/Config.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "support/EMIMHelper.h"

namespace {

// Passed to registerSDKWithAppKey alongside the app key.
constexpr const char* kApnsCertName = "chatdemoui_dev";
// Used when the configuration has no "messagingServiceAccount".
constexpr const char* kServiceAccount = "CustomerService";

}  // namespace

// Stores the app key and service account in settings, registers the SDK, makes this object a
// client delegate, hands over the launch options and subscribes to life-cycle notifications; the
// visitor login comes last, after all of that.
void AppDelegate::messagingApplication(kit::Application& application, const kit::Value& launchOptions) {
    (void)application;
    auto& store = kit::Settings::standard();
    store.set(kCSEMAppKey, EMIMHelper::configuredAppKey());
    store.set(kCSEMName, messagingServiceAccount());

    auto& helper = EMIMHelper::defaultHelper();
    auto& client = kit::ChatClient::shared();
    client.registerSDKWithAppKey(helper.appkey(), kApnsCertName);
    // Buddy lists are not fetched automatically.
    client.setIsAutoFetchBuddyList(false);
    registerMessagingNotification();
    client.applicationDidFinishLaunchingWithOptions(launchOptions);
    setupNotifiers();
    helper.loginMessagingSDK();
}

std::string AppDelegate::messagingServiceAccount() {
    return kit::Config::shared().text("messagingServiceAccount").value_or(kServiceAccount);
}

// Removing first means repeated calls leave one delegate registration. shared_from_this requires
// this object to be owned by a shared_ptr.
void AppDelegate::registerMessagingNotification() {
    unRegisterMessagingNotification();
    kit::ChatClient::shared().addDelegate(
        std::static_pointer_cast<kit::ChatClientDelegate>(shared_from_this()));
}

void AppDelegate::unRegisterMessagingNotification() {
    kit::ChatClient::shared().removeDelegate(this);
}

// Each notification name is paired with the member that forwards the matching ChatLifecycle value
// to the chat client. The list is cleared first, so a second call drops the earlier observation
// tokens before storing new ones.
void AppDelegate::setupNotifiers() {
    using Handler = void (AppDelegate::*)(const kit::Notification&);
    const std::pair<const char*, Handler> table[] = {
        {kit::kApplicationDidEnterBackgroundNotification, &AppDelegate::appDidEnterBackgroundNotif},
        {kit::kApplicationWillEnterForegroundNotification, &AppDelegate::appWillEnterForeground},
        {kit::kApplicationDidFinishLaunchingNotification, &AppDelegate::appDidFinishLaunching},
        {kit::kApplicationDidBecomeActiveNotification, &AppDelegate::appDidBecomeActiveNotif},
        {kit::kApplicationWillResignActiveNotification, &AppDelegate::appWillResignActiveNotif},
        {kit::kApplicationDidReceiveMemoryWarningNotification, &AppDelegate::appDidReceiveMemoryWarning},
        {kit::kApplicationWillTerminateNotification, &AppDelegate::appWillTerminateNotif},
        {kit::kApplicationProtectedDataWillBecomeUnavailable,
         &AppDelegate::appProtectedDataWillBecomeUnavailableNotif},
        {kit::kApplicationProtectedDataDidBecomeAvailable,
         &AppDelegate::appProtectedDataDidBecomeAvailableNotif},
    };
    messagingNotifiers_.clear();
    for (const auto& [name, handler] : table)
        messagingNotifiers_.push_back(
            kit::NotificationCenter::defaultCenter().observe(name, kit::weakCall(this, handler)));
}

// Each handler ignores the notification's contents and forwards exactly one life-cycle value.
void AppDelegate::appDidEnterBackgroundNotif(const kit::Notification&) {
    kit::ChatClient::shared().application(kit::ChatLifecycle::DidEnterBackground);
}
void AppDelegate::appWillEnterForeground(const kit::Notification&) {
    kit::ChatClient::shared().application(kit::ChatLifecycle::WillEnterForeground);
}
void AppDelegate::appDidFinishLaunching(const kit::Notification&) {
    kit::ChatClient::shared().application(kit::ChatLifecycle::DidFinishLaunching);
}
void AppDelegate::appDidBecomeActiveNotif(const kit::Notification&) {
    kit::ChatClient::shared().application(kit::ChatLifecycle::DidBecomeActive);
}
void AppDelegate::appWillResignActiveNotif(const kit::Notification&) {
    kit::ChatClient::shared().application(kit::ChatLifecycle::WillResignActive);
}
void AppDelegate::appDidReceiveMemoryWarning(const kit::Notification&) {
    kit::ChatClient::shared().application(kit::ChatLifecycle::DidReceiveMemoryWarning);
}
void AppDelegate::appWillTerminateNotif(const kit::Notification&) {
    kit::ChatClient::shared().application(kit::ChatLifecycle::WillTerminate);
}
void AppDelegate::appProtectedDataWillBecomeUnavailableNotif(const kit::Notification&) {
    kit::ChatClient::shared().application(kit::ChatLifecycle::ProtectedDataWillBecomeUnavailable);
}
void AppDelegate::appProtectedDataDidBecomeAvailableNotif(const kit::Notification&) {
    kit::ChatClient::shared().application(kit::ChatLifecycle::ProtectedDataDidBecomeAvailable);
}
