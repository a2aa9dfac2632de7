#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RequiredConfiguration.h"
#include "base/Shell.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/Reachability.h"
#include "kit/services/chat/ChatClient.h"
#include "kit/services/payments/WeChatApi.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"
#include "net/HttpClient.h"

namespace kit {
class AlertView;
}

// The app's delegate: the launch sequence, the choice of the first screen, the network status
// every screen asks before it sends, the switch of the root screen when the photo review reaches
// its verdict, every URL that opens the app (all of them go to the WeChat client) and the notice
// of a paid WeChat order to the server.
class AppDelegate : public kit::ApplicationDelegate,
                    public NetStatusSource,
                    public Shell,
                    public kit::WeChatApiDelegate,
                    public kit::HttpRequestDelegate,
                    public kit::ChatClientDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate() = default;
    ~AppDelegate() override;

    // The running app's delegate (null when another delegate runs or none), for the screens that
    // read or set Iscert and onlyone.
    static std::shared_ptr<AppDelegate> current();

    // --- Application delegate ----------------------------------------------------------------
    bool didFinishLaunching(const kit::Value& options) override;
    // application:openURL:sourceApplication:annotation: and application:handleOpenURL: both land
    // here; the answer is the WeChat client's.
    bool openURL(const std::string& url, const std::string& sourceApplication) override;
    bool handleOpenURL(const std::string& url);

    // Chooses the guide pages, the gesture lock or the main tab screen and makes it the root.
    void FirstJumpTo();

    // Messaging start-up of the customer-service chat (AppDelegate+Messaging.cpp).
    void messagingApplication(kit::Application& application, const kit::Value& launchOptions);
    // The chat's customer-service account: the configured one, else the service's own.
    static std::string messagingServiceAccount();
    void setupNotifiers();
    void registerMessagingNotification();
    void unRegisterMessagingNotification();
    // Each hands the application's life-cycle moment to the messaging client.
    void appDidEnterBackgroundNotif(const kit::Notification& notification);
    void appWillEnterForeground(const kit::Notification& notification);
    void appDidFinishLaunching(const kit::Notification& notification);
    void appDidBecomeActiveNotif(const kit::Notification& notification);
    void appWillResignActiveNotif(const kit::Notification& notification);
    void appDidReceiveMemoryWarning(const kit::Notification& notification);
    void appWillTerminateNotif(const kit::Notification& notification);
    void appProtectedDataWillBecomeUnavailableNotif(const kit::Notification& notification);
    void appProtectedDataDidBecomeAvailableNotif(const kit::Notification& notification);

    // --- Network status ----------------------------------------------------------------------
    void reachabilityChanged(const kit::Notification& notification);
    void updateInterfaceWithReachability(const kit::Reachability& monitor);
    NetStatus netStatus() const override { return netStatus_; }
    void setNetStatus(NetStatus status) { netStatus_ = status; }

    // --- Photo verdict -----------------------------------------------------------------------
    void photoChanged();
    void failurechange();

    // --- WeChat Pay result -------------------------------------------------------------------
    void onResp(const kit::WeChatResponse& response) override;
    // Without an order number the values end before it: the notice posts "orderNo" and "content"
    // as empty texts.
    void sendNotifyOrderStateResultUrl(const std::string& state, const std::optional<std::string>& orderNo,
                                       const std::string& content);
    void requestFinished(kit::HttpRequest& request) override;

    // --- Shared flags ------------------------------------------------------------------------
    // A photo verification waits for the server's verdict.
    bool Iscert() const override { return Iscert_; }
    void setIscert(bool value) override { Iscert_ = value; }
    // Read and set only by the photo screen.
    bool onlyone() const override { return onlyone_; }
    void setOnlyone(bool value) override { onlyone_ = value; }
    bool isLogin() const { return isLogin_; }
    void setIsLogin(bool value) { isLogin_ = value; }
    int state() const { return state_; }
    void setState(int value) { state_ = value; }
    int result() const { return result_; }
    void setResult(int value) { result_ = value; }

    const std::shared_ptr<kit::Window>& window() const { return window_; }
    const std::shared_ptr<kit::Reachability>& netReachability() const { return netReachability_; }

private:
    // Declared by the delegate and never read or written.
    [[maybe_unused]] bool adloaded_ = false;
    bool Iscert_ = false;
    bool onlyone_ = false;
    bool isLogin_ = false;
    NetStatus netStatus_ = 0;
    int state_ = 0;
    int result_ = 0;
    std::shared_ptr<kit::Window> window_;
    std::shared_ptr<kit::Reachability> netReachability_;

    kit::NotificationCenter::Observation reachabilityObserver_;
    kit::NotificationCenter::Observation photoObserver_;
    kit::NotificationCenter::Observation failObserver_;
    std::vector<kit::NotificationCenter::Observation> messagingNotifiers_;
};
