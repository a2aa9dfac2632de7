/*
 * Shows the outcome of a scanned venue code and drives the payment exchange with the server that
 * follows it. viewDidLoad picks the first step from isSuccessful, verifyCode and isPass: a
 * finished outcome, an app payment or a consumption check. Each request carries a tag that
 * requestFinished uses to pick its handler. Handlers either draw a result page with MakeUISuccess
 * or raise an alert whose tag alertView uses to send the next request or push another screen.
 * NsCode_ keeps the verify code for the later consume and pay-password steps.
 */
#include "venue/TwoCodeResultViewController.h"

#include <vector>

#include "base/SettingsKeys.h"
#include "identity/IdentityReset.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/WebApi.h"
#include "wallet/ChargeViewController.h"
#include "wallet/WalletPassWordViewController.h"

namespace {
constexpr const char* kTitle = "验证结果";
constexpr const char* kTry = "确定";
constexpr const char* kGiftTitle = "惊喜";
constexpr const char* kGiftTake = "领取";
constexpr const char* kPayTitle = "手机APP支付";
constexpr const char* kCancel = "取消";
constexpr const char* kPay = "支付";
constexpr const char* kCounter = "线下消费";
constexpr const char* kCharge = "充值";
constexpr const char* kPayOneCoin = "继续支付将花费1个Ovidra币";
constexpr const char* kClientPaidText = "通过客户端支付";
constexpr const char* kAppPaidText = "手机支付成功";
constexpr const char* kRequestFailed = "数据加载失败，请稍后重试";
// Seconds a paid result stays on screen before the stack goes back to its root.
constexpr double kBackToRootAfter = 5;
// The server no longer knows the user's identity.
constexpr long long kErrorLoggedOut = 9024;

// Request tags tell replies apart in requestFinished, and alert tags tell alerts apart in
// alertView, so the two numberings are read in separate places.
enum Tag { kTagCheck = 100, kTagConsume = 200, kTagCoin = 300, kTagAppConsume = 400, kTagPassword = 500 };
enum AlertTag { kAlertGift = 1, kAlertPay = 2, kAlertChoice = 3 };

std::optional<std::string> stored(const char* key) {
    return kit::Settings::standard().text(key);
}

// Signs and sends one call, then writes the form it sent to the debug log, name by name. The
// verify key is configuration and stays out of the log. When the signer refuses, no reply will
// take the scanner's busy indicator away, and it would hold every touch, back included.
void send(const std::string& path, const std::vector<std::optional<std::string>>& values,
          const std::vector<std::string>& names, std::weak_ptr<kit::HttpRequestDelegate> delegate, int tag) {
    const auto request = WebApi::sendSigned(path, values, names, std::move(delegate), tag);
    if (!request) return kit::ProgressHUD::dismiss();
    // Field names are logged first as one array, in the order the request holds them, then each
    // name with its value.
    kit::Value::Array order;
    for (const auto& field : request->fields()) order.emplace_back(field.first);
    kit::Log::write(kit::Log::masked(kit::format("MArray = %@", kit::Value(std::move(order)))));
    for (const auto& [name, value] : request->fields()) {
        kit::Log::write(kit::Log::masked(kit::format("strKey = %@", name)));
        kit::Log::write(
            kit::Log::masked(kit::format("MDstring = %@", name == "verifyString" ? "***" : value)));
    }
}
}  // namespace

void TwoCodeResultViewController::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle(kTitle, true, false, false,
                       kit::weakBlock<>(this, [](TwoCodeResultViewController& self) {
                           // Back to the scanner, also from a second result screen above the
                           // pay-password screen.
                           auto nav = self.navigationController();
                           if (!nav) return;
                           const auto& stack = nav->viewControllers();
                           // Index 1 is the screen just above the root; with only the root on the
                           // stack the button does nothing.
                           if (stack.size() > 1) nav->popTo(stack[1].get(), true);
                       }));
    // A success with a verify code or isPass starts a server request; a failure draws the failure
    // page with resultCode and its retry button.
    if (isSuccessful && !verifyCode && !isPass) {
        // The second scanner has consumed already and hands over only the outcome to show.
        MakeUISuccess(true, resultCode, kPlain);
    } else if (isSuccessful) {
        // Kept for later steps: the consume after a check or a choice, and the pay-password
        // screen's QrCode.
        NsCode_ = verifyCode;
        if (isPass) {
            kit::Log::write(kit::format("+++++++++++支付++++++++++++self.isPass:%@", *isPass));
            // isPass, not the verify code, is posted as the verifyCode field here.
            AppConsumeWithIDCard(isPass, stored(kUserIdCard), stored(kUserMac));
        } else {
            CheckConsumpteModelWithverifyCode(NsCode_, stored(kUserIdCard));
        }
    } else {
        MakeUISuccess(false, resultCode, kPlain);
    }
}

// --- Requests ----------------------------------------------------------------------------------

void TwoCodeResultViewController::CheckConsumpteModelWithverifyCode(
    const std::optional<std::string>& code, const std::optional<std::string>& idcard) {
    send("Appapi/CheckConsumeNew", {code, idcard}, {"verifyCode", "idcard"}, kit::weakOf(this), kTagCheck);
}

void TwoCodeResultViewController::sendPostRequestWithIDCard(const std::optional<std::string>& idcard,
                                                            const std::optional<std::string>& code,
                                                            const std::optional<std::string>& mac) {
    (void)mac;  // not posted
    // Reached from result 1 of the check and from the counter button of the choice alert; success
    // shows the client-paid page.
    send("Appapi/ConsumeNew", {idcard, code}, {"idcard", "verifyCode"}, kit::weakOf(this), kTagConsume);
}

void TwoCodeResultViewController::SigninGiveCoinWithCoinType(const std::optional<std::string>& idcard,
                                                             const std::string& type) {
    // Reached from the gift alert with type "2"; toIdcard carries the id card read from settings.
    send("Appapi/Coin", {type, idcard}, {"type", "toIdcard"}, kit::weakOf(this), kTagCoin);
}

void TwoCodeResultViewController::AppConsumeWithIDCard(const std::optional<std::string>& code,
                                                       const std::optional<std::string>& idcard,
                                                       const std::optional<std::string>& mac) {
    send("Appapi/AppConsume", {code, idcard, mac}, {"verifyCode", "idcard", "mac"}, kit::weakOf(this),
         kTagAppConsume);
}

void TwoCodeResultViewController::GetPassWordWithIdCard(const std::optional<std::string>& idcard) {
    // Reached from the pay button of the pay alert; its reply decides whether the next screen
    // creates or verifies a pay password.
    send("Appapi/Password/getPwd", {idcard}, {"idcard"}, kit::weakOf(this), kTagPassword);
}

// --- Replies -----------------------------------------------------------------------------------

void TwoCodeResultViewController::requestFinished(kit::HttpRequest& request) {
    // The indicator is taken away before anything else, also when the reply cannot be read.
    kit::ProgressHUD::dismiss();
    const auto reply = WebApi::replyDictionary(request);
    // The password fetch answers with the pay password's digest, which stays out of the log.
    kit::Log::write(kit::Log::masked(
        kit::format("扫码dict === %@", reply ? reply->description() : std::string("(null)"))));
    if (!reply) return;
    switch (request.tag()) {
        case kTagCheck:
            if (!WebApi::succeeded(*reply)) return refused(*reply);
            return checkReplied(*reply);
        case kTagConsume:
            if (!WebApi::succeeded(*reply)) return refused(*reply);
            return MakeUISuccess(true, std::string(kClientPaidText), kPaidByClient);
        case kTagCoin:
            // A successful coin grant draws the gift page and then asks for the one-coin app
            // payment; a refusal shows the server's message.
            if (!WebApi::succeeded(*reply)) return MakeUISuccess(false, WebApi::message(*reply), kPlain);
            MakeUISuccess(true, std::nullopt, kGiftReceived);
            kit::AlertView::show(kPayTitle, kPayOneCoin, {kCancel, kPay}, kit::weakOf(this), kAlertPay);
            return;
        case kTagAppConsume:
            if (!WebApi::succeeded(*reply)) return MakeUISuccess(false, WebApi::message(*reply), kPlain);
            return MakeUISuccess(true, std::string(kAppPaidText), kPaidByApp);
        case kTagPassword:
            if (!WebApi::succeeded(*reply)) {
                kit::BlockAlert::show(webtext::kTitle, WebApi::message(*reply), webtext::kOK);
                return;
            }
            return passwordReplied(*reply);
        default:
            return;
    }
}

void TwoCodeResultViewController::checkReplied(const kit::Value& reply) {
    const std::string message = WebApi::message(reply, "");
    // result picks the next step: 1 consumes at once, 2 offers the gift coin, 3 offers app
    // payment, 4 reports an earlier payment, 5 offers a choice between counter and charge.
    switch (reply["result"].intValue()) {
        case 1:
            kit::Log::write("客户端支付");
            return sendPostRequestWithIDCard(stored(kUserIdCard), NsCode_, std::nullopt);
        case 2:
            kit::Log::write("首次使用需要赠币");
            // Cases 2, 3 and 5 draw a success page without text first, so the alert appears over a
            // finished page.
            MakeUISuccess(true, std::nullopt, kPlain);
            kit::AlertView::show(kGiftTitle, message, {kGiftTake}, kit::weakOf(this), kAlertGift);
            return;
        case 3:
            kit::Log::write("需要APP端支付");
            MakeUISuccess(true, std::nullopt, kPlain);
            kit::AlertView::show(kPayTitle, message, {kCancel, kPay}, kit::weakOf(this), kAlertPay);
            return;
        case 4:
            kit::Log::write("十分钟内已经存在有效支付");
            return MakeUISuccess(true, message, kAlreadyPaid);
        case 5:
            kit::Log::write("无币充值或线下消费");
            MakeUISuccess(true, std::nullopt, kPlain);
            kit::AlertView::show(webtext::kTitle, message, {kCounter, kCharge}, kit::weakOf(this),
                                 kAlertChoice);
            return;
        default:
            return;
    }
}

void TwoCodeResultViewController::refused(const kit::Value& reply) {
    const std::string message = WebApi::message(reply, "");
    if (message.empty()) return MakeUISuccess(false, std::string(webtext::kUnknownFailure), kPlain);
    // The server no longer knows this identity and says why: the local one goes too. A 9024
    // without a reason is not taken as one, so a garbled reply cannot log anybody out.
    if (reply["error"].intValue() == kErrorLoggedOut) IdentityReset::run(IdentityReset::Kind::LogOut);
    MakeUISuccess(false, message, kPlain);
}

void TwoCodeResultViewController::passwordReplied(const kit::Value& reply) {
    auto& store = kit::Settings::standard();
    const kit::Value password = reply["password"];
    const std::string* text = password.text();
    // The forget-password flag set to kYES forces the create screen even when the server sent a
    // password.
    const bool locked = store.text(kUserforgetPassWordState) == std::optional<std::string>(kYES);
    // An empty password text means none exists: the stored one is removed and the screen opens to
    // create one.
    if ((text && text->empty()) || locked) {
        kit::Log::write("++++++++不存在支付密码+++++++");
        store.remove(kUserPayword);
        return openPayPassword(true);
    }
    kit::Log::write("++++++++支付密码：(set)+++++++");
    // A reply without a text password also removes the stored one but still opens the verify
    // screen.
    if (text)
        store.set(kUserPayword, *text);
    else
        store.remove(kUserPayword);
    openPayPassword(false);
}

void TwoCodeResultViewController::openPayPassword(bool create) {
    // Create mode clears FirstPass and turns isAuthen off; verify mode turns RePassState and
    // isGivePW off. Both carry the verify code as QrCode.
    auto pay = std::make_shared<WalletPassWordViewController>();
    if (create) {
        pay->FirstPass = std::nullopt;
        pay->isVerifyPW = true;
        pay->QrCode = NsCode_;
        pay->isAuthen = false;
    } else {
        pay->RePassState = false;
        pay->isVerifyPW = true;
        pay->isGivePW = false;
        pay->QrCode = NsCode_;
    }
    if (auto nav = navigationController()) nav->push(pay, true);
}

void TwoCodeResultViewController::requestFailed(kit::HttpRequest& request) {
    // A transport failure only logs, takes the indicator away and raises the fixed request-failed
    // alert; no page is drawn.
    WebApi::logFailure(request);
    kit::ProgressHUD::dismiss();
    kit::BlockAlert::show(webtext::kTitle, kRequestFailed, webtext::kOK);
}

void TwoCodeResultViewController::alertView(kit::AlertView& alertView, int buttonIndex) {
    switch (alertView.tag()) {
        case kAlertGift:
            // Index 0 is the alert's only button, which asks for the gift coin.
            if (buttonIndex == 0) SigninGiveCoinWithCoinType(stored(kUserIdCard), "2");
            return;
        case kAlertPay:
            // Button 1 is pay, which fetches the pay password; button 0, cancel, returns to the
            // root.
            if (buttonIndex == 1) return GetPassWordWithIdCard(stored(kUserIdCard));
            if (buttonIndex == 0) backToRootVC();
            return;
        case kAlertChoice:
            // Button 1 is charge, which opens the charge screen with b_popToRoot set; button 0 is
            // counter, which sends the client consume.
            if (buttonIndex == 1) {
                auto charge = std::make_shared<ChargeViewController>();
                charge->b_popToRoot = true;
                if (auto nav = navigationController()) nav->push(charge, true);
            } else if (buttonIndex == 0) {
                sendPostRequestWithIDCard(stored(kUserIdCard), NsCode_, std::nullopt);
            }
            return;
        default:
            return;
    }
}

// --- Pages -------------------------------------------------------------------------------------

void TwoCodeResultViewController::MakeUISuccess(bool success, const std::optional<std::string>& message,
                                                int type) {
    const kit::Device device = kit::Device::current();
    const double w = device.width;
    // Top edge: 84 on system major version 7 or later, else 64.
    const double y = device.systemMajor() >= 7 ? 84 : 64;
    // A later page is drawn over the views of an earlier one; nothing is taken away.

    auto picture = kit::Image::named(success ? "result_success" : "result_fail");
    auto pictureView = std::make_shared<kit::ImageView>(picture);
    pictureView->setFrame(
        kit::Rect((w - picture->size().width) / 2, y, picture->size().width, picture->size().height));
    view()->addSubview(pictureView);

    // The label spans the full width 20 below the picture: with y 84 and a 100-tall picture it
    // starts at 204, 55 high, with unlimited lines.
    auto label = std::make_shared<kit::Label>(kit::Rect(0, y + picture->size().height + 20, w, 55));
    label->setNumberOfLines(0);
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setText(message.value_or(""));
    view()->addSubview(label);

    if (success) {
        // Only the three paid outcomes return to the root by themselves; other successes wait for
        // an alert or the back button.
        if (type == kPaidByClient || type == kPaidByApp || type == kAlreadyPaid)
            kit::MainQueue::after(kBackToRootAfter,
                                  kit::weakCall(this, &TwoCodeResultViewController::backToRootVC));
        return;
    }
    // The retry button sits 20 below the label: with the label at 204, top is 204 + 55 + 20 = 279.
    const double top = label->frame().y() + label->frame().height() + 20;
    // x = w / 2 - 100 centres the 200-wide button; on a 320-wide screen it starts at 60.
    tryBtn_ = QQButton::make(kit::Rect(w / 2 - 100, top, 200, 35), kTry,
                             kit::weakCall(this, &TwoCodeResultViewController::tryBtnClick));
    view()->addSubview(tryBtn_);
}

void TwoCodeResultViewController::backToRootVC() {
    // Used by the timer of paid pages and by the cancel button of the pay alert.
    if (auto nav = navigationController()) nav->popToRoot(true);
}

void TwoCodeResultViewController::tryBtnClick() {
    if (auto nav = navigationController()) nav->popToRoot(true);
}
