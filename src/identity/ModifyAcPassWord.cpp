/*
 * Password-change screen: makeUI lays out two secure fields and a confirm button, and every edit
 * of either field is accepted or refused by AccountPasswordRules::acceptsEdit. EnterBtnClick
 * checks the entries, keeps the new password in Loginpassword_ and posts it with the stored
 * ID-card number. requestFinished handles only the reply tagged kTagEdit: on success it stores the
 * rules' stored form of the password, or removes the stored entry when there is none, clears
 * Loginpassword_ and returns to the root screen.
 */
#include "identity/ModifyAcPassWord.h"

#include "base/SettingsKeys.h"
#include "identity/AccountPasswordRules.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/WebApi.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"

namespace {
constexpr const char* kEmptyPassword = "密码不能为空";
constexpr const char* kPasswordLength = "密码大于6位小于18位";
constexpr const char* kMismatch = "两次密码不一致，请重新填写";

std::shared_ptr<QQField> passwordField(kit::Rect frame, const std::string& placeholder) {
    auto field = std::make_shared<QQField>(frame, placeholder);
    field->setBackgroundColor(kit::Color::clear());
    field->setSecureTextEntry(true);
    field->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
    return field;
}
}  // namespace

void ModifyAcPassWord::viewDidLoad() {
    addNavBarWithTitle("修改密码", true, false, false, kit::weakBlock(this, [](ModifyAcPassWord& self) {
                           if (auto nav = self.navigationController()) nav->popToRoot(true);
                       }));
    makeUI();
}

void ModifyAcPassWord::makeUI() {
    const double w = kit::Device::current().width;
    // On system 7 and later everything moves 70 points down; with base 120 the fields sit at y 80
    // and 130 and the button at y 200.
    const double base = systemVersion() >= 7 ? 120 : 50;

    MfPassFld_ = passwordField(kit::Rect(20, base - 40, w - 40, 40), "请输入账号密码");
    MfPassFld_->setDelegate(kit::weakOf(this));
    view()->addSubview(MfPassFld_);

    RePassFld_ = passwordField(kit::Rect(20, base + 10, w - 40, 40), "请再次输入账号密码");
    RePassFld_->setDelegate(kit::weakOf(this));
    view()->addSubview(RePassFld_);

    enterBtn_ = QQButton::make(kit::Rect(60, base + 80, w - 120, 35), "确认",
                               kit::weakCall(this, &ModifyAcPassWord::EnterBtnClick));
    view()->addSubview(enterBtn_);
}

bool ModifyAcPassWord::shouldChangeCharactersInRange(kit::TextField& field, std::size_t, std::size_t length,
                                                     const std::string& replacement) {
    // The position of the edit is ignored; only the replaced length and the new text reach the
    // rules.
    return AccountPasswordRules::acceptsEdit(field, length, replacement);
}

void ModifyAcPassWord::EnterBtnClick() {
    const std::string first = MfPassFld_->text();
    const std::string again = RePassFld_->text();
    // Order matters: an empty first entry gets the empty message even when the second is valid.
    // The length is checked on the second entry only, which also covers the first once the two are
    // equal.
    if (first.empty()) return WebApi::showAlert(kEmptyPassword);
    if (!AccountPasswordRules::hasAllowedLength(again)) return WebApi::showAlert(kPasswordLength);
    if (first != again) return WebApi::showAlert(kMismatch);
    Loginpassword_ = again;
    // Offline, an error shows for 2 seconds and nothing is sent.
    if (WebApi::isOffline()) return kit::ProgressHUD::showError(webtext::kOffline, 2, this);
    // The ID-card number is passed as read, absent or not.
    EditPasswordWithIdcard(kit::Settings::standard().text(kUserIdCard), Loginpassword_);
}

void ModifyAcPassWord::EditPasswordWithIdcard(const std::optional<std::string>& idcard,
                                              const std::string& password) {
    // The server expects the new password itself in this field.
    WebApi::sendSigned("Appapi/UserManage/editPassword", {idcard, password}, {"idcard", "password"},
                       kit::weakOf(this), kTagEdit);
}

void ModifyAcPassWord::requestFinished(kit::HttpRequest& request) {
    // The HUD is dismissed before the tag check, so any finished request clears it.
    kit::ProgressHUD::dismiss(this);
    if (request.tag() != kTagEdit) return;
    const auto reply = WebApi::replyDictionary(request);
    if (!reply) return WebApi::showAlert(webtext::kNotDictionary);
    if (!WebApi::succeeded(*reply)) return WebApi::showAlert(WebApi::message(*reply));
    auto& store = kit::Settings::standard();
    // When the rules give no stored form, the old entry is removed rather than left in place.
    if (auto kept = AccountPasswordRules::storedForm(Loginpassword_)) {
        store.set(kUserloginPassWord, *kept);
    } else {
        // The server has the new password; an old digest here would only mislead.
        store.remove(kUserloginPassWord);
        kit::Log::write("修改密码: no random salt, account password not kept");
    }
    Loginpassword_.clear();
    WebApi::showAlert(WebApi::message(*reply, ""));
    // The root is reached without animation, after the server's message is shown as the success
    // alert.
    if (auto nav = navigationController()) nav->popToRoot(false);
}
