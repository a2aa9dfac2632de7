/*
 * Runs the gesture lock. viewDidLoad reads the stored pattern record and builds either the verify
 * pad or the set-up pad, each a fresh GesturePasswordView whose drawing view calls back into
 * verification or resetPassword. Those two write the outcome into the pad's status line and, on
 * success, schedule the move to the main screen. Wrong tries are counted in errorNumber_, and the
 * first of the two set-up drawings waits in previousString_ until the second arrives. The recovery
 * routes depend only on which identity keys exist in the settings store.
 */
#include "identity/GesturePasswordController.h"

#include "base/SettingsKeys.h"
#include "base/Shell.h"
#include "identity/AccountPasswordController.h"
#include "identity/CodeViewController.h"
#include "identity/GesturePasswordHash.h"
#include "identity/IDCardViewController_01.h"
#include "identity/IPCodeGestureViewController.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Application.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"

namespace {
constexpr const char* kTitle = "温馨提示";
constexpr const char* kOK = "确定";
constexpr const char* kEnterPattern = "请输入手势密码";
constexpr const char* kEnterNewPattern = "请输入新的手势密码";
constexpr const char* kEnterAgain = "请再次输入手势密码";
constexpr const char* kRight = "输入正确";
constexpr const char* kSaved = "已保存手势密码";
constexpr const char* kWrongTry = "第%d次密码错误";
constexpr const char* kMismatch = "两次密码不一致，请重新输入";
constexpr const char* kTooShort = "密码至少四位";
constexpr const char* kSaveFailed = "手势密码保存失败，请重新设置";
constexpr const char* kThirdWrong =
    "您因三次错误输入登陆密码，请先进行信息校验，校验成功后可重新设置登录密码";
constexpr const char* kForgotten = "忘记密码，请重新验证身份";
// A first set-up drawing whose pattern string is shorter than this is refused.
constexpr std::size_t kMinimumDots = 4;
// The wrong-try count at which the recheck alert appears; it is compared for equality, so only
// that one try shows it.
constexpr int kTriesBeforeRecheck = 3;
constexpr double kOpenDelay = 1.0;

kit::Rect mainScreenBounds() {
    const kit::Device device = kit::Device::current();
    return {0, 0, device.width, device.height};
}

struct StoredIdentity {
    bool phone, id, name;
};
// Only whether each key is present is read, not its value; the three flags pick the recovery
// route.
StoredIdentity storedIdentity() {
    auto& store = kit::Settings::standard();
    return {store.has(kUserTelPhone), store.has(kUserIdCard), store.has(kUserName)};
}
}  // namespace

std::shared_ptr<kit::Image> GesturePasswordController::backdrop() {
    return kit::Image::named("signin_bg");
}

// Both pictures go into one heap object behind a type-erased pointer, so a holder needs to know
// nothing of its contents, and both are released together when the last copy goes.
std::shared_ptr<const void> GesturePasswordController::keepPictures() {
    struct Kept {
        std::shared_ptr<const void> backdrop;
        std::shared_ptr<const kit::Image> logo;
    };
    auto kept = std::make_shared<Kept>();
    kept->backdrop = kit::Image::keepCopies(backdrop());
    kept->logo = GesturePasswordView::logo();
    return kept;
}

void GesturePasswordController::viewDidLoad() {
    const kit::Device device = kit::Device::current();
    auto background = std::make_shared<kit::ImageView>(
        kit::Rect(0, 0, device.width, device.systemMajor() >= 7 ? device.height : device.height - 20));
    background->setImage(backdrop());
    view()->addSubview(background);
    view()->setBackgroundColor(kit::Color::black());

    previousString_.clear();
    errorNumber_ = 0;
    password_ = kit::Settings::standard().text(kUserGesturePassword);
    if (kit::Settings::standard().has(kUserGesturePassword)) {
        verify();
    } else {
        reset();
    }
}

void GesturePasswordController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    kit::Application::shared().setStatusBarStyle(kit::StatusBarStyle::LightContent, false);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true);
}

std::shared_ptr<GesturePasswordView> GesturePasswordController::newPad() {
    if (gesturePasswordView_) gesturePasswordView_->removeFromSuperview();
    gesturePasswordView_ = GesturePasswordView::create(mainScreenBounds());
    // The controller becomes the pad's button delegate here; the drawing view's verify or reset
    // delegate is set by the mode.
    gesturePasswordView_->setGesturePasswordDelegate(kit::weakOf(this));
    view()->addSubview(gesturePasswordView_);
    return gesturePasswordView_;
}

void GesturePasswordController::verify() {
    auto pad = newPad();
    pad->tentacleView()->setStyle(TentacleView::kStyleVerify);
    pad->tentacleView()->setRerificationDelegate(kit::weakOf(this));
    pad->changeButton()->setHidden(!isNotStart);
    pad->forgetButton()->setHidden(false);
    pad->state()->setTextColor(kit::Color::whiteColor());
    pad->state()->setText(kEnterPattern);
}

void GesturePasswordController::reset() {
    auto pad = newPad();
    pad->tentacleView()->setStyle(TentacleView::kStyleReset);
    pad->tentacleView()->setResetDelegate(kit::weakOf(this));
    pad->forgetButton()->setHidden(true);
    pad->changeButton()->setHidden(true);
    pad->state()->setTextColor(kit::Color::whiteColor());
    pad->state()->setText(kEnterNewPattern);
    pad->state()->setFrame(kit::Rect(87, 80, 150, 100));
}

void GesturePasswordController::openMainSoon() {
    kit::MainQueue::after(kOpenDelay, kit::weakCall(this, &GesturePasswordController::intoMainVC));
}

bool GesturePasswordController::verification(const std::string& pattern) {
    auto label = gesturePasswordView_->state();
    // With no stored text, password_ is empty and every drawing counts as wrong.
    if (password_ && GesturePasswordHash::matches(pattern, *password_)) {
        label->setTextColor(kit::Color::whiteColor());
        label->setText(kRight);
        openMainSoon();
        return true;
    }
    // The count is set to zero only in viewDidLoad, so the second wrong try shows 2 in kWrongTry,
    // the third shows 3, and so on.
    ++errorNumber_;
    label->setTextColor(kit::Color::red());
    label->setText(kit::format(kWrongTry, errorNumber_));
    label->setFrame(kit::Rect(87, 98, 150, 100));
    if (errorNumber_ == kTriesBeforeRecheck) {
        kit::BlockAlert::show(
            kTitle, kThirdWrong, kOK, {},
            kit::weakBlock<int>(this, [](GesturePasswordController& self, int) { self.intoIDCardViewC(); }));
    }
    return false;
}

bool GesturePasswordController::resetPassword(const std::string& pattern) {
    auto label = gesturePasswordView_->state();
    if (previousString_.empty()) {
        // A short first drawing shows an error for 2.0 seconds and leaves previousString_ empty,
        // so the next drawing is again a first one.
        if (pattern.size() < kMinimumDots) {
            kit::ProgressHUD::showError(kTooShort, 2.0);
            return true;
        }
        previousString_ = pattern;
        gesturePasswordView_->tentacleView()->enterArgin();
        label->setTextColor(kit::Color::whiteColor());
        label->setText(kEnterAgain);
        return true;
    }
    // The two drawings are compared as plain strings; only after a match is the pattern hashed for
    // the store.
    if (pattern == previousString_) {
        auto stored = GesturePasswordHash::make(pattern);
        // make gives nothing when no random salt can be had; the first drawing is dropped and
        // set-up starts over.
        if (!stored) {
            previousString_.clear();
            kit::Log::write("手势密码: no random salt, pattern not saved");
            label->setTextColor(kit::Color::red());
            label->setText(kSaveFailed);
            return false;
        }
        kit::Settings::standard().set(kUserGesturePassword, *stored);
        label->setTextColor(kit::Color::whiteColor());
        label->setText(kSaved);
        openMainSoon();
        return true;
    }
    // A mismatch also drops the first drawing, so the user draws the pair again.
    previousString_.clear();
    label->setTextColor(kit::Color::red());
    // The label is 250 wide and centred: on a 320-wide screen its x is 160 - 125 = 35.
    label->setFrame(kit::Rect(mainScreenBounds().width() / 2 - 125, 80, 250, 100));
    label->setText(kMismatch);
    return false;
}

void GesturePasswordController::forget() {
    kit::BlockAlert::show(
        kTitle, kForgotten, kOK, {},
        kit::weakBlock<int>(this, [](GesturePasswordController& self, int) { self.intoIDCardVC(); }));
}

void GesturePasswordController::change() {
    if (auto nav = navigationController()) nav->push(std::make_shared<AccountPasswordController>(), true);
}

void GesturePasswordController::intoMainVC() {
    if (auto main = Shell::mainScreen(0)) presentViewController(main, false);
}

void GesturePasswordController::intoIDCardVC() {
    // With an ID and a name, the ID check opens in its own navigation controller; with only a
    // phone, the code screen is pushed; with neither phone nor ID, only the set-up pad appears.
    // Other combinations, such as an ID without a name, change nothing.
    const auto [phone, id, name] = storedIdentity();
    if (id && name) {
        auto check = std::make_shared<IDCardViewController_01>();
        check->PassWordModel = true;
        presentViewController(kit::NavigationController::make(check), true);
        reset();
    } else if (phone && !id && !name) {
        if (auto nav = navigationController()) nav->push(std::make_shared<CodeViewController>(), true);
        reset();
    } else if (!phone && !id) {
        reset();
    }
}

void GesturePasswordController::intoIDCardViewC() {
    // Unlike intoIDCardVC, this needs all three keys for its check screen, which is pushed on the
    // stack, and only its last branch switches the pad to set-up mode.
    const auto [phone, id, name] = storedIdentity();
    if (phone && name && id) {
        auto check = std::make_shared<IPCodeGestureViewController>();
        check->isConsumption = false;
        if (auto nav = navigationController()) nav->push(check, true);
    } else if (phone && !name && !id) {
        if (auto nav = navigationController()) nav->push(std::make_shared<CodeViewController>(), true);
    } else if (!phone && !id) {
        reset();
    }
}
