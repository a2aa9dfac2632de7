// The tab screen's requests: the security-mailbox state and the universal account, with the
// account prompt and the network prompt.
#include "app/QRMainViewController.h"

#include "base/SettingsKeys.h"
#include "identity/AccountPasswordRules.h"
#include "identity/IdentityReset.h"
#include "kit/foundation/Format.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/BlockAlert.h"
#include "kit/ui/ProgressHUD.h"
#include "net/WebApi.h"
#include "ui/TavroAlertView.h"

namespace {

// The account name as it is; of the password only a salted hash (its readers only ask whether one
// is stored, and the prompt shows the password the server proposed, not the stored form).
void keepAccount(const std::string& name, const std::string& password) {
    auto& store = kit::Settings::standard();
    store.set(kUserloginName, name);
    // When no stored form comes back, the earlier entry is removed so a previous password is not
    // left beside the new name, and the failure is logged.
    if (auto kept = AccountPasswordRules::storedForm(password)) {
        store.set(kUserloginPassWord, *kept);
    } else {
        store.remove(kUserloginPassWord);
        kit::Log::write("通用账号密码未能保存");
    }
}

constexpr const char* kCheckEmailStatusPath = "Appapi/Security/checkEmailStatus";
constexpr const char* kCreateUserPath = "Appapi/UserManage/createUser";
constexpr const char* kEditPasswordPath = "Appapi/UserManage/editPassword";

constexpr const char* kAccountTitle = "账号设置";
constexpr const char* kAccountMessage = "Ovidra平台为您分配了登录用户名及密码，为了安全使用请尽快修改密码";
constexpr const char* kAccountLine = "登录账号：%@";
constexpr const char* kPasswordPlaceholder = "输入您的账号密码";
constexpr const char* kConfirm = "确认";
constexpr const char* kEmptyPassword = "密码不能为空";
constexpr const char* kPasswordLength = "密码大于6位小于18位";
constexpr const char* kNoReachTitle = "网络连接失败";
// Bounds are inclusive and counted in UTF-16 units by confirmPassword: 6 and 18 pass, 5 and 19 are
// refused.
constexpr std::size_t kMinPassword = 6;
constexpr std::size_t kMaxPassword = 18;

// What the mailbox state means, as the log tells it.
constexpr const char* kWipedLog =
    "此APP已通过安全邮箱进行锁定，只能在卸载后重新安装才能继续使用（APP禁止登陆）";
// Indexed by the mailbox result; mailboxReply reads it only after checking that the result is 0, 1
// or 2.
constexpr const char* kMailboxStateLogs[] = {
    "安全信箱尚未激活（此时安全信箱按钮不能使用）",
    "此APP可以使用（安全信箱按钮显示为修改信箱）",
    "此APP未绑定信箱（安全信箱按钮显示为绑定信箱）",
};

// A reply value as text: texts as they are, numbers in their usual form, anything else empty.
std::string textOf(const kit::Value& value) {
    // A password the server sends as the number 123456 thus still reaches the prompt as text.
    if (value.isText()) return *value.text();
    if (value.isNumber()) return value.description();
    return {};
}

void showAlert(const std::string& message) {
    kit::BlockAlert::show(webtext::kTitle, message, webtext::kOK);
}

}  // namespace

// --- Requests --------------------------------------------------------------------------------------

void QRMainViewController::CheckEmailStatusUrlWithVeruyString(const std::optional<std::string>& idcard,
                                                              const std::string&, const std::string&, int) {
    // A missing GUID falls back to an empty value instead of stopping the request; the two string
    // arguments and the tag argument are not read, and the reply always returns under kMailboxTag.
    const auto guid = kit::Settings::standard().get(kUserIdtimea).value_or(kit::Value());
    // Values and parameter names pair by position: the GUID goes out as "GUID", the ID number as
    // "idcard".
    WebApi::sendSigned(kCheckEmailStatusPath, {kit::format("%@", guid), idcard}, {"GUID", "idcard"},
                       std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kMailboxTag);
}

void QRMainViewController::CreateUserWithIdcard(const std::optional<std::string>& idcard) {
    WebApi::sendSigned(kCreateUserPath, {idcard}, {"idcard"},
                       std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kCreateUserTag);
}

void QRMainViewController::EditPasswordWithIdcard(const std::optional<std::string>& idcard,
                                                  const std::string& password) {
    WebApi::sendSigned(kEditPasswordPath, {idcard, password}, {"idcard", "password"},
                       std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kEditPasswordTag);
}

void QRMainViewController::requestFinished(kit::HttpRequest& request) {
    // Only a HUD this screen showed goes: another screen's spinner stays until its own answer.
    kit::ProgressHUD::dismiss(this);
    // Empty when the body is not a dictionary; the mailbox case then does nothing, while the two
    // account cases show an alert.
    const auto reply = WebApi::replyDictionary(request);
    switch (request.tag()) {
        case kMailboxTag:
            if (reply) mailboxReply(*reply);
            break;
        case kCreateUserTag:
            accountReply(reply);
            break;
        case kEditPasswordTag:
            passwordReply(reply);
            break;
        default:
            break;
    }
}

// --- Replies ---------------------------------------------------------------------------------------

void QRMainViewController::mailboxReply(const kit::Value& reply) {
    // Any state other than 1 stops here and leaves result_ holding the previous reply's value.
    state_ = static_cast<int>(reply["state"].intValue());
    if (state_ != 1) return;
    result_ = static_cast<int>(reply["result"].intValue());
    // -1 wipes the identity; 0, 1 and 2 are kept as the texts "0", "1" and "2" and logged; any
    // other result is neither kept nor logged.
    switch (result_) {
        case -1:
            kit::Log::write(kWipedLog);
            IdentityReset::run(IdentityReset::Kind::RemoteWipe);
            break;
        case 0:
        case 1:
        case 2:
            kit::Settings::standard().set(kUserEmilState, std::to_string(result_));
            kit::Log::write(kMailboxStateLogs[result_]);
            break;
        default:
            break;
    }
}

void QRMainViewController::accountReply(const std::optional<kit::Value>& reply) {
    if (!reply) {
        showAlert(webtext::kNotDictionary);
        return;
    }
    if (!WebApi::succeeded(*reply)) {
        const std::string message = WebApi::message(*reply);
        showAlert(message);
        kit::Log::write(kit::format("++++___+++++%@++++___++++", message));
        return;
    }
    // Kept in members before the switch, because the prompt, confirmPassword and passwordReply all
    // read them later.
    Loginusername_ = textOf((*reply)["userName"]);
    Loginpassword_ = textOf((*reply)["password"]);
    auto& store = kit::Settings::standard();
    // Result 2 stores the account and prompts only while the re-verification flag reads YES;
    // result 1 prompts without storing, so storing waits for the user's confirmation.
    switch ((*reply)["result"].intValue()) {
        case 2:
            keepAccount(Loginusername_, Loginpassword_);
            // The account-password re-verification asked to see the account once more.
            if (store.text(kUserloginState) == kYES) {
                showEdit(Loginusername_, Loginpassword_, kAccountMessage);
                // Cleared after showing, so a later reply with result 2 stores silently.
                store.set(kUserloginState, kNO);
            }
            break;
        case 1:
            showEdit(Loginusername_, Loginpassword_, kAccountMessage);
            break;
        default:
            break;
    }
}

void QRMainViewController::passwordReply(const std::optional<kit::Value>& reply) {
    if (!reply) {
        showAlert(webtext::kNotDictionary);
        return;
    }
    // A refused change reopens the prompt filled with the password the user tried, not the
    // proposed one, so it can be edited and sent again.
    if (!WebApi::succeeded(*reply)) {
        showAlert(WebApi::message(*reply));
        showEdit(Loginusername_, pendingPassword_, kAccountMessage);
        return;
    }
    // The stored form now follows the new password, while Loginpassword_ still holds the proposed
    // one.
    keepAccount(Loginusername_, pendingPassword_);
    showAlert(textOf((*reply)["message"]));
}

// --- Prompts ---------------------------------------------------------------------------------------

void QRMainViewController::showEdit(const std::string& name, const std::string& password,
                                    const std::string& subTitle) {
    auto alert = TavroAlertView::make();
    // Kept in a member and filled with the given password, so the user sees the proposed or
    // last-tried value.
    textFieldPass_ = alert->addTextField(kPasswordPlaceholder);
    textFieldPass_->setText(password);
    std::weak_ptr<kit::TextField> field = textFieldPass_;
    // The field is held weakly and locked when the button is tapped; if it is gone by then,
    // nothing is confirmed.
    alert->addButton(kConfirm, kit::weakBlock(this, [field](QRMainViewController& self) {
                         if (auto typed = field.lock()) self.confirmPassword(typed->text());
                     }));
    // The account name reaches the prompt through the %@ of kAccountLine.
    alert->showEdit(shared_from_this(), kAccountTitle, subTitle, kit::format(kAccountLine, name), "", 0);
}

void QRMainViewController::confirmPassword(const std::string& typed) {
    // An empty entry reopens the prompt with that empty text as its fill.
    if (typed.empty()) {
        showAlert(kEmptyPassword);
        showEdit(Loginusername_, typed, kAccountMessage);
        return;
    }
    // Counted in UTF-16 units, so "abc12" (5) is refused, "abc123" (6) passes, and each of "密码"'s
    // two characters counts one.
    const std::size_t length = kit::utf16Length(typed);
    if (length < kMinPassword || length > kMaxPassword) {
        showAlert(kPasswordLength);
        showEdit(Loginusername_, typed, kAccountMessage);
        return;
    }
    // Only an exact match with the proposed password skips the request; any change, however small,
    // goes to the server.
    if (typed == Loginpassword_) {
        // The proposed password kept as it is: nothing to tell the server.
        keepAccount(Loginusername_, Loginpassword_);
        return;
    }
    // Held until the reply, which either stores it or puts it back into the prompt.
    pendingPassword_ = typed;
    EditPasswordWithIdcard(kit::Settings::standard().text(kUserIdCard), typed);
}

void QRMainViewController::showNOreach(const std::optional<std::string>&, const std::optional<std::string>&,
                                       const std::string& message) {
    // Shows the message only: this prompt has no text field and no button action.
    auto alert = TavroAlertView::make();
    alert->showEdit(shared_from_this(), kNoReachTitle, message, "", "", 0);
}
