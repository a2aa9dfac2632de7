#pragma once

// The wallet screens against the sandbox operator inside the real application delegate, on top
// of the identity screens' fixture: a verified user with every identity key stored.

#include "kit/services/payments/AlipaySdkSimulation.h"
#include "kit/services/payments/WeChatApi.h"
#include "kit/services/payments/WeChatApiSimulation.h"
#include "src/identity/IdentityFixture.h"

namespace wallet_test {

using identity_test::kId;

// Another verified ID number (a valid check character), the receiver of gifts.
inline const std::string kFriendId = "440301199001011234";

class WalletFixture : public identity_test::IdentityFixture {
protected:
    void SetUp() override {
        IdentityFixture::SetUp();
        kit::AlipaySimulation::reset();
        kit::WeChatSimulation::reset();
        kit::WeChatApi::registerApp(*kit::Config::shared().text("wechatAppId"), "demo 2.0");
        storeUser();
        operatorKnowsIdentity();
        server().withModel([](sandbox::OperatorModel& model) {
            auto& other = model.identities[kFriendId];
            other.idcard = kFriendId;
            other.verified = true;
            return 0;
        });
        kit::Log::startCapture();
    }
    void TearDown() override {
        kit::Log::stopCapture();
        kit::AlipaySimulation::reset();
        kit::WeChatSimulation::reset();
        IdentityFixture::TearDown();
    }
    void storeUser() {
        store().set(kUserIdCard, kId);
        store().set(kUserName, identity_test::kName);
        store().set(kUserTelPhone, identity_test::kTel);
        store().set(kUserPhotoData, kit::Data{0xff, 0xd8, 0xff, 0xd9});
        store().set(kUserloginName, "ov00000001");
        store().set(kUserloginPassWord, "kept");
    }

    long long balance(const std::string& idcard = kId) {
        return server().withModel(
            [&](sandbox::OperatorModel& model) { return model.wallet.balance(idcard); });
    }
    void setBalance(long long coins, const std::string& idcard = kId) {
        server().withModel([&](sandbox::OperatorModel& model) {
            model.wallet.balances[idcard] = coins;
            return 0;
        });
    }
    std::string screenClass() const { return driver().topScreenClass(); }
};

}  // namespace wallet_test
