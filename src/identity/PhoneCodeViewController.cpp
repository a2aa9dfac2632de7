/*
 * Gives the phone step its own outcomes. A code reply that is not JSON shows an offline alert. A
 * successful bind stores the typed number, then either only confirms a known number or shows 验证成功
 * and pushes CardNameViewController_02.
 */
#include "identity/PhoneCodeViewController.h"

#include "base/SettingsKeys.h"
#include "identity/CardNameViewController_02.h"
#include "kit/foundation/Settings.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"

void PhoneCodeViewController::codeReplyNotDictionary() {
    kit::AlertView::show("提示", "网络无连接,请检查网络", {"好的"});
}

void PhoneCodeViewController::bindSucceeded() {
    kit::Settings::standard().set(kUserTelPhone, typedPhone());
    // A known number is only confirmed: the screen stays.
    if (hasVerified()) return kit::ProgressHUD::showSuccess("绑定成功", 2, this);
    kit::ProgressHUD::showSuccess("验证成功", 2, this);
    if (auto nav = navigationController()) nav->push(std::make_shared<CardNameViewController_02>(), true);
}
