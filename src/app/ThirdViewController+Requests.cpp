// The personal centre's requests and their replies.
#include "app/ThirdViewController.h"
#include "base/SettingsKeys.h"
#include "kit/foundation/Dates.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"
#include "net/ServerTime.h"
#include "net/WebApi.h"
#include "wallet/MyNewWalletViewController.h"
#include "wallet/SigninViewController.h"
#include "wallet/WalletPassWordViewController.h"

namespace {

constexpr const char* kValidatePath = "Appapi/Security/validate";
constexpr const char* kPayPasswordPath = "Appapi/Password/getPwd";
constexpr const char* kServerTimePath = "Appapi/Coin/getTime";
constexpr double kSignInHudSeconds = 2;
// The server's time is taken 8 seconds on, as the sign-in has always counted it.
constexpr double kServerTimeOffset = 8.0;

}  // namespace

void ThirdViewController::CheckEmailStatusUrlWithVeruyString(const std::string&, const std::string&, int) {
    const auto guid = kit::Settings::standard().get(kUserIdtimea).value_or(kit::Value());
    WebApi::sendSigned(kValidatePath, {kit::format("%@", guid)}, {"GUID"},
                       std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kValidateTag);
}

void ThirdViewController::GetPassWordWithIdCard(const std::optional<std::string>& idcard) {
    WebApi::sendSigned(kPayPasswordPath, {idcard}, {"idcard"},
                       std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kPayPasswordTag);
}

void ThirdViewController::GetTimeCodeWithverifyString(const std::string& verifyString) {
    WebApi::sendUnsigned(kServerTimePath, WebApi::verifyStringOnly(verifyString),
                         std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kSignInTimeTag);
}

void ThirdViewController::requestFinished(kit::HttpRequest& request) {
    kit::ProgressHUD::dismiss(this);
    switch (request.tag()) {
        case kPayPasswordTag:
            payPasswordReply(WebApi::replyDictionary(request));
            break;
        case kSignInTimeTag:
            signInReply(WebApi::replyDictionary(request));
            break;
        default:  // the mailbox validation's answer is not read
            break;
    }
}

void ThirdViewController::requestFailed(kit::HttpRequest&) {
    // A failure passes without a word; only this page's own spinner goes (another screen's HUD
    // stays), so that the wallet row does not turn for ever.
    kit::ProgressHUD::dismiss(this);
}

void ThirdViewController::payPasswordReply(const std::optional<kit::Value>& reply) {
    if (!reply) return;
    if (!WebApi::succeeded(*reply)) {
        WebApi::showAlert(WebApi::message(*reply));
        return;
    }
    auto& store = kit::Settings::standard();
    const kit::Value& password = (*reply)["password"];
    const bool empty = password.isText() && password.text()->empty();
    if (empty || store.text(kUserforgetPassWordState) == kYES) {
        kit::Log::write("++++++++不存在支付密码+++++++");
        store.remove(kUserPayword);
        auto create = std::make_shared<WalletPassWordViewController>();
        create->FirstPass = std::nullopt;
        create->isVerifyPW = false;
        create->isAuthen = false;
        push(create);
        return;
    }
    // The stored value is a digest of the pay password: it stays out of the log. A reply without
    // any "password" is stored as received: the key goes.
    kit::Log::write("++++++++支付密码：***+++++++");
    if (password.isPresent())
        store.set(kUserPayword, password);
    else
        store.remove(kUserPayword);
    push(std::make_shared<MyNewWalletViewController>());
}

void ThirdViewController::signInReply(const std::optional<kit::Value>& reply) {
    if (!reply) {
        kit::ProgressHUD::showError("网络连接失败", kSignInHudSeconds, this);
    } else if (const auto seconds = ServerTime::seconds((*reply)["time"]); !WebApi::succeeded(*reply) || !seconds) {
        // Without a believable server day nothing is recorded: a forged clock cannot add a mark.
        kit::ProgressHUD::showError("签到失败", kSignInHudSeconds, this);
    } else {
        auto& store = kit::Settings::standard();
        const double time = *seconds + kServerTimeOffset;
        const std::string day = kit::Dates::dayOfMonth(time);
        const std::string month = kit::Dates::month(time);
        if (store.text(kUserMonth) == month && store.text(kUserTime) == day) {
            timerFiredout();
            return;
        }
        if (store.text(kUserMonth) != month) {
            store.set(kUserMonth, month);
            store.remove(kUserArray);
        }
        store.set(kUserTime, day);
        kit::Value::Array days = store.array(kUserArray).value_or(kit::Value::Array{});
        days.push_back(day);
        store.set(kUserArray, kit::Value(std::move(days)));
        kit::ProgressHUD::showSuccess("签到成功", kSignInHudSeconds, this);
    }
    timerFired();
    setSurePut(true);
}

void ThirdViewController::timerFired() {
    auto calendar = std::make_shared<SigninViewController>();
    calendar->I_am_very_angry = false;
    push(calendar);
}

void ThirdViewController::timerFiredout() {
    auto calendar = std::make_shared<SigninViewController>();
    calendar->I_am_very_angry = true;
    push(calendar);
}
