/*
 * Changes the bound security mailbox. Two fields sit on a panel with a submit button, and both
 * fields are emptied on load. Submit checks the old address against the kept one, requires a
 * non-empty new address and a network, then sends the ID card, flag "2", the new address and the
 * kept GUID, signed, under tag 100. What was sent is remembered in sentGuid_ and sentEmail_, so
 * that requestFinished stores exactly those values once the server accepts. A second later the
 * main screen is presented. Back pops to the root.
 */
#include "identity/AmendEmailViewController.h"

#include "base/SettingsKeys.h"
#include "base/Shell.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/WebApi.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"

namespace {
constexpr const char* kTitle = "修改安全邮箱";
constexpr const char* kOldPlaceholder = "请输入您的安全邮箱";
constexpr const char* kNewPlaceholder = "请输入您的新安全邮箱";
constexpr const char* kSubmit = "确认修改";
constexpr const char* kOldWrong = "您的原邮箱输入有误";
constexpr const char* kEmpty = "邮箱账号不能为空";
constexpr const char* kOffline = "网络无联系";
constexpr const char* kSending = "正在发送...";
constexpr const char* kSent = "邮件将在60秒内发送至您的邮箱,请注意查收";
constexpr const char* kFlagChange = "2";
constexpr double kSendingHudSeconds = 2;
constexpr double kSentHudSeconds = 3;
constexpr double kMainScreenDelay = 1;

std::shared_ptr<QQField> makeField(kit::Rect frame, const std::string& placeholder) {
    auto field = std::make_shared<QQField>(frame);
    field->setBackgroundColor(kit::Color::clear());
    auto indent = std::make_shared<kit::Label>(kit::Rect(0, 0, 10, 40));
    indent->setTextColor(kit::Color::gray());
    field->setLeftView(indent);
    field->setLeftViewMode(kit::TextFieldViewMode::Always);
    field->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
    field->setContentVerticalAlignment(kit::ContentVerticalAlignment::Center);
    field->setPlaceholder(placeholder);
    return field;
}
}  // namespace

void AmendEmailViewController::viewDidLoad() {
    addNavBarWithTitle(kTitle, true, false, false, kit::weakBlock(this, [](AmendEmailViewController& self) {
                           if (auto nav = self.navigationController()) nav->popToRoot(true);
                       }));
    makeAmendEmailUI();
    initFieldA();
}

void AmendEmailViewController::makeAmendEmailUI() {
    const double w = kit::Device::current().width;
    // The panel starts 84 points down on system 7 and later, and 64 points down before that.
    panel_ = std::make_shared<kit::View>(kit::Rect(0, systemVersion() >= 7 ? 84 : 64, w, 205));
    view()->addSubview(panel_);

    EmailField_ = makeField(kit::Rect(30, 10, w - 60, 40), kOldPlaceholder);
    EmailField_->setDelegate(kit::weakOf(this));
    panel_->addSubview(EmailField_);
    AmendEmail_ = makeField(kit::Rect(30, 50, w - 60, 40), kNewPlaceholder);
    AmendEmail_->setDelegate(kit::weakOf(this));
    panel_->addSubview(AmendEmail_);

    submitButton_ = QQButton::make(kit::Rect(100, 100, 100, 30), kSubmit,
                                   kit::weakCall(this, &AmendEmailViewController::getCodeBtnClickeda));
    submitButton_->sizeToFit();
    panel_->addSubview(submitButton_);
}

void AmendEmailViewController::initFieldA() {
    EmailField_->setText("");
    AmendEmail_->setText("");
}

void AmendEmailViewController::getCodeBtnClickeda() {
    view()->endEditing();
    auto& store = kit::Settings::standard();
    // Exactly the address kept: a mailbox differing only in letter case is another mailbox here.
    const auto kept = store.text(kUserTelEmail);
    // A missing kept address fails like a wrong one, so without a bound mailbox no change can be
    // sent from here.
    if (!kept || *kept != EmailField_->text()) {
        kit::AlertView::show(webtext::kTitle, kOldWrong, {"取消", webtext::kOK});
        return;
    }
    const std::string email = AmendEmail_->text();
    // The new address is only checked for being empty; its form is left to the server.
    if (email.empty()) return WebApi::showAlert(kEmpty);
    if (WebApi::isOffline()) return WebApi::showAlert(kOffline);
    // The HUD stays for 2 seconds unless requestFinished dismisses it earlier.
    kit::ProgressHUD::showFor(kSending, kSendingHudSeconds, kit::HUDMode::Indeterminate, this);
    GetAmendEmailVerificationCodeWithIDCard(store.text(kUserIdCard),
                                            kit::Config::shared().text("verifyKeyString").value_or(""),
                                            kFlagChange, email, "GUID", kTagSubmit);
}

void AmendEmailViewController::GetAmendEmailVerificationCodeWithIDCard(
    const std::optional<std::string>& idcard, const std::string&, const std::string& flag,
    const std::string& email, const std::string&, int) {
    // The binding's GUID as "%@" formats it: "(null)" when none was ever kept, which the server
    // refuses like any other unknown GUID.
    const auto kept = kit::Settings::standard().get(kUserIdtimea);
    const std::string guid = kept.value_or(kit::Value()).description();
    // Nothing is remembered when no GUID was kept, so a success does not store the "(null)" text
    // that was sent.
    sentGuid_ = kept ? std::optional<std::string>(guid) : std::nullopt;
    sentEmail_ = email;
    // The send's result is not checked; if nothing goes out, no reply comes, and only the 2-second
    // HUD ends.
    WebApi::sendSigned("Appapi/Security/addSeqEmail", {idcard, flag, email, guid},
                       {"idcard", "flag", "email", "GUID"}, kit::weakOf(this), kTagSubmit);
}

void AmendEmailViewController::requestFinished(kit::HttpRequest& request) {
    kit::ProgressHUD::dismiss(this);
    if (request.tag() != kTagSubmit) return;
    const auto reply = WebApi::replyDictionary(request);
    // A reply that is not a dictionary ends silently, with the HUD already gone.
    if (!reply) return;
    // A refusal shows the server's message and stores nothing, so the kept GUID and address stay
    // as they were.
    if (!WebApi::succeeded(*reply)) return WebApi::showAlert(WebApi::message(*reply));
    auto& store = kit::Settings::standard();
    kit::ProgressHUD::showSuccess(kSent, kSentHudSeconds, this);
    // Written only after acceptance, from the values the request actually sent, not from the
    // fields, which may have changed meanwhile.
    if (sentGuid_) store.set(kUserIdtimea, *sentGuid_);
    store.set(kUserTelEmail, sentEmail_);
    // The weak call does nothing if the screen is gone before the delay ends.
    kit::MainQueue::after(kMainScreenDelay, kit::weakCall(this, &AmendEmailViewController::intoMainVC));
}

void AmendEmailViewController::intoMainVC() {
    // Shell's screen 0 is presented without animation; nothing happens if Shell gives none.
    if (auto main = Shell::mainScreen(0)) presentViewController(main, false);
}
