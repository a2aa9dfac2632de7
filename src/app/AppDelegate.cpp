/*
 * Runs the app's launch. It registers the WeChat client and the statistics service with configured
 * keys, starts the customer-service messaging and sets two settings flags, then builds the
 * full-screen window and picks its first screen. After launch it keeps three observers for the
 * whole run: reachability changes update the shared network status and alert when the network is
 * lost, and the photo review's success and failure notifications replace the window's root. URLs
 * that open the app go to the WeChat client, and a successful pay response sends a signed
 * order-state notice whose reply returns to requestFinished under its tag.
 */
#include "app/AppDelegate.h"

#include "app/BootScreenController.h"
#include "app/QRMainViewController.h"
#include "base/SettingsKeys.h"
#include "identity/CardNameViewController_02.h"
#include "identity/GesturePasswordController.h"
#include "identity/IdentityReset.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/services/statistics/Statistics.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/WebApi.h"
#include "venue/TwoCodeResultViewController.h"
#include "wallet/WalletPassWordViewController.h"

namespace {

constexpr const char* kWeChatDescription = "demo 2.0";
constexpr int kStatisticsReportPolicy = 1;
constexpr int kNoticeTag = 100;
constexpr const char* kNoticePath = "Appapi/Wallet/noticeOrderState";

constexpr const char* kNetLostTitle = "提示";
constexpr const char* kNetLostMessage = "网络连接失败，请检查网络是否连接正常。";
constexpr const char* kNetLostButton = "好的";

// A configured id or key; only the key's name ever reaches the log.
std::string configText(const char* key) {
    auto value = kit::Config::shared().text(key);
    // A missing key and an empty value both give an empty string, so an unset "wechatAppId"
    // registers WeChat with "".
    if (!value || value->empty()) {
        kit::Log::write(std::string("配置缺少 ") + key);
        return {};
    }
    return *value;
}

void showAsRoot(kit::Window& window, const std::shared_ptr<kit::ViewController>& screen) {
    // Every root gets a navigation stack of its own and takes the place of whatever root the
    // window held before.
    window.setRootViewController(kit::NavigationController::make(screen));
}

// The subsystems open the tab screen, the guide and each other's screens up the layers through
// Shell; wherever the shell is part of the program, its screens are there, whichever delegate runs.
[[maybe_unused]] const bool kShellScreens = Shell::setScreens({
    .main = [](int column) -> std::shared_ptr<kit::ViewController> {
        // The column goes straight to the tab screen, and only this factory wraps its screen in a
        // navigation stack.
        return kit::NavigationController::make(std::make_shared<QRMainViewController>(column));
    },
    .guide = []() -> std::shared_ptr<kit::ViewController> {
        return std::make_shared<BootScreenController>();
    },
    .payPassword = []() -> std::shared_ptr<kit::ViewController> {
        return std::make_shared<WalletPassWordViewController>();
    },
    .checkInResult = [](const std::optional<std::string>& code) -> std::shared_ptr<kit::ViewController> {
        auto result = std::make_shared<TwoCodeResultViewController>();
        // The optional code is passed on unchanged, so no code leaves isPass empty, while the
        // result is always shown as successful.
        result->isPass = code;
        result->isSuccessful = true;
        return result;
    },
});

}  // namespace

AppDelegate::~AppDelegate() = default;

std::shared_ptr<AppDelegate> AppDelegate::current() {
    return kit::Application::shared().delegateAs<AppDelegate>();
}

bool AppDelegate::didFinishLaunching(const kit::Value& options) {
    // Each launch starts with no photo verification waiting.
    setIscert(false);

    kit::WeChatApi::registerApp(configText("wechatAppId"), kWeChatDescription);

    messagingApplication(kit::Application::shared(), options);

    kit::Statistics::startWithAppKey(configText("statisticsAppKey"), kStatisticsReportPolicy);

    auto& store = kit::Settings::standard();
    // Both flags are written on every launch, not only the first.
    store.set(kUserOnlyRunOne, kYES);
    store.set(kUserforgetPassWordState, kNO);

    auto device = kit::Device::current();
    window_ = std::make_shared<kit::Window>(kit::Rect(0, 0, device.width, device.height));

    // Must follow the window's creation, since showAsRoot dereferences window_.
    FirstJumpTo();

    window_->setBackgroundColor(kit::Color::black());
    window_->makeKeyAndVisible();

    // The observer is registered before the notifier starts, so changes the notifier posts are not
    // missed.
    reachabilityObserver_ = kit::NotificationCenter::defaultCenter().observe(
        kit::kReachabilityChangedNotification, kit::weakCall(this, &AppDelegate::reachabilityChanged));
    netReachability_ = kit::Reachability::forInternetConnection();
    // A failed start is only logged.
    if (!netReachability_->startNotifier()) kit::Log::write("网络状态监听无法启动");
    // The status is read once directly, so netStatus is set, and the alert can show, even when no
    // change is ever posted.
    updateInterfaceWithReachability(*netReachability_);

    // Every verdict is acted on, for the whole run: a user refused twice must land on the name and
    // ID screen again, not stay where the second review left them.
    auto& center = kit::NotificationCenter::defaultCenter();
    // The lambdas hold only a weak reference: once the delegate is gone, or if it was never owned
    // by a shared_ptr, the notifications are ignored.
    photoObserver_ = center.observe(kNotificationPhoto, [weak = weak_from_this()](const kit::Notification&) {
        if (auto self = weak.lock()) self->photoChanged();
    });
    failObserver_ = center.observe(kNotificationFail, [weak = weak_from_this()](const kit::Notification&) {
        if (auto self = weak.lock()) self->failurechange();
    });
    return true;
}

void AppDelegate::FirstJumpTo() {
    auto& store = kit::Settings::standard();
    auto& bundle = kit::Bundle::main();
    // A missing stored value counts as a different version.
    const bool sameVersion =
        store.text(kUserversion) == bundle.shortVersion() && store.text(kUserbuild) == bundle.build();

    std::shared_ptr<kit::ViewController> first;
    // A new version or build clears kUserOnlyShow, so the guide opens on its first page rather
    // than its last.
    if (!sameVersion) {
        store.set(kUserOnlyShow, kNO);
        first = std::make_shared<BootScreenController>();
    } else if (store.has(kUserGesturePassword)) {
        first = std::make_shared<GesturePasswordController>();
    } else {
        first = std::make_shared<QRMainViewController>(0);
    }
    showAsRoot(*window_, first);
}

// --- Network status ----------------------------------------------------------------------------

void AppDelegate::reachabilityChanged(const kit::Notification& notification) {
    if (const auto* monitor = notification.objectAs<kit::Reachability>())
        updateInterfaceWithReachability(*monitor);
}

void AppDelegate::updateInterfaceWithReachability(const kit::Reachability& monitor) {
    // The monitor's status is stored as it is; values other than 0, 1 and 2 are kept but neither
    // logged nor alerted.
    setNetStatus(static_cast<NetStatus>(monitor.currentStatus()));
    switch (netStatus()) {
        case 2:
            kit::Log::write("wifi网络");
            break;
        case 1:
            kit::Log::write("2G/3G网络");
            break;
        case 0:
            kit::Log::write("网络无法连接");
            // Shown on every report of 0, including the first read at launch.
            kit::AlertView::show(kNetLostTitle, kNetLostMessage, {kNetLostButton});
            break;
        default:
            break;
    }
}

// --- Photo verdict -----------------------------------------------------------------------------

void AppDelegate::photoChanged() {
    kit::Log::write("验证成功跳转");
    setIscert(false);
    // The identity is committed before the gesture lock becomes the root.
    IdentityReset::commitIdentity();
    showAsRoot(*window_, std::make_shared<GesturePasswordController>());
}

void AppDelegate::failurechange() {
    kit::Log::write("验证失败跳转");
    setIscert(false);
    auto entry = std::make_shared<CardNameViewController_02>();
    auto stack = kit::NavigationController::make(entry);
    // The flags are set on the entry screen after it is wrapped and before the stack becomes the
    // root.
    entry->hasBackBtn = true;
    entry->certBackBtn = true;
    entry->isFromPhotoError = true;
    window_->setRootViewController(stack);
}

// --- URLs and the WeChat Pay result --------------------------------------------------------------

bool AppDelegate::openURL(const std::string& url, const std::string& sourceApplication) {
    (void)sourceApplication;
    return handleOpenURL(url);
}

bool AppDelegate::handleOpenURL(const std::string& url) {
    // The delegate is passed weakly; the client's responses come back through onResp.
    return kit::WeChatApi::handleOpenURL(url, std::weak_ptr<kit::WeChatApiDelegate>(weak_from_this()));
}

void AppDelegate::onResp(const kit::WeChatResponse& response) {
    kit::Log::write("微信支付回调");
    // Responses other than payments are only logged.
    if (!response.isPayResponse) return;
    // Any nonzero code is logged, and no notice goes out.
    if (response.errCode != 0) {
        kit::Log::write(kit::format("支付失败－PayF，retcode = %d", response.errCode));
        return;
    }
    kit::Log::write(kit::format("支付成功－PaySuccess，retcode = %d", response.errCode));
    const auto orderNo = kit::Settings::standard().text(kUserOrderNo);
    const std::string content =
        kit::format("appId=%@&partnerId=%@&prepayId=%@", configText("wechatAppId"),
                    configText("wechatPartnerId"), orderNo ? kit::Value(*orderNo) : kit::Value());
    // State "1" is sent only on success.
    sendNotifyOrderStateResultUrl("1", orderNo, content);
}

void AppDelegate::sendNotifyOrderStateResultUrl(const std::string& state,
                                                const std::optional<std::string>& orderNo,
                                                const std::string& content) {
    // The notice goes out without the network check and without a HUD: the user has already
    // paid, and nothing the delegate could show would help.
    std::vector<std::optional<std::string>> values = {state};
    // With order "A1" the values are {"1", "A1", content}; without an order number only {"1"}
    // remains.
    if (orderNo) values.insert(values.end(), {*orderNo, content});
    // The tag lets requestFinished tell this reply from any other.
    WebApi::sendSigned(kNoticePath, values, {"state", "orderNo", "content"},
                       std::weak_ptr<kit::HttpRequestDelegate>(weak_from_this()), kNoticeTag);
}

void AppDelegate::requestFinished(kit::HttpRequest& request) {
    // Only a HUD of our own may go; a screen's HUD on show is not ours to take away.
    kit::ProgressHUD::dismiss(this);
    // The reply's content is not examined; it is only logged.
    if (request.tag() == kNoticeTag) kit::Log::write("微信支付返回支付结果");
}
