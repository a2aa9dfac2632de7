/*
 * Checks a typed number against the phone stored under kUserTelPhone. After the emptiness, length
 * and network checks, a match calls the recovery screen's passOn with the gesture-password key and
 * newLock().
 */
#include "identity/CodeViewController.h"

#include "base/SettingsKeys.h"
#include "identity/UserModel.h"
#include "kit/foundation/Settings.h"
#include "net/WebApi.h"

namespace {
constexpr const char* kEmpty = "请请填写手机号码进行验证";
constexpr const char* kBadLength = "手机号码格式不正确";
constexpr const char* kMismatch = "手机号码验证失败，请重新输入";
constexpr std::size_t kPhoneDigits = 11;
}  // namespace

void CodeViewController::enterBtnClicked() {
    const std::string typed = takeTypedText();
    // The shared record takes the typed text before any check, so even an empty or wrong entry
    // replaces the number it held.
    UserModel::sharedInstance().setPhoneNum(typed);
    if (typed.empty()) return WebApi::showAlert(kEmpty);
    if (kit::utf16Length(typed) != kPhoneDigits) return WebApi::showAlert(kBadLength);
    // Nothing is sent, but the check stands where the other phone screens have it.
    if (WebApi::isOffline()) return WebApi::showAlert(webtext::kOffline);
    const auto stored = kit::Settings::standard().text(kUserTelPhone);
    // Without a stored phone there is nothing to compare against, and the press ends with no
    // message.
    if (!stored) return;
    if (typed != *stored) return WebApi::showAlert(kMismatch);
    passOn(kUserGesturePassword, newLock());
}
