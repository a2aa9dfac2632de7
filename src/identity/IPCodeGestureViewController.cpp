/*
 * Checks a typed ID number against the stored kUserIdCard value. The typed text is saved to the
 * shared record whatever the result. A match releases the gesture pattern. With isConsumption set,
 * a match releases the pay password instead and leads to the screen for creating a new one.
 */
#include "identity/IPCodeGestureViewController.h"

#include "base/SettingsKeys.h"
#include "base/Shell.h"
#include "identity/UserModel.h"
#include "kit/foundation/Settings.h"
#include "net/WebApi.h"

namespace {
constexpr const char* kEmpty = "请填写身份证号码进行验证";
constexpr const char* kBadPattern = "提示身份证无效，不是合法的身份证号码";
constexpr const char* kMismatch = "身份验证失败，请重新输入";
}  // namespace

void IPCodeGestureViewController::enterBtnClicked2() {
    const std::string typed = takeTypedText();
    UserModel::sharedInstance().setIdCard(typed);
    if (auto refusal = idNumberRefusal(typed, {kEmpty, kBadPattern})) return WebApi::showAlert(*refusal);
    const auto stored = kit::Settings::standard().text(kUserIdCard);
    // Unlike the other ID-card screen, a missing stored number ends here silently, with no alert.
    if (!stored) return;
    if (typed != *stored) return WebApi::showAlert(kMismatch);
    if (!isConsumption) return passOn(kUserGesturePassword, newLock());
    // If the shell provides no pay-password screen, a correct number does nothing.
    if (auto create = Shell::payPasswordScreen()) passOn(kUserPayword, create);
}
