/*
 * Shows the user's identity card and QR image. addUserInfoView builds the photo, labels and a
 * spinner, shows any kept QR image for the stored ID-card number and then sends "Appapi/GetQrcode"
 * unless offline. setUserInfoViewWithUserModel then fills the labels from the settings store, so
 * it must run after the labels exist. The answer arrives in pieces that are appended to received_
 * and parsed together in requestFinished, which shows the decoded image and keeps it with its ID
 * number under kUserIdTwoCode. received_ is cleared before each request, after parsing and on
 * failure, so pieces of two answers never mix. Leaving the screen cancels this screen's requests.
 */
#include "identity/MyIDCardViewController.h"

#include "base/SettingsKeys.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/QRBase64Code.h"
#include "net/WebApi.h"
#include "net/YTJsonDataKit.h"

namespace {
constexpr const char* kTitle = "我的电子身份证";
constexpr const char* kDefaultPhoto = "personalcenter_photo_default";
constexpr const char* kRefused = "加载失败";
constexpr const char* kRequestFailed = "加载失败，请稍后重试";
constexpr double kOfflineHudSeconds = 3;
constexpr double kRefusedHudSeconds = 5;
// What kUserIdTwoCode keeps: the image and the number it was made for.
constexpr const char* kKeptId = "idcard";
constexpr const char* kKeptImage = "image";

std::shared_ptr<kit::Label> makeLabel(kit::Rect frame, const kit::Font& font, const std::string& text = {}) {
    auto label = std::make_shared<kit::Label>(frame);
    label->setBackgroundColor(kit::Color::clear());
    label->setTextColor(kit::Color::gray());
    label->setFont(font);
    label->setText(text);
    return label;
}

// The answer as the log shows it: the image text would only fill the log, so only its length goes.
std::string forLog(kit::Value reply) {
    // The reply is taken by value, so dic_ itself keeps the full text. A 5000-character "qrcode"
    // is logged as "<5000 characters>"; a "qrcode" that is not text is logged as it is.
    if (const std::string* qr = reply["qrcode"].text()) {
        reply.set("qrcode", kit::format("<%d characters>", static_cast<long long>(qr->size())));
    }
    return reply.description();
}
}  // namespace

std::optional<kit::Data> MyIDCardViewController::keptQrImage(const std::string& idcard) {
    const auto kept = kit::Settings::standard().get(kUserIdTwoCode);
    // With nothing kept or an empty number, nothing counts; requestFinished only ever keeps an
    // image together with a non-empty number.
    if (!kept || idcard.empty()) return std::nullopt;
    const std::string* owner = (*kept)[kKeptId].text();
    const kit::Data* image = (*kept)[kKeptImage].data();
    // A missing or wrongly typed field counts as no kept image, just like a different number.
    if (!owner || !image || *owner != idcard) return std::nullopt;
    return *image;
}

void MyIDCardViewController::viewDidLoad() {
    addNavBarWithTitle(kTitle, true, false, false, kit::weakBlock(this, [](MyIDCardViewController& self) {
                           if (auto nav = self.navigationController()) nav->pop(true);
                       }));
    addUserInfoView();
    setUserInfoViewWithUserModel();
}

void MyIDCardViewController::viewWillDisappear(bool animated) {
    QQViewController::viewWillDisappear(animated);
    kit::HttpRequest::cancelRequestsOfDelegate(this);
}

void MyIDCardViewController::addUserInfoView() {
    const double w = kit::Device::current().width;
    const double h = kit::Device::current().height;
    // The block starts 20 points lower on system 7 and later: 82 instead of 62.
    auto info = std::make_shared<kit::View>(kit::Rect(0, systemVersion() >= 7 ? 82 : 62, w, 100));
    info->setBackgroundColor(kit::Color::clear());
    view()->addSubview(info);

    userPhotoView_ = std::make_shared<kit::ImageView>(kit::Rect(10, 10, 80, 80));
    userPhotoView_->setImage(kit::Image::named(kDefaultPhoto));
    userPhotoView_->setCornerRadius(5);
    userPhotoView_->setClipsToBounds(true);
    info->addSubview(userPhotoView_);

    const kit::Font caption = kit::Font::boldSystemFont(14);
    const kit::Font value = kit::Font::boldSystemFont(13);
    info->addSubview(makeLabel(kit::Rect(119, 15, 200, 20), caption, "姓名："));
    nameLabel_ = makeLabel(kit::Rect(160, 15, 200, 20), kit::Font::boldSystemFont(14));
    info->addSubview(nameLabel_);
    info->addSubview(makeLabel(kit::Rect(105, 40, w, 20), caption, "身份证："));
    IDCodeLabel_ = makeLabel(kit::Rect(160, 40, w, 20), value);
    info->addSubview(IDCodeLabel_);
    info->addSubview(makeLabel(kit::Rect(105, 65, w, 20), caption, "手机号："));
    phoneLabel_ = makeLabel(kit::Rect(160, 65, 200, 20), value);
    info->addSubview(phoneLabel_);
    info->addSubview(makeLabel(kit::Rect(105, 90, w, 20), caption, "通用账号："));
    loginLabel_ = makeLabel(kit::Rect(172, 90, 200, 20), value);
    info->addSubview(loginLabel_);

    auto separator = std::make_shared<kit::View>(kit::Rect(0, 120, w, 0.5));
    separator->setBackgroundColor(kit::Color::white(0.1, 0.1));
    info->addSubview(separator);

    activity_ = std::make_shared<kit::ActivityIndicator>(kit::ActivityIndicatorStyle::WhiteLarge);
    // The spinner's frame scales with the screen; on a 320-point width it starts at x about 71 and
    // is about 178 points square. The QR image view later takes this same frame.
    activity_->setFrame(kit::Rect(w / 4.5, h / 2.2, w / 1.8, w / 1.8));
    activity_->setColor(kit::Color::white(0.5, 0.5));
    // The spinner stays visible once stopped; the QR image view, added after it in the same frame,
    // lies over it.
    activity_->setHidesWhenStopped(false);
    activity_->startAnimating();
    view()->addSubview(activity_);

    // The image kept from an earlier opening stands in the QR area until the fresh one arrives.
    const auto idcard = kit::Settings::standard().text(kUserIdCard);
    // Without a stored number the lookup gets "" and so finds nothing.
    if (const auto kept = keptQrImage(idcard.value_or(""))) {
        // Kept data that does not decode leaves the spinner running until the fresh answer.
        if (auto image = kit::Image::fromData(*kept)) showQrImage(image);
    }

    // Offline, any kept image stays on screen and no request is sent.
    if (WebApi::isOffline()) {
        kit::ProgressHUD::showError(webtext::kOffline, kOfflineHudSeconds, this);
        return;
    }
    sendNotifySuccessPostRequestWithIDCard(idcard);
}

void MyIDCardViewController::setUserInfoViewWithUserModel() {
    auto& store = kit::Settings::standard();
    if (const auto photo = store.data(kUserPhotoData)) {
        if (auto image = kit::Image::fromData(*photo)) userPhotoView_->setImage(image);
    }
    // Name, ID and phone keep their current text when the stored value is missing or empty,
    // whereas the login label is always set, to "" when nothing is stored.
    const auto fill = [&store](const std::shared_ptr<kit::Label>& label, const char* key) {
        const auto text = store.text(key);
        if (text && !text->empty()) label->setText(*text);
    };
    fill(nameLabel_, kUserName);
    fill(IDCodeLabel_, kUserIdCard);
    fill(phoneLabel_, kUserTelPhone);
    loginLabel_->setText(store.text(kUserloginName).value_or(""));
}

void MyIDCardViewController::sendNotifySuccessPostRequestWithIDCard(
    const std::optional<std::string>& idcard) {
    received_.clear();
    // The tag is 0; requestFinished does not check tags, so every finished request of this
    // delegate is read as the QR answer.
    WebApi::sendSigned("Appapi/GetQrcode", {idcard}, {"idcard"}, kit::weakOf(this), 0);
}

void MyIDCardViewController::showQrImage(const std::shared_ptr<kit::Image>& image) {
    if (!qrImageView_) {
        // Created on the first call only; later calls reuse it.
        qrImageView_ = std::make_shared<kit::ImageView>(activity_->frame());
        qrImageView_->setBackgroundColor(kit::Color::clear());
        view()->addSubview(qrImageView_);
    }
    // A null image keeps whatever picture is already shown but still stops the spinner; a failed
    // decode after a kept image leaves the kept one visible.
    if (image) qrImageView_->setImage(image);
    activity_->stopAnimating();
}

void MyIDCardViewController::didReceiveData(kit::HttpRequest&, const kit::Data& piece) {
    received_.insert(received_.end(), piece.begin(), piece.end());
}

void MyIDCardViewController::requestFinished(kit::HttpRequest&) {
    kit::ProgressHUD::dismiss(this);
    // Read from all the pieces together: a reply that arrives in two is still one answer.
    auto json = YTJsonDataKit::jsonWithData(received_);
    received_.clear();
    // Text that is not JSON becomes an empty value, which fails the dictionary check below and
    // returns without a message while the spinner keeps turning.
    dic_ = json ? std::move(*json) : kit::Value();
    kit::Log::write("dic" + forLog(dic_));
    if (!dic_.isDict()) return;
    const std::string* text = dic_["qrcode"].text();
    // qrcode_ is recorded before the success check, so it holds the "qrcode" text of any
    // dictionary answer, refused ones included.
    qrcode_ = text ? std::optional<std::string>(*text) : std::nullopt;
    if (!WebApi::succeeded(dic_)) {
        kit::ProgressHUD::showError(kRefused, kRefusedHudSeconds, this);
        return;
    }
    const auto bytes = Base64codeFunc::dataWithBase64EncodedString(qrcode_);
    // No "qrcode" text or bad Base64 gives no bytes, so image is null.
    auto image = bytes ? kit::Image::fromData(*bytes) : nullptr;
    showQrImage(image);
    const auto idcard = kit::Settings::standard().text(kUserIdCard);
    // The number is read again here, so the kept pair names the number current when the answer
    // arrives; nothing is kept without a decoded image.
    if (image && idcard && !idcard->empty()) {
        kit::Value kept;
        kept.set(kKeptId, *idcard);
        kept.set(kKeptImage, *bytes);
        kit::Settings::standard().set(kUserIdTwoCode, kept);
    }
}

void MyIDCardViewController::requestFailed(kit::HttpRequest& request) {
    // The pieces of the failed answer are dropped so the next request starts empty; the spinner is
    // not stopped here.
    received_.clear();
    kit::Log::write(kit::format("error=%@", request.error() ? request.error()->message : std::string()));
    kit::ProgressHUD::dismiss(this);
    WebApi::showAlert(kRequestFailed);
}
