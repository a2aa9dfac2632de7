// The photo screen's upload and review poll.
#include "base/SettingsKeys.h"
#include "base/Shell.h"
#include "base/WebViewController.h"
#include "identity/GesturePasswordController.h"
#include "identity/IdentityReset.h"
#include "identity/PhotoVerifyViewController.h"
#include "identity/UserModel.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/QRBase64Code.h"
#include "net/WebApi.h"
#include "ui/DeviceType.h"
#include "ui/QQButton.h"

#include <system_error>

namespace {
constexpr const char* kStartDetect = "开始检测";
constexpr const char* kTakePhoto = "拍照";
constexpr const char* kNoPhotoOld = "请先拍照获取头像";
constexpr const char* kNoPhoto = "请先检测获取头像";
constexpr const char* kUploading = "正在上传，请稍候...";
constexpr const char* kNoPhotoData = "照片处理失败，请重新检测";
constexpr const char* kAccepted = "认证通过";
constexpr const char* kUnknownRefusal = "认证失败，原因未知";
constexpr const char* kRetakeOld = "重新拍照";
constexpr const char* kRetake = "重新检测";
constexpr const char* kReenter = "重新认证";
constexpr const char* kNoConnection = "网络连接失败,请检查网络！";
constexpr const char* kPollNotJson = "网络连接失败！";
constexpr double kLockDelay = 2.5;

bool isOldPhone() {
    const std::string model = DeviceType::deviceString();
    return model == "iPhone 4" || model == "iPhone 4S";
}

// A reply field as text: texts as they are, numbers in their plain form.
std::string textOf(const kit::Value& value) {
    if (value.isText()) return *value.text();
    if (value.isNumber()) return value.description();
    return {};
}
}  // namespace

void PhotoVerifyViewController::enterBtnClicked() {
    const std::string title = enterBtn_->title();
    if (title == kStartDetect || title == kTakePhoto) return photoBtnClicked();
    if (!photoImage_) return WebApi::showAlert(isOldPhone() ? kNoPhotoOld : kNoPhoto);
    if (WebApi::isOffline()) return WebApi::showAlert(webtext::kOffline);
    enterBtn_->setEnabled(false);
    stopTimer();
    kit::ProgressHUD::show(kUploading, this);

    // Everything the request needs is read here, on the main thread; only the compression and
    // its Base64 text are made in the background.
    const auto tel = kit::Settings::standard().text(kUserTelPhone);
    const auto idcard = UserModel::sharedInstance().idCard();
    const auto name = UserModel::sharedInstance().name();
    std::weak_ptr<PhotoVerifyViewController> weak = kit::weakOf(this);
    auto compress = [](const kit::Bitmap& bitmap) -> std::optional<std::string> {
        if (auto jpeg = compressImage(bitmap, kMaxPhotoBytes))
            return QRBase64Code::encodeBase64WithData(*jpeg);
        return std::nullopt;
    };
    try {
        kit::BackgroundQueue::async([bitmap = photoBitmap_, weak, tel, idcard, name, compress] {
            auto photo = compress(bitmap);
            kit::MainQueue::async([weak, photo, tel, idcard, name] {
                if (auto self = weak.lock()) self->sendUpload(photo, tel, idcard, name);
            });
        });
    } catch (const std::system_error&) {
        // No worker to be had: the photo is compressed here, the screen waiting for it.
        sendUpload(compress(photoBitmap_), tel, idcard, name);
    }
}

void PhotoVerifyViewController::sendUpload(const std::optional<std::string>& photo,
                                           const std::optional<std::string>& tel,
                                           const std::optional<std::string>& idcard,
                                           const std::optional<std::string>& name) {
    if (!photo) {
        // Not even the lowest quality fits: the server would only refuse an empty photo.
        kit::ProgressHUD::dismiss(this);
        enterBtn_->setEnabled(true);
        return WebApi::showAlert(kNoPhotoData);
    }
    auto request = WebApi::sendSigned("Appapi/CheckPersonInfoNew", {tel, idcard, name, photo},
                                      {"tel", "idcard", "name", "photo"}, kit::weakOf(this), kTagUpload);
    if (!request) {
        kit::ProgressHUD::dismiss(this);
        enterBtn_->setEnabled(true);
    }
}

void PhotoVerifyViewController::requestFinished(kit::HttpRequest& request) {
    const auto reply = WebApi::replyDictionary(request);
    if (request.tag() == kTagUpload) {
        kit::ProgressHUD::dismiss(this);
        uploadFinished(reply);
    } else if (request.tag() == kTagPoll) {
        pollFinished(reply);
    }
}

void PhotoVerifyViewController::uploadFinished(const std::optional<kit::Value>& reply) {
    // Not JSON, or an answer this app does not know: nothing more. The button comes back when
    // the screen shows again after a new capture.
    if (!reply) return;
    if (WebApi::succeeded(*reply)) {
        const long long result = (*reply)["result"].intValue();
        if (result == 2) return reviewPending(*reply);
        if (result == 1) return acceptedAtOnce();
        return;
    }
    const std::string* message = (*reply)["message"].text();
    if (!message || message->empty()) {
        enterBtn_->setEnabled(true);
        return WebApi::showAlert(kUnknownRefusal);
    }
    switch ((*reply)["error"].intValue()) {
        case 5002:
        case 5003:
        case 5006:
        case 5007:
            // The button comes back when the screen shows again after the capture.
            kit::BlockAlert::show(webtext::kTitle, *message, isOldPhone() ? kRetakeOld : kRetake, {},
                                  kit::weakBlock<int>(this, [](PhotoVerifyViewController& self, int) {
                                      self.photoBtnClicked();
                                  }));
            return;
        case 5004:
        case 5005:
        case 9004:
            kit::BlockAlert::show(
                webtext::kTitle, *message, kReenter, {},
                kit::weakBlock<int>(this, [](PhotoVerifyViewController& self, int) { self.backToCardVC(); }));
            enterBtn_->setEnabled(true);
            return;
        default:
            enterBtn_->setEnabled(true);
            WebApi::showAlert(*message);
    }
}

void PhotoVerifyViewController::reviewPending(const kit::Value& reply) {
    const std::string address = textOf(reply["beatUrl"]);
    // The poll goes to whatever web address the server names, but only over http or https.
    if (!WebViewController::isWebAddress(address, "照片验证")) return uploadFailed();
    strid_ = textOf(reply["id"]);
    if (auto app = Shell::current()) {
        app->setIscert(true);
        app->setOnlyone(true);
    }
    beaturl_ = address;
    goTimer();
    // The review goes on beneath the main tab screen; this screen keeps polling.
    if (auto main = Shell::mainScreen(0)) presentViewController(main, false);
    WebApi::showAlert(reply["message"].textOr());
}

void PhotoVerifyViewController::acceptedAtOnce() {
    UserModel::sharedInstance().setPhotoData(recompressed());
    kit::ProgressHUD::showSuccess(kAccepted, 2, this);
    // The server has accepted the identity: it is stored even when the user has left this screen
    // meanwhile. Only the lock needs the screen, still on show.
    std::weak_ptr<PhotoVerifyViewController> weak = kit::weakOf(this);
    kit::MainQueue::after(kLockDelay, [weak] {
        IdentityReset::commitIdentity();
        if (auto self = weak.lock(); self && self->isOnShow()) self->openGestureLock();
    });
}

void PhotoVerifyViewController::openGestureLock() {
    presentViewController(kit::NavigationController::make(std::make_shared<GesturePasswordController>()),
                          true);
}

std::optional<kit::Data> PhotoVerifyViewController::recompressed() const {
    return compressImage(photoBitmap_, kMaxPhotoBytes);
}

void PhotoVerifyViewController::uploadFailed() {
    stopTimer();
    enterBtn_->setEnabled(true);
    WebApi::showAlert(kNoConnection);
}

void PhotoVerifyViewController::goTimer() {
    myTimer_ = kit::Timer::once(kPollSeconds,
                                kit::weakBlock(this, [address = beaturl_](PhotoVerifyViewController& self) {
                                    self.TheTimer(address);
                                }));
}

void PhotoVerifyViewController::TheTimer(const std::string& address) {
    WebApi::sendSigned(address, {strid_}, {"id"}, kit::weakOf(this), kTagPoll, true);
    stopTimer();
}

void PhotoVerifyViewController::stopTimer() {
    if (myTimer_) myTimer_->invalidate();
    myTimer_.reset();
}

void PhotoVerifyViewController::reviewEnded() {
    if (auto app = Shell::current()) app->setIscert(false);
}

void PhotoVerifyViewController::pollFinished(const std::optional<kit::Value>& reply) {
    if (!reply) {
        kit::ProgressHUD::showError(kPollNotJson, 2, this);
        stopTimer();
        return goTimer();
    }
    // Refusals and refused verdicts show the reply's message as it is, empty when there is none.
    if (!WebApi::succeeded(*reply)) {
        WebApi::showAlert((*reply)["message"].textOr());
        stopTimer();
        return reviewEnded();
    }
    switch ((*reply)["result"].intValue()) {
        case 3:
            return goTimer();
        case 2:
            stopTimer();
            WebApi::showAlert((*reply)["message"].textOr());
            kit::NotificationCenter::defaultCenter().post(kNotificationFail);
            return;
        case 1:
            stopTimer();
            UserModel::sharedInstance().setPhotoData(recompressed());
            WebApi::showAlert(kAccepted);
            kit::NotificationCenter::defaultCenter().post(kNotificationPhoto);
            return;
        default:
            stopTimer();
            return reviewEnded();
    }
}

void PhotoVerifyViewController::requestFailed(kit::HttpRequest& request) {
    kit::ProgressHUD::dismiss(this);
    if (request.tag() == kTagUpload) return uploadFailed();
    if (request.tag() != kTagPoll) return;
    stopTimer();
    enterBtn_->setEnabled(true);
    goTimer();
    // One review shows this alert at most once.
    auto app = Shell::current();
    if (app && app->onlyone()) {
        app->setOnlyone(false);
        WebApi::showAlert(kNoConnection);
    }
}
