#pragma once

#include <optional>

#include "base/SettingsKeys.h"
#include "identity/UserModel.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Settings.h"

namespace testsupport {

// Empties the in-memory identity record a test run may have filled.
inline void forgetUser() {
    auto& user = UserModel::sharedInstance();
    user.setName(std::nullopt);
    user.setIdCard(std::nullopt);
    user.setPhoneNum(std::nullopt);
    user.setPhotoData(std::nullopt);
}

// A returning user: the guide pages of this version were agreed to, so start-up skips them.
inline void guideAlreadySeen(kit::Settings& store) {
    store.set(kUserversion, kit::Bundle::main().shortVersion());
    store.set(kUserbuild, kit::Bundle::main().build());
}

}  // namespace testsupport
