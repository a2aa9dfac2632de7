/*
 * Moves identity data between the shared UserModel record and the standard settings store.
 * commitIdentity copies the record's photo, name and ID number into settings. run removes a
 * kind-dependent set of keys and resets the wrong-try counters. A remote wipe removes the most
 * keys and leaves the in-memory record as it is; every other kind also clears the record.
 */
#include "identity/IdentityReset.h"

#include "base/SettingsKeys.h"
#include "identity/UserModel.h"
#include "kit/foundation/Settings.h"

namespace {

void removeAll(kit::Settings& store, std::initializer_list<const char*> keys) {
    for (const char* key : keys) store.remove(key);
}

// An absent or empty value removes the key, so a key written here never holds an empty value.
template <class T>
void storeOrRemove(kit::Settings& store, const char* key, const std::optional<T>& value) {
    if (value && !value->empty())
        store.set(key, kit::Value(*value));
    else
        store.remove(key);
}

}  // namespace

void IdentityReset::commitIdentity() {
    auto& store = kit::Settings::standard();
    auto& user = UserModel::sharedInstance();
    storeOrRemove(store, kUserPhotoData, user.photoData());
    storeOrRemove(store, kUserName, user.name());
    storeOrRemove(store, kUserIdCard, user.idCard());
}

void IdentityReset::run(Kind kind) {
    auto& store = kit::Settings::standard();
    const bool wipe = kind == Kind::RemoteWipe;
    // Both reverification kinds also drop the phone number (see kUserTelPhone below), and each
    // sets its own flag.
    const bool reverification =
        kind == Kind::PayPasswordReverification || kind == Kind::AccountPasswordReverification;

    // These flags are set and never removed by run, so they survive the reset for the next screen
    // to read.
    if (kind == Kind::PayPasswordReverification) store.set(kUserforgetPassWordState, kYES);
    if (kind == Kind::AccountPasswordReverification) store.set(kUserloginState, kYES);
    if (!wipe) {
        // The running process keeps the record on a remote wipe; only the store is emptied.
        auto& user = UserModel::sharedInstance();
        user.setPhotoData(std::nullopt);
        user.setName(std::nullopt);
        user.setIdCard(std::nullopt);
    }
    removeAll(store, {kUserIdCard, kUserName});
    // kUserTelPhone is removed for a remote wipe and for both reverification kinds; IdentityChange
    // and LogOut keep it.
    if (wipe) store.remove(kUserTelPhone);
    store.remove(kUserPhotoData);
    if (wipe) {
        // Only a remote wipe clears the gesture password, balances, orders and similar keys, and
        // the device MAC keys below.
        removeAll(store, {kUserContent, kUserSendTime, kUserIdTwoCode, kUserMineBalance, kUserOrderNo,
                          kUserPrice, kuserCount, kUserGesturePassword, kUserEmilState});
    }
    store.remove(kUserIdtimea);
    if (wipe) removeAll(store, {kUserMac, kUserMutableMac, kUserMutabkephone});
    removeAll(store, {kUserTelEmail, kUserPayword, kUserMonth, kUserArray, kUserTime, kUserSigninDay});
    // Every kind restores the try counters to their full text values: "5" for the pay and login
    // passwords and "3" for the phone.
    store.set(kUserPassWrong, "5");
    removeAll(store, {kUserCurrentTime, kUserloginName, kUserloginPassWord});
    if (reverification) store.remove(kUserTelPhone);
    store.set(kUserLoginWrong, "5");
    store.set(kUserPhoneWrong, "3");
    store.remove(kUserSystemTime);
}
