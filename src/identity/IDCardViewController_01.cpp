/*
 * Checks an ID number typed on a gesture-recovery screen. The typed text always goes into the
 * shared user record first. An empty or malformed number, or one that differs from the stored
 * kUserIdCard value, raises an alert. A match passes a new lock on for the gesture-password key.
 */
#include "identity/IDCardViewController_01.h"

#include "base/SettingsKeys.h"
#include "identity/UserModel.h"
#include "kit/foundation/Settings.h"
#include "net/WebApi.h"

namespace {
constexpr const char* kEmpty = "身份证号不能为空";
constexpr const char* kBadPattern = "身份证号码格式不对";
constexpr const char* kMismatch = "身份证号错误，请重新输入";
}  // namespace

void IDCardViewController_01::enterBtnClicked() {
    const std::string typed = takeTypedText();
    UserModel::sharedInstance().setIdCard(typed);
    if (auto refusal = idNumberRefusal(typed, {kEmpty, kBadPattern})) return WebApi::showAlert(*refusal);
    const auto stored = kit::Settings::standard().text(kUserIdCard);
    // If no number is stored, this counts as a mismatch and shows the same alert.
    if (!stored || typed != *stored) return WebApi::showAlert(kMismatch);
    passOn(kUserGesturePassword, newLock());
}
