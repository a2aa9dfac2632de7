/*
 * Lets the user give coins to a friend identified by ID card number. sendCoinToFriend checks both
 * fields, saves the friend's ID and the count in settings, and asks the server for the user's pay
 * password. payPasswordReply then stores that password and pushes a WalletPassWordViewController
 * flagged for a gift check. When this screen loads with isPassGivePW set, it sends the gift at
 * once from the values saved in settings, not from its fields. The button is off while the
 * password request is pending and comes back on its reply or failure.
 */
#include "wallet/GiveEachOtherCoin.h"

#include <algorithm>

#include "base/SettingsKeys.h"
#include "base/StringVerify.h"
#include "kit/foundation/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Settings.h"
#include "kit/foundation/Weak.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "net/WebApi.h"
#include "ui/QQButton.h"
#include "ui/QQField.h"
#include "wallet/MyNewWalletViewController.h"
#include "wallet/WalletPassWordViewController.h"

namespace {

constexpr const char* kPayPasswordPath = "Appapi/Password/getPwd";
constexpr const char* kGiftPath = "Appapi/Coin";
// Sent as the type field of every gift request.
constexpr const char* kGiftType = "3";
// The upper bound, in UTF-16 units, for both fields.
constexpr std::size_t kMaxLength = 18;
constexpr const char* kRequestFailed = "数据加载失败，请稍后重试";
constexpr const char* kNoPayPassword = "您尚未设置消费密码，请先在“支付安全”中设置消费密码";
constexpr const char* kPayPasswordLocked = "消费密码已锁定，请重新进行身份认证后再设置消费密码";

bool allDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The byte offset of a UTF-16 position in a UTF-8 text (the end for positions past it).
std::size_t byteOffset(const std::string& text, std::size_t utf16) {
    std::size_t units = 0, i = 0;
    while (i < text.size() && units < utf16) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    // Clamped so that a truncated sequence at the end cannot push the offset past the text.
    return std::min(i, text.size());
}

}  // namespace

void GiveEachOtherCoin::viewDidLoad() {
    QQViewController::viewDidLoad();
    addNavBarWithTitle("赠送好友", true, false, false, kit::weakCall(this, &GiveEachOtherCoin::back));
    const kit::Device device = kit::Device::current();
    const double H = device.height, W = device.width;
    auto makeField = [&](double y, const std::string& placeholder) {
        // Each field is 3/37 of the screen high. The ID field sits at H/11 + 20 and the count
        // field one eleventh of the height lower.
        auto field = std::make_shared<QQField>(kit::Rect(20, y, W - 40, 3 * H / 37));
        field->setBackgroundColor(kit::Color::clear());
        field->setLeftView(std::make_shared<kit::Label>(kit::Rect(10, 0, 10, 3 * H / 37)));
        field->setLeftViewMode(kit::TextFieldViewMode::Always);
        field->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
        field->setPlaceholder(placeholder);
        field->setContentVerticalAlignment(kit::ContentVerticalAlignment::Center);
        field->setDelegate(std::weak_ptr<kit::TextFieldDelegate>(kit::weakOf(this)));
        view()->addSubview(field);
        return field;
    };
    FriendIDField_ = makeField(H / 11 + 20, "填写赠送好友的身份证号");
    CionField_ = makeField(2 * H / 11 + 20, "填写赠送的Ovidra币数量");
    CionField_->setKeyboardType(kit::KeyboardType::NumberPad);
    // The unit label sits at the right end of the count field, on the same row and at the same
    // height.
    auto unit = std::make_shared<kit::Label>(kit::Rect(W - 25, 2 * H / 11 + 20, 20, 3 * H / 37));
    unit->setText("个");
    unit->setTextColor(kit::Color::black());
    view()->addSubview(unit);
    GiveBtn_ = QQButton::make(kit::Rect(60, 8 * H / 22 + 20, W - 120, 35), "确认赠送",
                              kit::weakCall(this, &GiveEachOtherCoin::sendCoinToFriend));
    GiveBtn_->setEnabled(true);
    view()->addSubview(GiveBtn_);

    // With isPassGivePW set, the gift goes out at load from the settings sendCoinToFriend saved,
    // not from the fields, which are empty here.
    if (isPassGivePW) {
        auto& store = kit::Settings::standard();
        GiveFriendCoinWithCoinType(store.text(kUserFriendID), store.text(kUserIdCard),
                                   store.text(kUserCoinNum), kGiftType);
    }
}

void GiveEachOtherCoin::back() {
    // Back leads to a fresh wallet home on top, whose balance is asked anew.
    if (auto nav = navigationController()) nav->push(std::make_shared<MyNewWalletViewController>(), true);
}

bool GiveEachOtherCoin::shouldChangeCharactersInRange(kit::TextField& field, std::size_t location,
                                                      std::size_t length, const std::string& replacement) {
    // The count field takes digits only, and inserted text with any other character is refused
    // whole.
    if (&field == CionField_.get() && !allDigits(replacement)) return false;
    const std::string& text = field.text();
    // The range is in UTF-16 units while the text is UTF-8, so both ends are converted before
    // splicing.
    const std::size_t from = byteOffset(text, location);
    const std::size_t to = byteOffset(text, location + length);
    const std::string result = text.substr(0, from) + replacement + text.substr(to);
    // This applies to both fields: a leading zero is refused, so replacing "5" with "0" fails,
    // while typing "0" after it gives "50" and passes. An empty result passes.
    if (!result.empty() && result[0] == '0') return false;
    return kit::utf16Length(result) <= kMaxLength;
}

void GiveEachOtherCoin::sendCoinToFriend() {
    std::string friendId = FriendIDField_->text();
    // Lowercase x is uppercased and written back, so the checks and the stored value see the same
    // text the field shows.
    std::replace(friendId.begin(), friendId.end(), 'x', 'X');
    FriendIDField_->setText(friendId);
    const std::string count = CionField_->text();
    auto& store = kit::Settings::standard();
    if (count.empty()) return WebApi::showAlert("数量不能为空");
    if (friendId.empty()) return WebApi::showAlert("身份证号码不能为空");
    // The length is counted in UTF-16 units, and the format checks below still decide whether the
    // ID is valid.
    if (const auto units = kit::utf16Length(friendId); units != 15 && units != 18)
        return WebApi::showAlert("身份证号码应该为15位或18位");
    if (store.text(kUserIdCard) == friendId) return WebApi::showAlert("不能赠币给自己");
    if (!StringVerify::isIdentityCard(friendId) || !StringVerify::deepCheckIdCard(friendId)) {
        return WebApi::showAlert("请输入正确的身份证号码");
    }
    // These are saved before the offline check, so they stay stored even when nothing is sent; the
    // gift request reads them from here.
    store.set(kUserFriendID, friendId);
    store.set(kUserCoinNum, count);
    if (WebApi::isOffline()) return WebApi::showAlert(webtext::kOffline);
    // The button stays off until the password reply or a failure, so one tap sends one request.
    GiveBtn_->setEnabled(false);
    GetPassWordWithIdCard(store.text(kUserIdCard));
}

void GiveEachOtherCoin::GetPassWordWithIdCard(const std::optional<std::string>& idcard) {
    auto request =
        WebApi::sendSigned(kPayPasswordPath, {idcard}, {"idcard"},
                           std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kTagPayPassword);
    // No request means no reply will come to enable the button, so it is enabled here.
    if (!request) GiveBtn_->setEnabled(true);
}

void GiveEachOtherCoin::GiveFriendCoinWithCoinType(const std::optional<std::string>& toIdcard,
                                                   const std::optional<std::string>& fromIdcard,
                                                   const std::optional<std::string>& quantity,
                                                   const std::string& type) {
    // Values and field names pair by position. The result is not checked, so a request that was
    // not sent shows nothing to the user.
    WebApi::sendSigned(kGiftPath, {type, toIdcard, fromIdcard, quantity},
                       {"type", "toIdcard", "fromIdcard", "quantity"},
                       std::weak_ptr<kit::HttpRequestDelegate>(kit::weakOf(this)), kTagGift);
}

void GiveEachOtherCoin::requestFinished(kit::HttpRequest& request) {
    // Unknown tags are ignored.
    if (request.tag() == kTagPayPassword) return payPasswordReply(WebApi::replyDictionary(request));
    if (request.tag() == kTagGift) return giftReply(WebApi::replyDictionary(request));
}

void GiveEachOtherCoin::requestFailed(kit::HttpRequest& request) {
    WebApi::logFailure(request);
    WebApi::showAlert(kRequestFailed);
    GiveBtn_->setEnabled(true);
}

void GiveEachOtherCoin::payPasswordReply(const std::optional<kit::Value>& reply) {
    // Enabled first, so every return below leaves the button usable.
    GiveBtn_->setEnabled(true);
    if (!reply) return;
    if (!WebApi::succeeded(*reply)) return WebApi::showAlert(WebApi::message(*reply));
    auto& store = kit::Settings::standard();
    const kit::Value& password = (*reply)["password"];
    // A missing password and an empty text password both mean none has been set.
    if (!password.isPresent() || (password.isText() && password.text()->empty())) {
        return WebApi::showAlert(kNoPayPassword);
    }
    // The locked state is checked only after the server has answered, and it stops the flow only
    // when it equals kYES.
    if (store.text(kUserforgetPassWordState) == kYES) return WebApi::showAlert(kPayPasswordLocked);
    // The password is stored in settings before the check screen is pushed with its three flags.
    store.set(kUserPayword, password);
    auto check = std::make_shared<WalletPassWordViewController>();
    check->RePassState = false;
    check->isVerifyPW = true;
    check->isGivePW = true;
    if (auto nav = navigationController()) nav->push(check, true);
}

void GiveEachOtherCoin::giftReply(const std::optional<kit::Value>& reply) {
    // A reply that is not a dictionary ends the gift without any message.
    if (!reply) return;
    if (WebApi::succeeded(*reply)) {
        kit::Log::write("赠送成功");
        WebApi::showAlert("赠送成功");
        return;
    }
    WebApi::showAlert(WebApi::message(*reply));
}
