/*
 * Checks the universal account's current password. A scroll view holds a disabled account field, a
 * secure password field, a confirm button and a forgot-password button. Confirming checks the
 * tries counter kept in settings, the password length and the network, then asks the server for
 * the account by the stored ID card. requestFinished compares the typed password with the one in
 * the reply and either pushes ModifyAcPassWord or counts a wrong entry. The confirm button is
 * disabled from the tap until every path ends. Certification is reached from the locked alert and
 * from the forget button.
 */
#include "identity/AccountPasswordController.h"

#include "base/SettingsKeys.h"
#include "identity/AccountPasswordRules.h"
#include "identity/IdentityReset.h"
#include "identity/ModifyAcPassWord.h"
#include "identity/NotifyViewController.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/WebApi.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"

namespace {
constexpr const char* kLocked = "您的Ovidra通用账号密码已经锁定，请重新认证找回密码";
constexpr const char* kEmptyPassword = "密码不能为空";
constexpr const char* kPasswordLength = "密码大于6位小于18位";
constexpr const char* kWrongPassword = "密码错误，还可以输入%d次,连续五次错误只能重新认证找回密码";
// The tries left are kept as text under kUserLoginWrong: seeded at "5" on the first wrong entry,
// with "0" meaning locked.
constexpr const char* kFullTries = "5";
constexpr const char* kNoTriesLeft = "0";

// A reply field as text: texts as they are, numbers in their plain form, anything else nothing.
std::optional<std::string> replyText(const kit::Value& value) {
    // Numbers come back in their plain form, so a numeric password or name in the reply still
    // compares equal to the typed text.
    if (value.isText()) return *value.text();
    if (value.isNumber()) return value.description();
    return std::nullopt;
}

std::shared_ptr<kit::Label> greyLabel(const std::string& text) {
    auto label = std::make_shared<kit::Label>();
    label->setText(text);
    label->setTextColor(kit::Color::gray());
    label->sizeToFit();
    return label;
}
}  // namespace

void AccountPasswordController::viewDidLoad() {
    addNavBarWithTitle("验证密码", true, false, false,
                       kit::weakBlock(this, [](AccountPasswordController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    makeUI();
}

void AccountPasswordController::makeUI() {
    const kit::Device device = kit::Device::current();
    const double w = device.width;
    const double h = device.height;
    const kit::Size v = view()->bounds().size;

    // Placed 65 points down, under the nav bar; the content is 250 points taller than the view,
    // which gives room to scroll.
    scrollView_ = std::make_shared<kit::ScrollView>(kit::Rect(0, 65, v.width, v.height));
    scrollView_->setBackgroundColor(kit::Color::clear());
    scrollView_->setContentSize({v.width, v.height + 250});
    scrollView_->setShowsHorizontalScrollIndicator(false);
    view()->addSubview(scrollView_);

    // A clear button the size of the view lies under the fields, so a tap on empty space resigns
    // the password field.
    auto background = std::make_shared<kit::Button>(kit::Rect(0, 0, v.width, v.height));
    background->setBackgroundColor(kit::Color::clear());
    background->addAction(kit::ControlEvent::TouchUpInside,
                          kit::weakCall(this, &AccountPasswordController::backgroundTap));
    scrollView_->addSubview(background);

    AccountFld_ = std::make_shared<QQField>(kit::Rect(20, 0, w - 40, 40));
    AccountFld_->setBackgroundColor(kit::Color::clear());
    AccountFld_->setLeftView(greyLabel("Ovidra通用账号: "));
    AccountFld_->setLeftViewMode(kit::TextFieldViewMode::Always);
    // Shows the stored login name, or empty text when none is stored. The field is disabled, so
    // only checkAnswer changes it afterwards.
    AccountFld_->setText(kit::Settings::standard().text(kUserloginName).value_or(""));
    AccountFld_->setEnabled(false);
    AccountFld_->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
    AccountFld_->setTextAlignment(kit::TextAlignment::Left);
    AccountFld_->setContentVerticalAlignment(kit::ContentVerticalAlignment::Center);
    AccountFld_->setDelegate(kit::weakOf(this));
    scrollView_->addSubview(AccountFld_);

    OrPassFld_ = std::make_shared<QQField>(kit::Rect(20, 50, w - 40, 40));
    OrPassFld_->setBackgroundColor(kit::Color::clear());
    OrPassFld_->setLeftView(greyLabel("密码:"));
    OrPassFld_->setLeftViewMode(kit::TextFieldViewMode::Always);
    OrPassFld_->setSecureTextEntry(true);
    OrPassFld_->setPlaceholder("请输入原账号密码");
    OrPassFld_->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
    OrPassFld_->setContentVerticalAlignment(kit::ContentVerticalAlignment::Center);
    OrPassFld_->setDelegate(kit::weakOf(this));
    scrollView_->addSubview(OrPassFld_);

    enterBtn_ = QQButton::make(kit::Rect(60, 120, w - 120, 35), "确认",
                               kit::weakCall(this, &AccountPasswordController::EnterBtnClick));
    scrollView_->addSubview(enterBtn_);

    forgetBtn_ = std::make_shared<kit::Button>(kit::Rect(0.6 * w, 155, 0.4 * w, h / 9));
    forgetBtn_->setBackgroundColor(kit::Color::clear());
    forgetBtn_->setTitle("忘记密码?");
    forgetBtn_->setTitleColor(kit::Color::gray());
    forgetBtn_->titleLabel()->setFont(kit::Font::systemFont(14));
    // TouchDown, so re-verification starts as soon as the finger lands, not on release.
    forgetBtn_->addAction(kit::ControlEvent::TouchDown,
                          kit::weakCall(this, &AccountPasswordController::forget));
    scrollView_->addSubview(forgetBtn_);
}

void AccountPasswordController::backgroundTap() {
    OrPassFld_->resignFirstResponder();
}

bool AccountPasswordController::shouldChangeCharactersInRange(kit::TextField& field, std::size_t,
                                                              std::size_t length,
                                                              const std::string& replacement) {
    // Only the password field is filtered; the disabled account field accepts any edit.
    if (&field != OrPassFld_.get()) return true;
    return AccountPasswordRules::acceptsEdit(field, length, replacement);
}

void AccountPasswordController::EnterBtnClick() {
    enterBtn_->setEnabled(false);
    // Only an exact stored "0" locks. A missing counter never equals it, so a first attempt goes
    // through.
    if (kit::Settings::standard().text(kUserLoginWrong) == kNoTriesLeft) {
        kit::AlertView::show(webtext::kTitle, kLocked, {"取消", "确定"}, kit::weakOf(this), kAlertLocked);
        // The button is re-enabled on every early return, or it would stay dead on this screen.
        return enterBtn_->setEnabled(true);
    }
    const std::string typed = OrPassFld_->text();
    // An empty password gets its own message; any other goes to the 6 to 18 rule and gets the
    // length message if it breaks it.
    if (typed.empty() || !AccountPasswordRules::hasAllowedLength(typed)) {
        WebApi::showAlert(typed.empty() ? kEmptyPassword : kPasswordLength);
        return enterBtn_->setEnabled(true);
    }
    if (WebApi::isOffline()) {
        kit::ProgressHUD::showError(webtext::kOffline, 2, this);
        return enterBtn_->setEnabled(true);
    }
    // The ID card may be absent; it is passed on as an optional, and a refused send is handled in
    // CreateUserWithIdcard.
    CreateUserWithIdcard(kit::Settings::standard().text(kUserIdCard));
}

void AccountPasswordController::CreateUserWithIdcard(const std::optional<std::string>& idcard) {
    auto request = WebApi::sendSigned("Appapi/UserManage/createUser", {idcard}, {"idcard"}, kit::weakOf(this),
                                      kTagAccount);
    // Nothing left the app ("参数错误！" is on show): the button must not wait for an answer.
    if (!request) enterBtn_->setEnabled(true);
}

void AccountPasswordController::requestFinished(kit::HttpRequest& request) {
    kit::ProgressHUD::dismiss(this);
    // The HUD is dismissed for any finished request, but only the tag-100 account request is read.
    if (request.tag() != kTagAccount) return;
    const auto reply = WebApi::replyDictionary(request);
    if (!reply) {
        WebApi::showAlert(webtext::kNotDictionary);
    } else if (!WebApi::succeeded(*reply)) {
        WebApi::showAlert(WebApi::message(*reply));
    } else {
        checkAnswer(*reply);
    }
    // Re-enabled after every outcome, including a wrong password and a refused reply.
    enterBtn_->setEnabled(true);
}

void AccountPasswordController::checkAnswer(const kit::Value& reply) {
    const auto storedName = kit::Settings::standard().text(kUserloginName);
    // If the reply names another user, the field is reset to the stored name and the check goes on
    // anyway. When both are missing they count as equal.
    if (replyText(reply["userName"]) != storedName) AccountFld_->setText(storedName.value_or(""));
    // A reply with no password, or one that is neither text nor a number, never equals the typed
    // text and counts as a wrong entry.
    if (replyText(reply["password"]) == OrPassFld_->text()) {
        if (auto nav = navigationController()) nav->push(std::make_shared<ModifyAcPassWord>(), true);
        return;
    }
    countWrongEntry();
}

void AccountPasswordController::countWrongEntry() {
    auto& store = kit::Settings::standard();
    // Example: on the first wrong entry the counter is seeded with "5", stored as "4" and shown as
    // 4. After the fifth wrong entry it holds "0", and EnterBtnClick locks.
    if (!store.has(kUserLoginWrong)) store.set(kUserLoginWrong, kFullTries);
    const long long left = kit::Value(store.text(kUserLoginWrong).value_or("")).intValue() - 1;
    store.set(kUserLoginWrong, std::to_string(left));
    WebApi::showAlert(kit::format(kWrongPassword, left));
}

void AccountPasswordController::requestFailed(kit::HttpRequest&) {
    // A failure passes without a word, but the button comes back: with it disabled the user could
    // only leave the screen to try again.
    enterBtn_->setEnabled(true);
}

void AccountPasswordController::alertView(kit::AlertView& alertView, int buttonIndex) {
    // Only the locked alert is handled. Button 1 starts re-verification; the other button pops to
    // the root without animation.
    if (alertView.tag() != kAlertLocked) return;
    if (buttonIndex == 1) return Certification();
    if (auto nav = navigationController()) nav->popToRoot(false);
}

void AccountPasswordController::forget() {
    Certification();
}

void AccountPasswordController::Certification() {
    // Stores kUserloginState "YES", empties the shared record and removes the identity.
    IdentityReset::run(IdentityReset::Kind::AccountPasswordReverification);
    if (auto nav = navigationController()) nav->push(std::make_shared<NotifyViewController>(), false);
}
