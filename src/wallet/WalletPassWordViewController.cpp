/*
 * Runs one step of the six-digit pay-password flow in each instance. chooseStep picks the step
 * from the MD5 stored under kUserPayword and from the flags the opener set. makeUI builds a hidden
 * number-pad field and six display boxes. Six typed digits reach sixDigitsTyped, which pushes the
 * next step, saves the digest and sends the set or change call, or asks for the server's time.
 * That reply resets the daily try counter and leads to VerifyPassword, which compares digests.
 * callUnderWay_ and checkPassed_ keep each step to one call, and the alert tags route the
 * follow-ups.
 */
#include "wallet/WalletPassWordViewController.h"

#include "base/SettingsKeys.h"
#include "base/Shell.h"
#include "identity/IdentityReset.h"
#include "identity/NotifyViewController.h"
#include "kit/crypto/Digest.h"
#include "kit/foundation/Dates.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/ServerTime.h"
#include "net/WebApi.h"
#include "wallet/GiveEachOtherCoin.h"
#include "wallet/MyNewWalletViewController.h"

#include <stdexcept>

namespace {
constexpr const char* kCreateTitle = "创建消费密码";
constexpr const char* kVerifyTitle = "验证消费密码";
constexpr const char* kChangeTitle = "修改消费密码";
constexpr const char* kAgainPrompt = "再次输入密码";
constexpr const char* kOldPrompt = "输入旧的密码";
constexpr const char* kNewPrompt = "输入新的密码";
constexpr const char* kForgetTitle = "忘记消费密码?";
constexpr const char* kDash = "—";
constexpr const char* kMismatch = "两次密码不一致，请重新填写";
constexpr const char* kOffline = "网络无连接，请检查网络";
constexpr const char* kSaving = "正在保存密码";
constexpr const char* kWrong = "您还有%d次输入机会,密码不正确,请重新输入";
constexpr const char* kLocked = "您因5次错误输入消费密码，请重新进行身份认证，认证成功后可重新设置消费密码";
constexpr const char* kForget = "忘记密码，请重新验证身份";
constexpr const char* kPayTitle = "手机APP支付";
constexpr const char* kRequestFailed = "数据加载失败，请稍后重试";
constexpr const char* kCancel = "取消";
constexpr const char* kPay = "支付";
constexpr double kOfflineHudSeconds = 2;
// The server's clock is read with this many seconds added before its day is taken.
constexpr double kServerTimeOffset = 8;
// The day of the try counter: the whole date, so that the same day of a later month counts as new.
constexpr const char* kDayPattern = "yyyy-MM-dd";

// An empty text passes, so deletions, which arrive with an empty replacement, still reach the
// field.
bool allDigits(const std::string& text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}
}  // namespace

// Pointers to the six box members, so loops can reach the named fields by index.
std::shared_ptr<kit::TextField> WalletPassWordViewController::*const
    WalletPassWordViewController::kDigitBoxes[kDigits] = {
        &WalletPassWordViewController::_firstDigitTextField,
        &WalletPassWordViewController::_secondDigitTextField,
        &WalletPassWordViewController::_thirdDigitTextField,
        &WalletPassWordViewController::_fourthDigitTextField,
        &WalletPassWordViewController::_fifthDigitTextField,
        &WalletPassWordViewController::_sixDigitTextField};

// Any k outside 0 to 5 throws std::out_of_range instead of reading past the table.
const std::shared_ptr<kit::TextField>& WalletPassWordViewController::digitBox(int k) const {
    if (k < 0 || k >= kDigits) throw std::out_of_range("no such digit box");
    return this->*kDigitBoxes[k];
}

std::string WalletPassWordViewController::md5(const std::string& text) {
    return kit::Digest::md5Hex(text, kit::Digest::HexCase::Lower);
}

// --- Step and layout -------------------------------------------------------------------------------

WalletPassWordViewController::Step WalletPassWordViewController::chooseStep() const {
    // An empty stored digest is no password: the user must be able to create one.
    const auto stored = kit::Settings::standard().text(kUserPayword);
    // Without a stored digest, FirstPass picks the creation confirm step. With one, RePassState
    // splits checking the old password from the new-password steps, and isVerifyPW or FirstPass
    // picks within each. An instance with FirstPass and RePassState set, as ChangeNew pushes,
    // becomes ChangeConfirm.
    if (!stored || stored->empty()) return FirstPass ? Step::CreateConfirm : Step::CreateFirst;
    if (!RePassState) return isVerifyPW ? Step::Verify : Step::ChangeOld;
    return FirstPass ? Step::ChangeConfirm : Step::ChangeNew;
}

void WalletPassWordViewController::viewDidLoad() {
    kit::Log::write(kit::format("QrCode==%@", QrCode ? kit::Value(*QrCode) : kit::Value()));
    // The step must be known before makeUI, whose prompt and forget button depend on it.
    step_ = chooseStep();
    const char* title = kChangeTitle;
    if (step_ == Step::CreateFirst || step_ == Step::CreateConfirm) title = kCreateTitle;
    if (step_ == Step::Verify) title = kVerifyTitle;
    addNavBarWithTitle(title, true, false, false, kit::weakCall(this, &WalletPassWordViewController::back));
    makeUI(FirstPass, RePassState);
}

void WalletPassWordViewController::viewDidAppear(bool animated) {
    QQViewController::viewDidAppear(animated);
    // The keyboard is up whenever a step is on show, also when the user comes back to it.
    if (_passcodeTextField) _passcodeTextField->becomeFirstResponder();
}

void WalletPassWordViewController::makeUI(const std::optional<std::string>& firstPass, bool rePassState) {
    FirstPass = firstPass;
    RePassState = rePassState;
    const double w = kit::Device::current().width;
    const double h = kit::Device::current().height;

    downlabel_ = std::make_shared<kit::Label>(kit::Rect(0.25 * w, 0.1 * h, 0.5 * w, h / 6));
    downlabel_->setBackgroundColor(kit::Color::clear());
    downlabel_->setTextColor(kit::Color::black());
    downlabel_->setTextAlignment(kit::TextAlignment::Center);
    const char* prompt = kCreateTitle;
    switch (step_) {
        case Step::CreateFirst:
            prompt = kCreateTitle;
            break;
        case Step::CreateConfirm:
            prompt = kAgainPrompt;
            break;
        case Step::Verify:
            prompt = kVerifyTitle;
            break;
        case Step::ChangeOld:
            prompt = kOldPrompt;
            break;
        case Step::ChangeNew:
            prompt = kNewPrompt;
            break;
        case Step::ChangeConfirm:
            prompt = kAgainPrompt;
            break;
    }
    downlabel_->setText(prompt);
    view()->addSubview(downlabel_);

    forgetButton_ = std::make_shared<kit::Button>(kit::Rect(0.6 * w, 0.4 * h, 0.4 * w, h / 9));
    forgetButton_->setBackgroundColor(kit::Color::clear());
    forgetButton_->setTitle(kForgetTitle);
    forgetButton_->setTitleColor(kit::Color::gray());
    forgetButton_->titleLabel()->setFont(kit::Font::systemFont(13));
    forgetButton_->addAction(kit::ControlEvent::TouchDown,
                             kit::weakCall(this, &WalletPassWordViewController::forget));
    // The forget button only shows on the two steps that check an existing password.
    forgetButton_->setHidden(step_ != Step::Verify && step_ != Step::ChangeOld);
    view()->addSubview(forgetButton_);

    for (int k = 0; k < kDigits; ++k) {
        // Box k starts at (k + 2) / 10 of the width and is a tenth wide, so box 0 starts at 0.2 w
        // and box 5 at 0.7 w.
        auto box = std::make_shared<kit::TextField>(kit::Rect((k + 2) / 10.0 * w, 0.25 * h, w / 10, h / 10));
        box->setText(kDash);
        box->setTextColor(kit::Color::white(0.31, 1));
        box->setFont(kit::Font::named("AvenirNext-Regular", 17));
        box->setTextAlignment(kit::TextAlignment::Center);
        box->setBackgroundColor(kit::Color::clear());
        box->setBorderStyle(kit::TextBorderStyle::None);
        // The boxes only display; every keystroke goes to the hidden field below.
        box->setUserInteractionEnabled(false);
        view()->addSubview(box);
        this->*kDigitBoxes[k] = box;
    }

    // A zero-sized hidden field holds the keyboard focus and sends each change through
    // shouldChangeCharactersInRange.
    _passcodeTextField = std::make_shared<kit::TextField>(kit::Rect());
    _passcodeTextField->setHidden(true);
    _passcodeTextField->setKeyboardType(kit::KeyboardType::NumberPad);
    _passcodeTextField->setDelegate(kit::weakOf(this));
    view()->addSubview(_passcodeTextField);
    _passcodeTextField->becomeFirstResponder();
}

void WalletPassWordViewController::back() {
    auto nav = navigationController();
    if (!nav) return;
    const auto& stack = nav->viewControllers();
    switch (step_) {
        case Step::CreateFirst:
        case Step::CreateConfirm:
            nav->popToRoot(true);
            return;
        case Step::Verify:
            // A gift's steps lie on top of the coin-gift screen, the third of the stack.
            if (isGivePW && stack.size() > 2) {
                nav->popTo(stack[2].get(), true);
            } else {
                nav->popToRoot(true);
            }
            return;
        case Step::ChangeOld:
            // The first wallet screen found in the stack is popped to without animation; with
            // none, the button does nothing.
            for (const auto& screen : stack) {
                if (screen->className() == "MyNewWalletViewController") {
                    nav->popTo(screen.get(), false);
                    return;
                }
            }
            return;
        case Step::ChangeNew:
        case Step::ChangeConfirm:
            // The new-password steps return to the second screen of the stack, below every step of
            // the change.
            if (stack.size() > 1) nav->popTo(stack[1].get(), true);
            return;
    }
}

// --- Entry -----------------------------------------------------------------------------------------

bool WalletPassWordViewController::shouldChangeCharactersInRange(kit::TextField& field, std::size_t location,
                                                                 std::size_t,
                                                                 const std::string& replacement) {
    // The return key is refused so it never counts as a character.
    if (replacement == "\n") return false;
    // The number pad gives digits only; a desktop keyboard must not slip letters into a password.
    if (!allDigits(replacement)) return false;
    // The field holds digits only, so UTF-16 positions are byte positions.
    typedString = field.text().substr(0, std::min(location, field.text().size())) + replacement;
    const std::size_t length = typedString.size();
    for (int k = 0; k < kDigits; ++k)
        (this->*kDigitBoxes[k])->setSecureTextEntry(length >= std::size_t(k) + 1);
    // Only a length of exactly six acts, and a seventh digit gives seven, which triggers nothing.
    if (length == kDigits) sixDigitsTyped();
    return true;
}

void WalletPassWordViewController::sixDigitsTyped() {
    auto& store = kit::Settings::standard();
    // The steps that act through a call (verify, change-old, the confirmations): one call at a
    // time, and none once the step has passed.
    if (callUnderWay_ || checkPassed_) return;
    switch (step_) {
        case Step::ChangeNew: {
            // The new digits go to a new instance with RePassState set, which chooseStep makes
            // ChangeConfirm.
            auto next = std::make_shared<WalletPassWordViewController>();
            next->FirstPass = typedString;
            next->RePassState = true;
            return pushStep(next, true);
        }
        case Step::ChangeConfirm:
            // A FirstPass that is empty never equals the typed text. On a match the digest
            // replaces the digits and is stored on the device before the call is sent.
            if (typedString == FirstPass) {
                typedString = md5(typedString);
                store.set(kUserPayword, typedString);
                return editPaymentPwdWithIdCard(store.text(kUserIdCard), typedString);
            }
            kit::AlertView::show(webtext::kTitle, kMismatch, {webtext::kOK}, kit::weakOf(this),
                                 kAlertChangeMismatch);
            return;
        case Step::Verify:
        case Step::ChangeOld:
            // An offline check stops the time call here, with a short error HUD, so no try is
            // spent.
            if (WebApi::isOffline()) {
                kit::ProgressHUD::showError(kOffline, kOfflineHudSeconds, this);
                return;
            }
            // The digits that are checked are the six on show now, whatever is typed meanwhile.
            checkedDigest_ = md5(typedString);
            // The comparison waits for the server's time, because the try counter is kept per
            // server day.
            return GetTimeCodeWithverifyString(WebApi::verifyKeyString());
        case Step::CreateConfirm:
            if (typedString == FirstPass) {
                typedString = md5(typedString);
                store.set(kUserPayword, typedString);
                // With isAuthen the digest goes through the change call, without a HUD; otherwise
                // the set call runs under a saving HUD.
                if (isAuthen) return editPaymentPwdWithIdCard(store.text(kUserIdCard), typedString);
                kit::ProgressHUD::show(kSaving, this);
                SetPaymentPwdWithIdCard(store.text(kUserIdCard), typedString);
                return;
            }
            kit::AlertView::show(webtext::kTitle, kMismatch, {webtext::kOK}, kit::weakOf(this),
                                 kAlertCreateMismatch);
            return;
        case Step::CreateFirst: {
            // The confirm instance carries the digits and the payment flags, and the venue code
            // only when a payment is guarded.
            auto next = std::make_shared<WalletPassWordViewController>();
            next->FirstPass = typedString;
            next->isVerifyPW = isVerifyPW;
            if (isVerifyPW) next->QrCode = QrCode;
            next->isAuthen = isAuthen;
            return pushStep(next, true);
        }
    }
}

void WalletPassWordViewController::pushStep(const std::shared_ptr<WalletPassWordViewController>& next,
                                            bool animated) {
    if (auto nav = navigationController()) nav->push(next, animated);
}

// --- Requests --------------------------------------------------------------------------------------

void WalletPassWordViewController::SetPaymentPwdWithIdCard(const std::optional<std::string>& idcard,
                                                           const std::string& password) {
    // A refused signature sends nothing: no reply would take the HUD away, and it holds every touch.
    callUnderWay_ = WebApi::sendSigned("Appapi/Password/setPaymentPwd", {idcard, password},
                                       {"idcard", "password"}, kit::weakOf(this), kTagSet) != nullptr;
    if (!callUnderWay_) kit::ProgressHUD::dismiss(this);
}

void WalletPassWordViewController::editPaymentPwdWithIdCard(const std::optional<std::string>& idcard,
                                                            const std::string& password) {
    // No HUD is shown for this call, so none needs removing if the send is refused.
    callUnderWay_ = WebApi::sendSigned("Appapi/Password/editPaymentPwd", {idcard, password},
                                       {"idcard", "password"}, kit::weakOf(this), kTagEdit) != nullptr;
}

void WalletPassWordViewController::GetTimeCodeWithverifyString(const std::string& verifyString) {
    // The time call carries only the key text and is not signed.
    callUnderWay_ = WebApi::sendUnsigned("Appapi/Coin/getTime", WebApi::verifyStringOnly(verifyString),
                                         kit::weakOf(this), kTagTime) != nullptr;
}

void WalletPassWordViewController::requestFinished(kit::HttpRequest& request) {
    // Every finished reply removes the HUD and frees the step for another call, whatever its tag.
    kit::ProgressHUD::dismiss(this);
    callUnderWay_ = false;
    const auto reply = WebApi::replyDictionary(request);
    auto& store = kit::Settings::standard();
    switch (request.tag()) {
        // A successful change ends the step; its alert's tap then opens the wallet through
        // intoUpVC.
        case kTagEdit:
            if (!reply) return;
            if (!WebApi::succeeded(*reply)) return WebApi::showAlert(WebApi::message(*reply));
            checkPassed_ = true;
            kit::AlertView::show(webtext::kTitle, WebApi::message(*reply, ""), {webtext::kOK},
                                 kit::weakOf(this), kAlertChanged);
            return;
        case kTagTime:
            // Unlike the set and change replies, an unreadable time reply shows an alert.
            if (!reply) return WebApi::showAlert(webtext::kNotDictionary);
            if (!WebApi::succeeded(*reply)) return WebApi::showAlert(WebApi::message(*reply));
            return serverTimeArrived(*reply);
        case kTagSet:
            if (!reply) return;
            if (!WebApi::succeeded(*reply)) return WebApi::showAlert(WebApi::message(*reply));
            // A saved password clears the forgotten flag. When a payment is guarded, the alert
            // offers Cancel or Pay (kAlertPay); otherwise the wallet opens at once.
            store.set(kUserforgetPassWordState, kNO);
            checkPassed_ = true;
            if (isVerifyPW) {
                kit::AlertView::show(kPayTitle, WebApi::message(*reply, ""), {kCancel, kPay},
                                     kit::weakOf(this), kAlertPay);
            } else {
                WebApi::showAlert(WebApi::message(*reply, ""));
                intoUpVC();
            }
            return;
        default:
            return;
    }
}

void WalletPassWordViewController::requestFailed(kit::HttpRequest& request) {
    // checkPassed_ stays unset, so typing six digits again retries the call.
    callUnderWay_ = false;
    WebApi::logFailure(request);
    kit::ProgressHUD::dismiss(this);
    WebApi::showAlert(kRequestFailed);
}

// --- Day check and comparison ----------------------------------------------------------------------

void WalletPassWordViewController::serverTimeArrived(const kit::Value& reply) {
    const auto seconds = ServerTime::seconds(reply["time"]);
    // Without a readable server day the counter can be neither set back nor trusted.
    if (!seconds) return WebApi::showAlert(webtext::kUnknownFailure);
    auto& store = kit::Settings::standard();
    // The stored day is compared as text with the server's day, shifted by kServerTimeOffset
    // seconds.
    const std::string day = kit::Dates::format(*seconds + kServerTimeOffset, kDayPattern);
    if (store.text(kUserCurrentTime) != day) {
        store.set(kUserCurrentTime, day);
        // A new or missing day restores the full kTriesPerDay tries before the comparison.
        store.set(kUserPassWrong, std::to_string(kTriesPerDay));
    }
    VerifyPassword(store.text(kUserPassWrong));
}

void WalletPassWordViewController::VerifyPassword(const std::optional<std::string>& remaining) {
    if (checkPassed_) return;
    // The counter is decimal text; an absent or zero value locks at once.
    const long long n = remaining ? kit::Value(*remaining).intValue() : 0;
    // A spent (or unreadable) counter locks without comparing.
    if (n == 0) return showLockAlert();
    auto& store = kit::Settings::standard();
    const auto stored = store.text(kUserPayword);
    // checkedDigest_ holds the digits on show when the six were typed; the current entry is only a
    // fallback.
    const std::string digest = checkedDigest_.value_or(md5(typedString));
    // A missing or empty stored digest counts as wrong too. With n = 5 the counter becomes "4" and
    // the alert says 4 tries remain; at n = 1 it becomes 0, and the next try locks.
    if (!stored || stored->empty() || *stored != digest) {
        store.set(kUserPassWrong, std::to_string(n - 1));
        kit::AlertView::show(webtext::kTitle, kit::format(kWrong, n - 1), {webtext::kOK}, kit::weakOf(this),
                             kAlertWrong);
        return;
    }
    checkPassed_ = true;
    // A gift opens the coin-gift screen marked as passed, a venue payment opens the check-in
    // result, and a change of password pushes the ChangeNew step.
    if (isVerifyPW && isGivePW) {
        auto gift = std::make_shared<GiveEachOtherCoin>();
        gift->isPassGivePW = true;
        if (auto nav = navigationController()) nav->push(gift, true);
        return;
    }
    if (isVerifyPW) return pushResultScreen(true);
    auto next = std::make_shared<WalletPassWordViewController>();
    next->FirstPass = std::nullopt;
    next->RePassState = true;
    pushStep(next, true);
}

void WalletPassWordViewController::showLockAlert() {
    kit::BlockAlert::show(webtext::kTitle, kLocked, kCancel, {webtext::kOK},
                          kit::weakBlock<int>(this, [](WalletPassWordViewController& self, int index) {
                              // Button 1 (OK) starts the identity reset; Cancel leaves the locked
                              // step as it is.
                              if (index == 1) self.Certification();
                          }));
}

void WalletPassWordViewController::pushResultScreen(bool animated) {
    auto result = Shell::checkInResultScreen(QrCode);
    // With no result screen for the code, nothing is pushed.
    if (!result) return;
    if (auto nav = navigationController()) nav->push(result, animated);
}

// --- Alerts, forgetting and the follow-up screens --------------------------------------------------

void WalletPassWordViewController::alertView(kit::AlertView& alertView, int buttonIndex) {
    auto nav = navigationController();
    // Without a navigation controller, no alert tag has any effect.
    if (!nav) return;
    switch (alertView.tag()) {
        case kAlertPay:
            if (buttonIndex == 1) return pushResultScreen(false);
            nav->popToRoot(true);
            return;
        // The retry keeps the first digits, and with nothing stored yet it loads as CreateConfirm
        // again.
        case kAlertCreateMismatch: {
            auto again = std::make_shared<WalletPassWordViewController>();
            again->FirstPass = FirstPass;
            if (isVerifyPW) {
                again->isVerifyPW = true;
                again->QrCode = QrCode;
            } else {
                again->isVerifyPW = false;
                again->isAuthen = isAuthen;
            }
            return pushStep(again, true);
        }
        // A wrong entry restarts the check in a new instance pushed without animation; the gift
        // path carries no venue code.
        case kAlertWrong: {
            auto again = std::make_shared<WalletPassWordViewController>();
            if (isVerifyPW && isGivePW) {
                again->isVerifyPW = true;
                again->isGivePW = true;
            } else if (isVerifyPW) {
                again->RePassState = false;
                again->isVerifyPW = true;
                again->isGivePW = false;
                again->QrCode = QrCode;
            } else {
                again->FirstPass = std::nullopt;
                again->RePassState = false;
                again->isVerifyPW = false;
            }
            return pushStep(again, false);
        }
        case kAlertChanged:
            return intoUpVC();
        // A mismatch in a change starts the new password over from ChangeNew.
        case kAlertChangeMismatch: {
            auto again = std::make_shared<WalletPassWordViewController>();
            again->FirstPass = std::nullopt;
            again->RePassState = true;
            return pushStep(again, true);
        }
        default:
            return;
    }
}

void WalletPassWordViewController::intoUpVC() {
    // A new wallet screen is pushed on top, without animation.
    if (auto nav = navigationController()) nav->push(std::make_shared<MyNewWalletViewController>(), false);
}

void WalletPassWordViewController::forget() {
    // The forget alert leads to the same identity reset as the lock alert, only on button 1.
    kit::BlockAlert::show(webtext::kTitle, kForget, kCancel, {webtext::kOK},
                          kit::weakBlock<int>(this, [](WalletPassWordViewController& self, int index) {
                              if (index == 1) self.Certification();
                          }));
}

void WalletPassWordViewController::Certification() {
    // The reset also marks the pay password forgotten and empties the shared record's identity.
    IdentityReset::run(IdentityReset::Kind::PayPasswordReverification);
    // After the reset the notice screen is pushed, without animation.
    if (auto nav = navigationController()) nav->push(std::make_shared<NotifyViewController>(), false);
}
