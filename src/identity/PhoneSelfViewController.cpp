#include "identity/PhoneSelfViewController.h"

#include "app/QRMainViewController.h"
#include "app/SettingsKeys.h"
#include "kit/foundation/Settings.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"

void PhoneSelfViewController::bindSucceeded() {
    kit::Settings::standard().set(kUserTelPhone, typedPhone());
    kit::ProgressHUD::showSuccess("绑定成功", 2, this);
    presentViewController(kit::NavigationController::make(std::make_shared<QRMainViewController>(0)), false);
}
