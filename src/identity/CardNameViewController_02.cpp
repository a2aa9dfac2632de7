/*
 * Runs the name and ID card step of identity verification. Two fields and a next button sit on a
 * panel that slides on small screens while the keyboard shows. The next button upper-cases x in
 * the ID and checks the name, the length (15 or 18), the format and checksum, and the network. It
 * then sends the ID, name, stored phone and MAC to CheckAllParams under a HUD. requestFinished
 * keeps the typed name and ID in the shared UserModel on success and chooses the verified screen
 * or the photo step. On refusal it raises an alert whose tag alertView uses to route to the phone
 * code, phone change or main screens. viewWillAppear adds the keyboard observers;
 * viewWillDisappear cancels this screen's requests.
 */
#include "identity/CardNameViewController_02.h"

#include "base/SettingsKeys.h"
#include "base/Shell.h"
#include "base/StringVerify.h"
#include "identity/ChangePhoneViewController.h"
#include "identity/HasVerifiedViewController.h"
#include "identity/PhoneCodeViewController.h"
#include "identity/PhotoVerifyViewController.h"
#include "identity/UserModel.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "kit/ui/Window.h"
#include "net/QRBase64Code.h"
#include "net/WebApi.h"
#include "ui/DeviceType.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"

namespace {
// Posting this notification makes the screen pop to the root, through the observer added in
// viewDidLoad.
constexpr const char* kGoBackToRoot = "gobacktoroot";
constexpr const char* kEmptyName = "姓名不能为空";
constexpr const char* kEmptyId = "身份证号码不能为空";
constexpr const char* kIdLength = "身份证号码应该为15位或18位";
constexpr const char* kBadId = "请输入正确的身份证号码";
constexpr const char* kChecking = "正在验证，请稍候...";
constexpr const char* kUnknownRefusal = "验证失败，原因未知";
constexpr const char* kRequestFailed = "验证失败，请稍后重试";
constexpr std::size_t kIdLimit = 18;
constexpr double kSmallScreenHeight = 480;
constexpr double kPlainKeyboard = 216;

// Exact model strings only. These two get the photo step pushed; every other model has it
// presented modally.
bool isOldPhone() {
    const std::string model = DeviceType::deviceString();
    return model == "iPhone 4" || model == "iPhone 4S";
}

// A reply field as text: texts as they are, numbers in their plain form, anything else nothing.
std::optional<std::string> textField(const kit::Value& value) {
    // Numbers come back in their plain form, so a numeric tel in the reply still counts as a phone
    // number.
    if (value.isText()) return *value.text();
    if (value.isNumber()) return value.description();
    return std::nullopt;
}
}  // namespace

void CardNameViewController_02::viewDidLoad() {
    addNavBarWithTitle("Ovidra", true, false, false, kit::weakCall(this, &CardNameViewController_02::back));
    createUI();
    // The block holds the screen weakly; each kGoBackToRoot post calls gobacktoroot.
    gobacktorootObserver_ = kit::NotificationCenter::defaultCenter().observe(
        kGoBackToRoot,
        kit::weakBlock<const kit::Notification&>(
            this, [](CardNameViewController_02& self, const kit::Notification&) { self.gobacktoroot(); }));
}

void CardNameViewController_02::createUI() {
    // offsetH_ lifts the panel 20 points on systems before 7. The keyboard handlers use the same
    // 84 - offsetH_ rest position.
    offsetH_ = systemVersion() >= 7 ? 0 : 20;
    const double w = kit::Device::current().width;
    bgView_ = std::make_shared<kit::View>(kit::Rect(0, 84 - offsetH_, w, 145));
    bgView_->setBackgroundColor(kit::Color::clear());
    view()->addSubview(bgView_);

    nameField_ = QQField::make(kit::Rect(30, 0, w - 60, 40), "请输入姓名");
    nameField_->setDelegate(kit::weakOf(this));
    bgView_->addSubview(nameField_);

    idCardField_ = QQField::make(kit::Rect(30, 50, w - 60, 40), "请输入身份证号");
    idCardField_->setDelegate(kit::weakOf(this));
    bgView_->addSubview(idCardField_);

    enterBtn_ = QQButton::make(kit::Rect(60, 110, w - 120, 35), "下一步",
                               kit::weakCall(this, &CardNameViewController_02::enterBtnClicked));
    bgView_->addSubview(enterBtn_);

    // Coming back after a failed photo, the fields are refilled from UserModel, which
    // requestFinished filled on success.
    if (isFromPhotoError) {
        const auto& user = UserModel::sharedInstance();
        idCardField_->setText(user.idCard().value_or(""));
        nameField_->setText(user.name().value_or(""));
    }
}

void CardNameViewController_02::back() {
    // Without hasBackBtn, back goes on to PhoneCodeViewController. With both flags set it shows
    // the main tabs; with hasBackBtn alone it does nothing.
    if (!hasBackBtn) {
        pushPhoneCode(true);
    } else if (certBackBtn) {
        presentMainTabs();
    }
}

void CardNameViewController_02::pushPhoneCode(bool animated) {
    if (auto nav = navigationController()) nav->push(std::make_shared<PhoneCodeViewController>(), animated);
}

void CardNameViewController_02::presentMainTabs() {
    if (auto main = Shell::mainScreen(0)) presentViewController(main, false);
}

void CardNameViewController_02::gobacktoroot() {
    if (auto nav = navigationController()) nav->popToRoot(true);
}

void CardNameViewController_02::viewWillAppear(bool animated) {
    QQViewController::viewWillAppear(animated);
    auto& center = kit::NotificationCenter::defaultCenter();
    // Each appearance assigns fresh observers to the same two members; both call back through weak
    // calls.
    keyboardShowObserver_ = center.observe(kit::kKeyboardWillShowNotification,
                                           kit::weakCall(this, &CardNameViewController_02::keyboardWasShown));
    keyboardHideObserver_ =
        center.observe(kit::kKeyboardWillHideNotification,
                       kit::weakCall(this, &CardNameViewController_02::keyboardWillBeHidden));
}

void CardNameViewController_02::viewWillDisappear(bool animated) {
    QQViewController::viewWillDisappear(animated);
    // Cancelling here means no reply for this delegate is handled after the screen has left.
    kit::HttpRequest::cancelRequestsOfDelegate(this);
    nameField_->resignFirstResponder();
    idCardField_->resignFirstResponder();
}

bool CardNameViewController_02::shouldChangeCharactersInRange(kit::TextField& field, std::size_t,
                                                              std::size_t length,
                                                              const std::string& replacement) {
    if (&field != idCardField_.get()) return true;
    // Allowed length after the edit is current units plus inserted units minus replaced ones, at
    // most 18. Example: at 17 units one more character gives 18 and is accepted; the next gives 19
    // and is refused. Any character is allowed.
    return kit::utf16Length(field.text()) + kit::utf16Length(replacement) - length <= kIdLimit;
}

void CardNameViewController_02::enterBtnClicked() {
    nameField_->resignFirstResponder();
    idCardField_->resignFirstResponder();
    std::string idcard = idCardField_->text();
    // Only a lowercase x changes. The result is written back so that the field, the request and
    // requestFinished, which re-reads the field, all agree.
    for (char& c : idcard) {
        if (c == 'x') c = 'X';
    }
    idCardField_->setText(idcard);
    const std::string name = nameField_->text();
    if (name.empty()) return WebApi::showAlert(kEmptyName);
    if (idcard.empty()) return WebApi::showAlert(kEmptyId);
    const std::size_t length = kit::utf16Length(idcard);
    // Counted in UTF-16 units; format and checksum are checked only after the length passes.
    if (length != 15 && length != 18) return WebApi::showAlert(kIdLength);
    if (!StringVerify::isIdentityCard(idcard) || !StringVerify::deepCheckIdCard(idcard))
        return WebApi::showAlert(kBadId);
    // The offline error HUD shows for 3 seconds and no request is sent.
    if (WebApi::isOffline()) return kit::ProgressHUD::showError(webtext::kOffline, 3, this);
    kit::ProgressHUD::show(kChecking, this);
    auto& store = kit::Settings::standard();
    // A missing phone or MAC is sent as empty text; telPromptType is "1" on this path.
    sendPostRequestWithidcard(idcard, name, store.text(kUserTelPhone).value_or(""),
                              store.text(kUserMutableMac).value_or(""), "1");
}

void CardNameViewController_02::sendPostRequestWithidcard(const std::string& idcard, const std::string& name,
                                                          const std::string& tel, const std::string& mac,
                                                          const std::string& telPromptType) {
    // A refused signature sends nothing: no reply would take the HUD away, and it holds every touch.
    if (!WebApi::sendSigned("Appapi/CheckAllParams", {idcard, name, tel, telPromptType, mac},
                            {"idcard", "name", "tel", "telPromptType", "mac"}, kit::weakOf(this), 0))
        kit::ProgressHUD::dismiss(this);
}

// No tag check: this screen's only request is CheckAllParams, sent with tag 0.
void CardNameViewController_02::requestFinished(kit::HttpRequest& request) {
    kit::ProgressHUD::dismiss(this);
    const auto reply = WebApi::replyDictionary(request);
    // A reply that is not a dictionary ends silently, with UserModel untouched.
    if (!reply) return;
    auto& user = UserModel::sharedInstance();
    const std::string name = nameField_->text();
    const std::string idcard = idCardField_->text();
    // Name and ID are set before the success check and cleared again on refusal, so after a
    // refusal UserModel holds neither.
    user.setName(name);
    user.setIdCard(idcard);
    if (!WebApi::succeeded(*reply)) {
        user.setIdCard(std::nullopt);
        user.setName(std::nullopt);
        return routeRefusal(*reply, kit::weakOf(this));
    }
    // Example routes: result 1 with a non-empty tel goes to HasVerifiedViewController. Result 0,
    // result 2, or result 1 with an empty or missing tel goes to the photo step. Any other result
    // does nothing.
    const long long result = (*reply)["result"].intValue();
    const auto tel = textField((*reply)["tel"]);
    const bool hasTel = tel && !tel->empty();
    if (result == 1 && hasTel) {
        const std::string* photo = (*reply)["photo"].text();
        // A photo that is missing or not text sets no photo data; a text photo is stored as
        // whatever the base64 decode gives.
        user.setPhotoData(photo ? QRBase64Code::decodeBase64WithStr(*photo) : std::nullopt);
        user.setPhoneNum(tel);
        user.setName(name);
        user.setIdCard(idcard);
        if (auto nav = navigationController()) nav->push(std::make_shared<HasVerifiedViewController>(), true);
    } else if (result == 0 || result == 1 || result == 2) {
        user.setName(name);
        user.setIdCard(idcard);
        openPhotoStep();
    }
}

void CardNameViewController_02::openPhotoStep() {
    auto photo = std::make_shared<PhotoVerifyViewController>();
    if (isOldPhone()) {
        if (auto nav = navigationController()) nav->push(photo, true);
    } else {
        presentViewController(photo, false);
    }
}

void CardNameViewController_02::routeRefusal(const kit::Value& reply,
                                             const std::weak_ptr<kit::AlertViewDelegate>& delegate) {
    const std::string* message = reply["message"].text();
    // A refusal with a missing or empty message shows the generic text, and the error code is not
    // consulted.
    if (!message || message->empty()) return WebApi::showAlert(kUnknownRefusal);
    // The error code picks the alert. Tagging it with the same code is how alertView knows which
    // question was answered. Other codes only show the message.
    switch (reply["error"].intValue()) {
        case kAlertPhoneUnverified:
            kit::AlertView::show(webtext::kTitle, *message, {webtext::kOK}, delegate, kAlertPhoneUnverified);
            return;
        case kAlertPhoneTaken:
            kit::AlertView::show(webtext::kTitle, *message, {"否", "是"}, delegate, kAlertPhoneTaken);
            return;
        case kAlertPhoneChange:
            kit::AlertView::show(webtext::kTitle, *message, {"取消", "确定"}, delegate, kAlertPhoneChange);
            return;
        default:
            WebApi::showAlert(*message);
    }
}

// Button index 1 is the second title: "是" for a taken phone, "确定" for a phone change.
void CardNameViewController_02::alertView(kit::AlertView& alertView, int buttonIndex) {
    switch (alertView.tag()) {
        case kAlertPhoneUnverified:
            // An unverified phone has a single button, so any answer goes to the phone code
            // screen, without animation.
            view()->endEditing();
            pushPhoneCode(false);
            return;
        case kAlertPhoneTaken:
            // Taken phone: yes goes to the phone code screen, no presents the main tabs.
            if (buttonIndex == 1) {
                pushPhoneCode(true);
            } else {
                presentMainTabs();
            }
            return;
        case kAlertPhoneChange:
            if (buttonIndex == 1) {
                view()->endEditing();
                auto change = std::make_shared<ChangePhoneViewController>();
                // The change screen gets the ID and name as they are now in the fields, with x
                // already upper-cased.
                change->idCard = idCardField_->text();
                change->Name = nameField_->text();
                if (auto nav = navigationController()) nav->push(change, false);
            } else {
                pushPhoneCode(true);
            }
            return;
        default:
            return;
    }
}

void CardNameViewController_02::requestFailed(kit::HttpRequest&) {
    // Fixed text; the request's own error is not shown.
    kit::ProgressHUD::dismiss(this);
    WebApi::showAlert(kRequestFailed);
}

void CardNameViewController_02::keyboardWasShown(const kit::Notification& notification) {
    // The keyboard height comes from its end frame; it is kept even on tall screens, which do not
    // move.
    keyHeight_ = notification.userInfo[kit::kKeyboardFrameEndUserInfoKey]["height"].doubleValue();
    if (kit::Device::current().height > kSmallScreenHeight) return;
    // Rest position 84 - offsetH_, raised by the height above 216 and 20 points lower again for
    // tall keyboards. Example with offsetH_ 0: 216 gives 84, and 252 gives 84 - 36 + 20 = 68.
    const double y = 84 - offsetH_ - (keyHeight_ - kPlainKeyboard) + (keyHeight_ > kPlainKeyboard ? 20 : 0);
    slideContent(bgView_, y, true);
}

void CardNameViewController_02::keyboardWillBeHidden(const kit::Notification&) {
    // The height is reset and, on screens 480 high or less, the panel returns to its rest position
    // 84 - offsetH_.
    keyHeight_ = 0;
    if (kit::Device::current().height > kSmallScreenHeight) return;
    const double y = 84 - offsetH_;
    slideContent(bgView_, y, false);
}
