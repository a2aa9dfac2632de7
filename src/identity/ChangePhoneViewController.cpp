/*
 * The phone check that frees an ID number from its first phone runs in two signed requests, told
 * apart by tag in requestFinished. The typed old number goes to the unbinding endpoint only after
 * the day's try count, emptiness, length and network checks pass. An accepted unbinding starts the
 * real-name check with the phone stored in settings. A refused check goes to
 * CardNameViewController_02::routeRefusal, whose tagged alerts come back to alertView here. The
 * wrong-number count and the date of its last reset are kept as text in the standard settings
 * store, so they outlast the screen and the launch.
 */
#include "identity/ChangePhoneViewController.h"

#include <chrono>

#include "base/SettingsKeys.h"
#include "base/Shell.h"
#include "identity/HasVerifiedViewController.h"
#include "identity/PhoneCodeViewController.h"
#include "identity/PhotoVerifyViewController.h"
#include "identity/UserModel.h"
#include "kit/foundation/Config.h"
#include "kit/foundation/Dates.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/QRBase64Code.h"
#include "net/WebApi.h"
#include "ui/DeviceType.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"

namespace {
constexpr const char* kThreeErrors = "手机号码错误，您已经3次错误，如需帮助请使用在线客服或拔打";
constexpr const char* kServiceTelKey = "customerServiceTel";
constexpr const char* kTriesLeft = "%@,您还有%d次验证机会";
constexpr const char* kEmptyPhone = "手机号不能为空";
constexpr const char* kPhoneLength = "手机号必须为11位";
constexpr const char* kSubmitting = "正在提交，请稍后...";
constexpr const char* kChecking = "正在验证，请稍候...";
constexpr const char* kRequestFailed = "验证失败，请稍后重试";
// Counts are stored and compared as text, so "0" must match exactly what countWrongNumber writes
// with std::to_string.
constexpr const char* kFullTries = "3";
constexpr const char* kNoTriesLeft = "0";
constexpr const char* kDatePattern = "yyyy-MM-dd";
constexpr int kWrongNumber = 9038;
constexpr std::size_t kPhoneDigits = 11;

// Only these two model names take the push route in openPhotoStep; every other device presents the
// photo screen instead.
bool isOldPhone() {
    const std::string model = DeviceType::deviceString();
    return model == "iPhone 4" || model == "iPhone 4S";
}

// A reply field as text: texts as they are, numbers in their plain form, anything else nothing.
std::optional<std::string> replyText(const kit::Value& value) {
    if (value.isText()) return *value.text();
    // A phone number that arrives as a JSON number still counts as a non-empty tel in
    // recheckFinished.
    if (value.isNumber()) return value.description();
    return std::nullopt;
}

// The device's clock in seconds since 1970. Tests run the loop on a virtual clock that stands for
// it; the real loop clock is a monotonic one, so the calendar comes from the system then.
double deviceNow() {
    auto& loop = kit::RunLoop::main();
    if (loop.isVirtual()) return loop.now();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

std::string ChangePhoneViewController::threeErrorsText() {
    // A configuration without the key gives the message with nothing appended.
    return std::string(kThreeErrors) + kit::Config::shared().text(kServiceTelKey).value_or("");
}

std::string ChangePhoneViewController::today() {
    return kit::Dates::format(deviceNow(), kDatePattern);
}

void ChangePhoneViewController::viewDidLoad() {
    addNavBarWithTitle("手机号验证", true, false, false,
                       kit::weakBlock(this, [](ChangePhoneViewController& self) {
                           if (auto nav = self.navigationController()) nav->popToRoot(true);
                       }));
    createUI();
}

void ChangePhoneViewController::createUI() {
    // The panel sits at y 84 on system 7 and later and at y 64 before it.
    offsetH_ = systemVersion() >= 7 ? 0 : 20;
    const double w = kit::Device::current().width;
    bgView_ = std::make_shared<kit::View>(kit::Rect(0, 84 - offsetH_, w, 205));
    bgView_->setUserInteractionEnabled(true);
    view()->addSubview(bgView_);

    phoneField_ = std::make_shared<QQField>(kit::Rect(30, 5, w - 60, 40));
    phoneField_->setBackgroundColor(kit::Color::clear());
    phoneField_->setDelegate(kit::weakOf(this));
    phoneField_->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
    phoneField_->setPlaceholder("请输入原绑定手机号验证");
    phoneField_->setTextAlignment(kit::TextAlignment::Center);
    phoneField_->setKeyboardType(kit::KeyboardType::NumberPad);
    phoneField_->setContentVerticalAlignment(kit::ContentVerticalAlignment::Center);
    bgView_->addSubview(phoneField_);

    enterBtn_ = QQButton::make(kit::Rect(60, 80, w - 120, 35), "确认提交",
                               kit::weakCall(this, &ChangePhoneViewController::getCodeBtnClickeda));
    bgView_->addSubview(enterBtn_);
}

void ChangePhoneViewController::viewWillDisappear(bool animated) {
    QQViewController::viewWillDisappear(animated);
    // Cancels the requests that answer to this screen, so neither tag can reach requestFinished
    // after the screen is gone.
    kit::HttpRequest::cancelRequestsOfDelegate(this);
}

void ChangePhoneViewController::getCodeBtnClickeda() {
    view()->endEditing();
    // The button is locked only while the checks and the send run, not until the answer comes
    // back; the spinner blocks touches meanwhile.
    enterBtn_->setEnabled(false);
    auto& store = kit::Settings::standard();
    // The whole date: a count blocked on the 5th stays blocked on the 5th of no other month.
    const std::string date = today();
    // On the first press of a new day the stored date differs, so the count is reset to three
    // tries before it is read below.
    if (store.text(kUserSystemTime) != date) {
        store.set(kUserSystemTime, date);
        store.set(kUserPhoneWrong, kFullTries);
    }
    const std::string tel = phoneField_->text();
    // A missing count is not "0", so it never blocks; only countWrongNumber writes "0".
    if (store.text(kUserPhoneWrong) == kNoTriesLeft) {
        WebApi::showAlert(threeErrorsText());
    } else if (tel.empty()) {
        WebApi::showAlert(kEmptyPhone);
    } else if (kit::utf16Length(tel) != kPhoneDigits) {
        WebApi::showAlert(kPhoneLength);
    } else if (WebApi::isOffline()) {
        WebApi::showAlert(webtext::kOffline);
    } else {
        kit::ProgressHUD::show(kSubmitting, this);
        // Nothing left the app when the signer refused ("参数错误！" is on show): no answer will
        // come to take the spinner away, and it would hold every touch.
        if (!WebApi::sendSigned("Appapi/UnbundingTel", {tel, idCard}, {"tel", "idcard"}, kit::weakOf(this),
                                kTagUnbind)) {
            kit::ProgressHUD::dismiss(this);
        }
    }
    enterBtn_->setEnabled(true);
}

void ChangePhoneViewController::requestFinished(kit::HttpRequest& request) {
    kit::ProgressHUD::dismiss(this);
    const auto reply = WebApi::replyDictionary(request);
    switch (request.tag()) {
        case kTagUnbind:
            return unbindFinished(reply);
        case kTagCheck:
            return recheckFinished(reply);
        default:
            return;
    }
}

void ChangePhoneViewController::unbindFinished(const std::optional<kit::Value>& reply) {
    // A reply that is not a dictionary is reported, unlike in recheckFinished, where it is dropped
    // silently.
    if (!reply) return WebApi::showAlert(webtext::kNotDictionary);
    if (WebApi::succeeded(*reply)) {
        // The success text stays for one second while the re-check starts at once and replaces it
        // with its own spinner.
        kit::ProgressHUD::showFor(WebApi::message(*reply, ""), 1.0, kit::HUDMode::Text, this);
        return recheck();
    }
    const std::string* message = (*reply)["message"].text();
    if (!message || message->empty()) return WebApi::showAlert(webtext::kUnknownFailure);
    // Only error 9038 uses up a try; every other refusal just shows the server's message.
    if ((*reply)["error"].intValue() == kWrongNumber) return countWrongNumber(*message);
    WebApi::showAlert(*message);
}

// Worked through: stored "3" shows "<message>,您还有2次验证机会" and stores "2". Stored "2" stores "1".
// Stored "1" shows the three-errors text and stores "0", which blocks every press until the date
// changes.
void ChangePhoneViewController::countWrongNumber(const std::string& message) {
    auto& store = kit::Settings::standard();
    // A store that has never held the count starts from the full three tries.
    if (!store.has(kUserPhoneWrong)) store.set(kUserPhoneWrong, kFullTries);
    const std::string count = store.text(kUserPhoneWrong).value_or("");
    const long long tries = kit::Value(count).intValue();
    const std::string text = count == "1" ? threeErrorsText() : kit::format(kTriesLeft, message, tries - 1);
    store.set(kUserPhoneWrong, std::to_string(tries - 1));
    WebApi::showAlert(text);
}

void ChangePhoneViewController::recheck() {
    // Started by the unbinding answer, yet it checks the network as an action does.
    if (WebApi::isOffline()) return kit::ProgressHUD::showError(webtext::kOffline, 3, this);
    kit::ProgressHUD::show(kChecking, this);
    auto& store = kit::Settings::standard();
    auto request = WebApi::sendSigned(
        "Appapi/CheckAllParams",
        {idCard, Name, store.text(kUserTelPhone).value_or(""), "1", store.text(kUserMutableMac).value_or("")},
        {"idcard", "name", "tel", "telPromptType", "mac"}, kit::weakOf(this), kTagCheck);
    // A refused signing sends nothing, so the spinner must go here, as it does after the unbinding
    // send.
    if (!request) kit::ProgressHUD::dismiss(this);
}

void ChangePhoneViewController::recheckFinished(const std::optional<kit::Value>& reply) {
    if (!reply) return;
    auto& user = UserModel::sharedInstance();
    // The shared record holds the name and ID only for the length of the answer; a refusal clears
    // both before routing.
    user.setName(Name);
    user.setIdCard(idCard);
    if (!WebApi::succeeded(*reply)) {
        user.setIdCard(std::nullopt);
        user.setName(std::nullopt);
        return CardNameViewController_02::routeRefusal(*reply, kit::weakOf(this));
    }
    const long long result = (*reply)["result"].intValue();
    const auto tel = replyText((*reply)["tel"]);
    // Result 1 with a phone number means the server already knows the identity. The photo is
    // decoded when present, or left empty otherwise, and the confirmation screen is pushed.
    if (result == 1 && tel && !tel->empty()) {
        const std::string* photo = (*reply)["photo"].text();
        user.setPhotoData(photo ? QRBase64Code::decodeBase64WithStr(*photo) : std::nullopt);
        user.setPhoneNum(tel);
        user.setName(Name);
        user.setIdCard(idCard);
        if (auto nav = navigationController()) nav->push(std::make_shared<HasVerifiedViewController>(), true);
    } else if (result == 0 || result == 1 || result == 2) {
        user.setName(Name);
        user.setIdCard(idCard);
        openPhotoStep();
    }
}

void ChangePhoneViewController::openPhotoStep() {
    auto photo = std::make_shared<PhotoVerifyViewController>();
    if (isOldPhone()) {
        // There the photo screen goes back and on through the navigation stack, as the name and
        // ID screen opens it.
        if (auto nav = navigationController()) nav->push(photo, true);
        return;
    }
    // The navigation controller is taken before the photo screen is presented, and the stack is
    // then reset under it without animation.
    auto nav = navigationController();
    presentViewController(photo, false);
    if (nav) nav->popToRoot(false);
}

// The buttons route as on the name and ID screen.
void ChangePhoneViewController::alertView(kit::AlertView& alertView, int buttonIndex) {
    // 9011 pushes the SMS step without animation. For 9026, button 1 pushes it animated and the
    // other button presents the main tab screen. For 9037, the other button pushes the SMS step
    // animated.
    switch (alertView.tag()) {
        case kAlertPhoneUnverified:
            view()->endEditing();
            return pushPhoneCode(false);
        case kAlertPhoneTaken:
            if (buttonIndex == 1) return pushPhoneCode(true);
            if (auto main = Shell::mainScreen(0)) presentViewController(main, false);
            return;
        case kAlertPhoneChange:
            // "确定" leads to the phone change, where the user already is: another old number.
            if (buttonIndex == 1) {
                view()->endEditing();
                return;
            }
            return pushPhoneCode(true);
        default:
            return;
    }
}

void ChangePhoneViewController::pushPhoneCode(bool animated) {
    if (auto nav = navigationController()) nav->push(std::make_shared<PhoneCodeViewController>(), animated);
}

void ChangePhoneViewController::requestFailed(kit::HttpRequest&) {
    kit::ProgressHUD::dismiss(this);
    // The button comes back even though the press handler already enabled it, so a failure never
    // leaves it locked.
    enterBtn_->setEnabled(true);
    WebApi::showAlert(kRequestFailed);
}
