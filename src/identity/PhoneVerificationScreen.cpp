/*
 * Runs the flow the phone screens share. viewDidLoad builds the bar, then makeUI lays out the
 * fields and buttons inside bgView_, then initField empties them. 获取验证码 checks the number and
 * sends the code request. Its reply keeps the server's code and starts the countdown, and 下一步
 * checks the typed code against it before sending the binding, whose reply goes to the per-screen
 * hooks by its "state". Keyboard observers live from viewWillAppear to viewWillDisappear, and on
 * short screens they slide bgView_ up and back.
 */
#include "identity/PhoneVerificationScreen.h"

#include "base/SettingsKeys.h"
#include "identity/UserModel.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/Window.h"
#include "net/WebApi.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"
#include "ui/StandardBlue.h"
#include "ui/UIImageColor.h"

namespace {
constexpr const char* kGetCode = "获取验证码";
constexpr const char* kGetAgain = "重新获取";
// The %d is filled with sixtyTime_, so the button reads like "89 秒".
constexpr const char* kSecondsLeft = "%d 秒";
constexpr const char* kHelpTitle = "原因";
constexpr const char* kHelpText =
    "所处位置信号差、您的手机号码填写错误、手机欠费、设置了黑名单和信息拦截、外网不通畅导致请求没有发送出去、"
    "手机储存已满都会"
    "造成手机接收不到验证短信。如您确认您的手机并没有以上问题却依旧收不到短信，请联系我们的客服解决您出现的问"
    "题。";
constexpr const char* kEmptyPhone = "手机号不能为空";
constexpr const char* kPhoneLength = "手机号必须为11位";
constexpr const char* kEmptyCode = "验证码不能为空";
constexpr const char* kWrongCode = "验证码不正确";
constexpr const char* kPhoneChanged = "您输入的手机号码有变化，请修改为原手机号码或重新获取验证码";
constexpr const char* kGettingCode = "正在获取验证码，请稍候...";
constexpr const char* kBinding = "正在绑定，请稍候...";
// The 90 seconds in this text match kCountdownSeconds in the header; change both together.
constexpr const char* kCodeSent = "您的手机将在90秒内收到验证码";
constexpr const char* kBindFailed = "验证失败，请重新认证";
constexpr const char* kKnownNumberBindFailed = "绑定失败，原因未知";
constexpr const char* kRequestFailed = "验证失败，请稍后重试";
// Both limits count UTF-16 units as utf16Length measures them. kCodeLimit only caps typing in the
// code field; enterBtnClicked rejects only an empty code.
constexpr std::size_t kPhoneDigits = 11;
constexpr std::size_t kCodeLimit = 5;
// Only screens at most 480 high count as small, and only they move bgView_ for the keyboard.
constexpr double kSmallScreenHeight = 480;
// The keyboard height taken as the plain case: a taller keyboard pushes bgView_ up further by the
// difference.
constexpr double kPlainKeyboard = 216;

bool smallScreen() {
    return kit::Device::current().height <= kSmallScreenHeight;
}
}  // namespace

void PhoneVerificationScreen::viewDidLoad() {
    // The bar's back action pops to the navigation root, not one step back;
    // PhoneGestureViewController has no back button.
    addNavBarWithTitle(screenTitle(), hasBackButton(), false, false,
                       kit::weakBlock(this, [](PhoneVerificationScreen& self) {
                           if (auto nav = self.navigationController()) nav->popToRoot(true);
                       }));
    makeUI();
    initField();
}

void PhoneVerificationScreen::makeUI() {
    // Below system version 7 everything sits 20 higher, so bgView_ starts at 64 instead of 84. The
    // keyboard handlers reuse offsetH_ to return to that spot.
    offsetH_ = systemVersion() >= 7 ? 0 : 20;
    const double s = kit::Device::current().width;
    bgView_ = std::make_shared<kit::View>(kit::Rect(0, 84 - offsetH_, s, 205));
    bgView_->setUserInteractionEnabled(true);
    view()->addSubview(bgView_);

    phoneField_ = std::make_shared<QQField>(kit::Rect(30, 5, s - 60, 40));
    phoneField_->setBackgroundColor(kit::Color::clear());
    auto prefix = std::make_shared<kit::Label>(kit::Rect(0, 0, 50, 40));
    prefix->setText("+86");
    prefix->setTextColor(kit::Color::gray());
    prefix->setTextAlignment(kit::TextAlignment::Center);
    phoneField_->setLeftView(prefix);
    phoneField_->setLeftViewMode(kit::TextFieldViewMode::Always);
    phoneField_->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
    phoneField_->setPlaceholder("请输入您的手机号");
    phoneField_->setKeyboardType(kit::KeyboardType::NumberPad);
    phoneField_->setContentVerticalAlignment(kit::ContentVerticalAlignment::Center);
    // Both fields report to this screen, whose shouldChangeCharactersInRange caps their length.
    phoneField_->setDelegate(kit::weakOf(this));
    bgView_->addSubview(phoneField_);

    codeField_ = std::make_shared<QQField>(kit::Rect(30, 50, s - 60, 40));
    codeField_->setBackgroundColor(kit::Color::clear());
    codeField_->setLeftView(std::make_shared<kit::View>(kit::Rect(0, 0, 10, 40)));
    codeField_->setLeftViewMode(kit::TextFieldViewMode::Always);
    // The code button is the code field's right view, so it moves with bgView_ when the keyboard
    // slides it.
    getCodeBtn_ = QQButton::make(kit::Rect(0, 5, 100, 30), kGetCode,
                                 kit::weakCall(this, &PhoneVerificationScreen::getCodeBtnClicked));
    getCodeBtn_->titleLabel()->setFont(kit::Font::systemFont(15));
    codeField_->setRightView(getCodeBtn_);
    codeField_->setRightViewMode(kit::TextFieldViewMode::Always);
    codeField_->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
    codeField_->setPlaceholder("请输入验证码");
    codeField_->setKeyboardType(kit::KeyboardType::NumberPad);
    codeField_->setDelegate(kit::weakOf(this));
    bgView_->addSubview(codeField_);

    enterBtn_ = QQButton::make(kit::Rect(60, 115, s - 120, 35), "下一步",
                               kit::weakCall(this, &PhoneVerificationScreen::enterBtnClicked));
    bgView_->addSubview(enterBtn_);

    sendremind_ = std::make_shared<kit::Button>(kit::Rect(165, 165, 150, 20));
    sendremind_->setTitle("接收不到短信?");
    sendremind_->setTitleColor(kit::Color::gray());
    sendremind_->titleLabel()->setFont(kit::Font::systemFont(14));
    sendremind_->setBackgroundColor(kit::Color::clear());
    sendremind_->addAction(kit::ControlEvent::TouchUpInside,
                           kit::weakCall(this, &PhoneVerificationScreen::tapButton));
    bgView_->addSubview(sendremind_);

    // With a known number, the field is filled from UserModel and locked, and a code is asked for
    // at once, before viewDidLoad reaches initField.
    if (hasVerified_) {
        phoneField_->setEnabled(false);
        phoneField_->setText(UserModel::sharedInstance().phoneNum().value_or(""));
        getCodeBtnClicked();
    }
}

void PhoneVerificationScreen::initField() {
    // A known number stays: the countdown locks its field for 90 seconds, so emptying it would leave
    // nothing to confirm until then.
    if (!hasVerified_) phoneField_->setText("");
    codeField_->setText("");
}

void PhoneVerificationScreen::viewWillAppear(bool animated) {
    QQViewController::viewWillAppear(animated);
    registerForKeyboardNotifications();
}

void PhoneVerificationScreen::viewWillDisappear(bool animated) {
    QQViewController::viewWillDisappear(animated);
    kit::HttpRequest::cancelRequestsOfDelegate(this);
    phoneField_->resignFirstResponder();
    codeField_->resignFirstResponder();
    keyboardShowObserver_.reset();
    keyboardHideObserver_.reset();
}

bool PhoneVerificationScreen::shouldChangeCharactersInRange(kit::TextField& field, std::size_t,
                                                            std::size_t length,
                                                            const std::string& replacement) {
    // The choice is by field identity: the number field allows 11 units and any other field 5. The
    // length after an edit is the old length minus the replaced range plus the replacement. With
    // 10 digits typed, one more gives 10 - 0 + 1 = 11 and passes; a twelfth gives 12 and is
    // refused. A paste is judged as a whole.
    const std::size_t limit = &field == phoneField_.get() ? kPhoneDigits : kCodeLimit;
    return kit::utf16Length(field.text()) - length + kit::utf16Length(replacement) <= limit;
}

void PhoneVerificationScreen::tapButton() {
    // Each screen sets the blank count: 77, 62 or 58 spaces are appended to the help text.
    kit::AlertView::show(kHelpTitle, std::string(kHelpText) + std::string(helpBlanks(), ' '), {"好的"});
}

std::string PhoneVerificationScreen::typedPhone() const {
    return phoneField_->text();
}

void PhoneVerificationScreen::getCodeBtnClicked() {
    phoneField_->resignFirstResponder();
    codeField_->resignFirstResponder();
    const std::string phone = typedPhone();
    // The number is stored before any check, so even an empty or short entry replaces the one
    // enterBtnClicked compares with.
    if (keepsRequestedPhone()) kit::Settings::standard().set(kUserMutabkephone, phone);
    // The checks run in order: empty, length, offline. The first that fails shows its alert and
    // nothing is sent.
    if (phone.empty()) return WebApi::showAlert(kEmptyPhone);
    if (kit::utf16Length(phone) != kPhoneDigits) return WebApi::showAlert(kPhoneLength);
    if (WebApi::isOffline()) return WebApi::showAlert(webtext::kOffline);
    // A positive duration lets the HUD end by itself. With 0 it stays until requestFinished or
    // requestFailed dismisses it.
    if (codeHudSeconds() > 0)
        kit::ProgressHUD::showFor(kGettingCode, codeHudSeconds(), kit::HUDMode::Indeterminate, this);
    else
        kit::ProgressHUD::show(kit::HUDMode::Indeterminate, kGettingCode, this);
    // The ID number comes from settings and may be absent.
    sendGetCodePostRequestWithIDCard(kit::Settings::standard().text(kUserIdCard), phone, std::nullopt,
                                     std::nullopt, 0);
}

void PhoneVerificationScreen::sendGetCodePostRequestWithIDCard(const std::optional<std::string>& idcard,
                                                               const std::string& tel,
                                                               const std::optional<std::string>&,
                                                               const std::optional<std::string>&, int) {
    // The reply comes back through requestFinished or requestFailed with tag 100.
    WebApi::sendSigned("Appapi/SmsSendNew", {tel, idcard}, {"tel", "idcard"}, kit::weakOf(this), kTagCode);
}

void PhoneVerificationScreen::enterBtnClicked() {
    phoneField_->resignFirstResponder();
    codeField_->resignFirstResponder();
    const std::string phone = typedPhone();
    const std::string code = codeField_->text();
    if (phone.empty()) return WebApi::showAlert(kEmptyPhone);
    if (kit::utf16Length(phone) != kPhoneDigits) return WebApi::showAlert(kPhoneLength);
    if (code.empty()) return WebApi::showAlert(kEmptyCode);
    // Before any code came back there is nothing to compare with: a typed "0" must not pass.
    if (!codeArrived_ || kit::Value(code).intValue() != verifyCode_) return WebApi::showAlert(kWrongCode);
    // On screens that keep the requested number, the number typed now must equal the one stored
    // when the code was asked for. Asking for 13800000000 and then typing 13900000000 shows
    // kPhoneChanged.
    if (keepsRequestedPhone() && kit::Settings::standard().text(kUserMutabkephone) != phone)
        return WebApi::showAlert(kPhoneChanged);
    if (WebApi::isOffline()) return WebApi::showAlert(webtext::kOffline);
    // Unlike the code HUD on the gesture screen, this one always has a 2 s end. requestFinished
    // dismisses it earlier when a reply arrives.
    kit::ProgressHUD::showFor(kBinding, 2, kit::HUDMode::Indeterminate, this);
    sendNotifySuccessPostRequestWithIDCard(kit::Settings::standard().text(kUserIdCard), phone, std::nullopt,
                                           std::nullopt, std::nullopt, 0);
}

void PhoneVerificationScreen::sendNotifySuccessPostRequestWithIDCard(const std::optional<std::string>& idcard,
                                                                     const std::string& tel,
                                                                     const std::optional<std::string>&,
                                                                     const std::optional<std::string>&,
                                                                     const std::optional<std::string>&, int) {
    WebApi::sendSigned("Appapi/BindingTel", {tel, idcard}, {"tel", "idcard"}, kit::weakOf(this), kTagBind);
}

void PhoneVerificationScreen::requestFinished(kit::HttpRequest& request) {
    // The HUD goes first for every tag, so any alert or success HUD that follows stands alone.
    kit::ProgressHUD::dismiss(this);
    const auto reply = WebApi::replyDictionary(request);
    switch (request.tag()) {
        case kTagCode:
            // Each screen decides what a code reply that is not a dictionary shows:
            // PhoneCodeViewController shows an offline alert, and the other two show nothing.
            if (!reply) return codeReplyNotDictionary();
            if (WebApi::succeeded(*reply)) {
                // The server's code is kept as an integer for enterBtnClicked to compare with, and
                // codeArrived_ opens that comparison.
                verifyCode_ = (*reply)["verify"].intValue();
                codeArrived_ = true;
                // A new code restarts the 90-second countdown, even if one is already running.
                startCountdown();
                kit::ProgressHUD::showSuccess(kCodeSent, 2, this);
            } else {
                WebApi::showAlert(WebApi::message(*reply));
            }
            return;
        case kTagBind: {
            // A bind reply that is not a dictionary shows nothing and leaves the screen as it is.
            if (!reply) return;
            const long long state = (*reply)["state"].intValue();
            // State 1 binds and 0 refuses. Any other state goes to bindOtherState: the phone-code
            // and gesture screens treat it as a refusal, and PhoneSelfViewController ignores it.
            if (state == 1) return bindSucceeded();
            if (state == 0) return bindRefused(*reply);
            return bindOtherState(*reply);
        }
        default:
            return;
    }
}

void PhoneVerificationScreen::bindRefused(const kit::Value& reply) {
    // A known number never shows the server's message and never pops the screen.
    if (hasVerified_) return WebApi::showAlert(kKnownNumberBindFailed);
    const std::string* message = reply["message"].text();
    // A non-empty server message is shown and the screen stays. Only an empty or missing message
    // leads to the generic text and the delayed pop.
    if (message && !message->empty()) return WebApi::showAlert(*message);
    WebApi::showAlert(kBindFailed);
    kit::MainQueue::after(2.5, kit::weakCall(this, &PhoneVerificationScreen::popViewController));
}

void PhoneVerificationScreen::popViewController() {
    auto nav = navigationController();
    // The pop happens only if this screen is still on top 2.5 s later, so a screen pushed in the
    // meantime is not removed.
    if (nav && nav->topViewController().get() == this) nav->pop(true);
}

void PhoneVerificationScreen::requestFailed(kit::HttpRequest& request) {
    // The error's message is logged, or an empty text when the request has no error.
    kit::Log::write(kit::format("error=%@", request.error() ? request.error()->message : std::string()));
    // The 1 and 2 s HUDs run their course beside the alert. The gesture copy's code HUD has no
    // duration and only a reply takes it away: after a failure it would hold every touch for good.
    if (request.tag() == kTagCode && codeHudSeconds() <= 0) kit::ProgressHUD::dismiss(this);
    // A countdown still running takes the button and the number field again at its next tick.
    enableCodeButton(getCodeBtn_->title());
    WebApi::showAlert(kRequestFailed);
}

void PhoneVerificationScreen::startCountdown() {
    // The old timer is stopped first, so a second code reply never leaves two timers ticking.
    stopCountdown();
    sixtyTime_ = kCountdownSeconds;
    sixtyCountTimer_ =
        kit::Timer::repeating(1, kit::weakCall(this, &PhoneVerificationScreen::timeFireMethod));
}

void PhoneVerificationScreen::stopCountdown() {
    if (sixtyCountTimer_) sixtyCountTimer_->invalidate();
    sixtyCountTimer_.reset();
}

void PhoneVerificationScreen::timeFireMethod() {
    // The count drops before it is shown: the first tick reads "89 秒", and the ninetieth
    // re-enables the button as "重新获取".
    --sixtyTime_;
    if (sixtyTime_ <= 0) {
        stopCountdown();
        enableCodeButton(kGetAgain);
        return;
    }
    const kit::Size size = getCodeBtn_->bounds().size;
    getCodeBtn_->setTitle(kit::format(kSecondsLeft, sixtyTime_));
    getCodeBtn_->setTitleColor(kStandardBlue);
    getCodeBtn_->setBackgroundImage(UIImageColor::imageWithColor(kit::Color::whiteColor(), size));
    // The locking happens here, at each tick, not in startCountdown: until the first tick the
    // button still takes touches.
    getCodeBtn_->setUserInteractionEnabled(false);
    phoneField_->setEnabled(false);
}

void PhoneVerificationScreen::enableCodeButton(const std::string& title) {
    const kit::Size size = getCodeBtn_->bounds().size;
    getCodeBtn_->setTitle(title);
    getCodeBtn_->setTitleColor(kit::Color::whiteColor());
    getCodeBtn_->setBackgroundImage(UIImageColor::imageWithColor(kStandardBlue, size));
    getCodeBtn_->setUserInteractionEnabled(true);
    phoneField_->setEnabled(true);
}

void PhoneVerificationScreen::registerForKeyboardNotifications() {
    auto& center = kit::NotificationCenter::defaultCenter();
    // Each appearance makes new observations. viewWillDisappear drops them by resetting them, so
    // observers never pile up.
    keyboardShowObserver_ = center.observe(kit::kKeyboardWillShowNotification,
                                           kit::weakCall(this, &PhoneVerificationScreen::keyboardWasShown));
    keyboardHideObserver_ =
        center.observe(kit::kKeyboardWillHideNotification,
                       kit::weakCall(this, &PhoneVerificationScreen::keyboardWillBeHidden));
}

void PhoneVerificationScreen::keyboardWasShown(const kit::Notification& notification) {
    // The keyboard's end height is kept even on tall screens, where nothing moves.
    keyHeight_ = notification.userInfo[kit::kKeyboardFrameEndUserInfoKey]["height"].doubleValue();
    if (!smallScreen()) return;
    // With offsetH_ at 0, a 216-high keyboard gives 84 - 0 - 35 = 49, and a 252-high one gives 84
    // - 36 - 45 = 3.
    const double y = 84 - offsetH_ - (keyHeight_ - kPlainKeyboard) - (keyHeight_ > kPlainKeyboard ? 45 : 35);
    slideContent(bgView_, y, true);
}

void PhoneVerificationScreen::keyboardWillBeHidden(const kit::Notification&) {
    keyHeight_ = 0;
    if (!smallScreen()) return;
    // This is the spot where makeUI placed bgView_.
    const double y = 84 - offsetH_;
    slideContent(bgView_, y, false);
}
