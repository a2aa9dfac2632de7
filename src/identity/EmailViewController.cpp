/*
 * Binds a security mailbox with one signed request. The press checks only emptiness and the
 * network, then sends the address with a GUID made here. An accepted answer stores that GUID and
 * the address and presents the main tab screen a second later, while a refusal removes any stored
 * GUID and shows the server's message. The GUID comes from getDate, whose clock a test can
 * replace. The four MD5 helpers differ only in letter case and in whether the second argument
 * enters the digest.
 */
#include "identity/EmailViewController.h"

#include <chrono>

#include "base/SettingsKeys.h"
#include "base/Shell.h"
#include "kit/crypto/Digest.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Dates.h"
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
constexpr const char* kTitle = "安全邮箱";
constexpr const char* kPlaceholder = "邮箱账号:example@mail.com";
constexpr const char* kSubmit = "确认绑定";
constexpr const char* kEmpty = "邮箱账号不能为空";
constexpr const char* kOffline = "网络无连接,请检查";
constexpr const char* kSending = "正在发送...";
constexpr const char* kSent = "邮件将在60秒内发送至您的邮箱,请注意查收";
constexpr const char* kFlagBind = "1";
constexpr const char* kDatePattern = "YYYY-MM-dd-HH-mm-ss";
constexpr double kSendingHudSeconds = 2;
constexpr double kSentHudSeconds = 3;
constexpr double kMainScreenDelay = 1;

std::function<double()>& timeSource() {
    // A function-local static, so the source exists at first use. An empty function means the
    // system clock.
    static std::function<double()> source;
    return source;
}

double currentTime() {
    if (const auto& source = timeSource()) return source();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

void EmailViewController::setCurrentTimeSource(std::function<double()> source) {
    timeSource() = std::move(source);
}

std::string EmailViewController::getDate() {
    // Seconds resolution: two presses within the same second give the same text, and so the same
    // GUID.
    const std::string date = kit::Dates::format(currentTime(), kDatePattern);
    // Every formatted date is also written to the log.
    kit::Log::write(date);
    return date;
}

std::string EmailViewController::md5(const std::string& text, const std::optional<std::string>&) {
    return kit::Digest::md5Hex(text, kit::Digest::HexCase::Upper);
}

std::string EmailViewController::md516(const std::string& text, const std::optional<std::string>& no) {
    return md5(text, no);
}

std::string EmailViewController::getMd5_32Bit_String(const std::string& text) {
    return kit::Digest::md5Hex(text, kit::Digest::HexCase::Lower);
}

std::string EmailViewController::md5HexDigest(const std::string& text, const std::string& no) {
    // For example, md5HexDigest("b", "a") digests "ab".
    return kit::Digest::md5Hex(no + text, kit::Digest::HexCase::Lower);
}

void EmailViewController::viewDidLoad() {
    addNavBarWithTitle(kTitle, true, false, false, kit::weakBlock(this, [](EmailViewController& self) {
                           if (auto nav = self.navigationController()) nav->popToRoot(true);
                       }));
    makeUI();
    initField();
}

void EmailViewController::makeUI() {
    const double w = kit::Device::current().width;
    // The panel sits at y 84 on system 7 and later and at y 64 before it.
    panel_ = std::make_shared<kit::View>(kit::Rect(0, systemVersion() >= 7 ? 84 : 64, w, 205));
    view()->addSubview(panel_);

    emailField_ = std::make_shared<QQField>(kit::Rect(30, 5, w - 60, 40));
    emailField_->setBackgroundColor(kit::Color::clear());
    // An empty 10-point label, always shown as the left view, acts as padding inside the field.
    auto indent = std::make_shared<kit::Label>(kit::Rect(0, 0, 10, 40));
    indent->setTextColor(kit::Color::gray());
    emailField_->setLeftView(indent);
    emailField_->setLeftViewMode(kit::TextFieldViewMode::Always);
    emailField_->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
    emailField_->setContentVerticalAlignment(kit::ContentVerticalAlignment::Center);
    emailField_->setTextAlignment(kit::TextAlignment::Center);
    emailField_->setPlaceholder(kPlaceholder);
    emailField_->setDelegate(kit::weakOf(this));
    panel_->addSubview(emailField_);

    submitButton_ = QQButton::make(kit::Rect(60, 80, w - 120, 35), kSubmit,
                                   kit::weakCall(this, &EmailViewController::getCodeBtnClickeda));
    panel_->addSubview(submitButton_);
}

void EmailViewController::initField() {
    emailField_->setText("");
}

void EmailViewController::getCodeBtnClickeda() {
    view()->endEditing();
    const std::string email = emailField_->text();
    // Only emptiness is checked here; the address's form is left to the server.
    if (email.empty()) return WebApi::showAlert(kEmpty);
    if (WebApi::isOffline()) return WebApi::showAlert(kOffline);
    // The spinner clears itself after two seconds, and requestFinished also dismisses it when the
    // answer comes.
    kit::ProgressHUD::showFor(kSending, kSendingHudSeconds, kit::HUDMode::Indeterminate, this);
    // The ID card can be absent from settings; it is passed on as it is.
    GetEmailVerificationCodeWithIDCard(kit::Settings::standard().text(kUserIdCard),
                                       kit::Config::shared().text("verifyKeyString").value_or(""), kFlagBind,
                                       email, "GUID", kTagSubmit);
}

void EmailViewController::GetEmailVerificationCodeWithIDCard(const std::optional<std::string>& idcard,
                                                             const std::string&, const std::string& flag,
                                                             const std::string& email, const std::string&,
                                                             int) {
    // A new GUID for every press; the one sent is the one kept if the server accepts it.
    sentGuid_ = md5(getDate(), idcard);
    // The address is kept as it was sent, so later edits to the field are not what gets stored.
    sentEmail_ = email;
    WebApi::sendSigned("Appapi/Security/addSeqEmail", {idcard, flag, email, sentGuid_},
                       {"idcard", "flag", "email", "GUID"}, kit::weakOf(this), kTagSubmit);
}

void EmailViewController::requestFinished(kit::HttpRequest& request) {
    kit::ProgressHUD::dismiss(this);
    // Answers with another tag only lose the spinner.
    if (request.tag() != kTagSubmit) return;
    const auto reply = WebApi::replyDictionary(request);
    if (!reply) return;
    auto& store = kit::Settings::standard();
    if (WebApi::succeeded(*reply)) {
        kit::ProgressHUD::showSuccess(kSent, kSentHudSeconds, this);
        // The GUID and the address are stored only on acceptance, under the keys that later
        // mailbox requests read.
        store.set(kUserIdtimea, sentGuid_);
        store.set(kUserTelEmail, sentEmail_);
        // Goes through a weak call, one second after the success message appears.
        kit::MainQueue::after(kMainScreenDelay, kit::weakCall(this, &EmailViewController::intoMainVC));
        return;
    }
    // A refusal removes the GUID of any earlier accepted submission as well.
    store.remove(kUserIdtimea);
    WebApi::showAlert(WebApi::message(*reply));
}

void EmailViewController::intoMainVC() {
    // Nothing is presented when the shell has no main screen at index 0.
    if (auto main = Shell::mainScreen(0)) presentViewController(main, false);
}
