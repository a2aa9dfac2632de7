/*
 * Once bound, stores the typed number, shows 绑定成功 and presents Shell::mainScreen(0) without
 * animation, if that returns a screen.
 */
#include "identity/PhoneSelfViewController.h"

#include "base/SettingsKeys.h"
#include "base/Shell.h"
#include "kit/foundation/Settings.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"

void PhoneSelfViewController::bindSucceeded() {
    kit::Settings::standard().set(kUserTelPhone, typedPhone());
    kit::ProgressHUD::showSuccess("绑定成功", 2, this);
    if (auto main = Shell::mainScreen(0)) presentViewController(main, false);
}
