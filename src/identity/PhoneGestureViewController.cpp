#include "identity/PhoneGestureViewController.h"

#include "base/SettingsKeys.h"
#include "identity/GesturePasswordController.h"
#include "identity/IdentityReset.h"
#include "kit/foundation/Settings.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/ProgressHUD.h"

void PhoneGestureViewController::bindSucceeded() {
    auto& store = kit::Settings::standard();
    IdentityReset::commitIdentity();
    store.set(kUserTelPhone, typedPhone());
    kit::ProgressHUD::showSuccess("验证成功", 2, this);
    // The old gesture goes only now that the new identity is bound: a refused or mistyped
    // confirmation leaves the lock as it was.
    store.remove(kUserGesturePassword);
    if (auto nav = navigationController()) nav->push(std::make_shared<GesturePasswordController>(), true);
}
